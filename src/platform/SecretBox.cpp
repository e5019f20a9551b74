/*
 * Turns a text into an encrypted, printable form and back. Both directions take the key from
 * UserKey, but only ProtectText lets it create one. The parts are joined as nonce, cipher text and
 * tag, and UnprotectText cuts them apart by the same fixed sizes, so a change to the layout or
 * sizes makes stored values unreadable.
 */
#include "platform/SecretBox.h"

#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

const QString kPrefix = "zvenc1:";
// In bytes: the key length of AES-256, GCM's default nonce length (so it need not be set on the
// context) and the full GCM tag.
constexpr int kKeySize = 32, kNonceSize = 12, kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The user's key, created on first use. Two processes creating it at once agree on one key
// because creation happens under a lock and re-checks the file.
std::optional<QByteArray> UserKey(bool create) {
    const QString path = ConfigFolder() + "secret.key";
    QByteArray key;
    if (ReadWholeFile(path, key) && key.size() == kKeySize) return key;
    // Decryption stops here: a newly made key could not open a value encrypted earlier.
    if (!create) return std::nullopt;
    InterProcessLock lock(path + ".lock");
    // Another process may have written the key between the first read and the granting of the
    // lock; its key is then used.
    if (ReadWholeFile(path, key) && key.size() == kKeySize) return key;
    if (QFile::exists(path)) SetFileAside(path); // a damaged key file is kept, not overwritten
    key.resize(kKeySize);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        return std::nullopt;
    // The key is handed out only once it is stored, since text encrypted with an unsaved key could
    // never be decrypted again.
    if (!WriteFileAtomically(path, key, 0600)) return std::nullopt;
    return key;
}

const unsigned char* Bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}
// The non-const data() detaches first, so writing through this pointer leaves other copies of the
// array unchanged.
unsigned char* Bytes(QByteArray& a) { return reinterpret_cast<unsigned char*>(a.data()); }

} // namespace

bool IsProtectedText(const QString& stored) { return stored.startsWith(kPrefix); }

std::optional<QString> ProtectText(const QString& clear) {
    const auto key = UserKey(true);
    if (!key) return std::nullopt;
    const QByteArray plain = clear.toUtf8();
    // A fresh nonce for each call: GCM loses its protection when a nonce repeats under one key.
    // The same text therefore gives a different result each time.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(Bytes(nonce), kNonceSize) != 1) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray cipher(plain.size() + kTagSize, '\0');
    int length = 0, finalLength = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(*key), Bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), Bytes(cipher), &length, Bytes(plain), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), Bytes(cipher) + length, &finalLength) != 1)
        return std::nullopt;
    // The tag exists only after EncryptFinal has succeeded.
    QByteArray tag(kTagSize, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        return std::nullopt;
    cipher.resize(length + finalLength);
    // For "abc" that is 12 + 3 + 16 = 31 bytes, 44 characters of base64 and, with the prefix, 51
    // in all.
    return kPrefix + QString::fromLatin1((nonce + cipher + tag).toBase64());
}

std::optional<QString> UnprotectText(const QString& stored) {
    if (!IsProtectedText(stored)) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Exactly 28 bytes is valid: the protected form of an empty text.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize) return std::nullopt;
    const auto key = UserKey(false);
    if (!key) return std::nullopt;
    const QByteArray& all = decoded.decoded;
    const QByteArray nonce = all.left(kNonceSize);
    const QByteArray tag = all.right(kTagSize);
    const QByteArray cipher = all.mid(kNonceSize, all.size() - kNonceSize - kTagSize);
    QByteArray plain(cipher.size() + 1, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0, finalLength = 0;
    // The control call takes a non-const pointer, hence the copy. The tag must be set before
    // DecryptFinal, which compares it; until that succeeds the decrypted bytes are unverified and
    // must not be returned.
    QByteArray tagCopy = tag;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(*key), Bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), Bytes(plain), &length, Bytes(cipher), int(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tagCopy.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + length, &finalLength) != 1)
        return std::nullopt;
    plain.resize(length + finalLength);
    return QString::fromUtf8(plain);
}

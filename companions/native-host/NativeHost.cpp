/*
 * Turns each length-prefixed JSON message from a browser into one JSON answer. ReadNativeMessage
 * takes a message off the descriptor, Answer parses it and passes it to Hello or Download by its
 * type, and WriteNativeMessage sends the result back. Download checks the fields first and then
 * calls Catch, whose return value becomes "taken". A refused request still gets an answer, with
 * the reason in "error", so the exchange goes on after a bad message. Nothing is kept from one
 * message to the next.
 */
#include "NativeHost.h"

#include "ExtensionIds.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// "error" is left out when there is no text for it. Download passes a null id here, which Answer
// then replaces with the one from the request.
QJsonObject Result(const QJsonValue& id, bool taken, const QString& error = {}) {
    QJsonObject answer{{"v", 1}, {"id", id}, {"type", "result"}, {"taken", taken}};
    if (!error.isEmpty()) answer.insert("error", error);
    return answer;
}

QByteArray Text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A pipe may deliver fewer bytes than asked for, so reading goes on until size is used up. The end
// of the input gives false even when part of the data has already arrived; a size of 0 gives true
// without reading.
bool ReadAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

// Order is kept and repeats are dropped after the clean-up: "*.ZIP .rar r0* zip" gives zip, rar,
// r0*. A mask that is nothing but dots ends up empty and is left out.
QStringList TNativeHost::HandledExtensions() {
    QString masks = ReadString("Options", "Extensions", "");
    if (masks.trimmed().isEmpty()) masks = BuiltInExtensions;
    QStringList extensions;
    for (QString mask : masks.toLower().split(' ', Qt::SkipEmptyParts)) {
        // "*.zip" and ".zip" name the extension zip; a mask like "r0*" stays a mask
        if (mask.startsWith("*.")) mask.remove(0, 2);
        while (mask.startsWith('.')) mask.remove(0, 1);
        if (!mask.isEmpty() && !extensions.contains(mask)) extensions.append(mask);
    }
    return extensions;
}

QStringList TNativeHost::HandledMimeTypes() {
    return {"application/octet-stream", "application/x-msdownload", "application/zip",
            "application/x-zip-compressed", "application/arj", "application/rar", "audio/wav",
            "audio/x-wav", "audio/mpeg", "video/mpeg", "video/quicktime", "video/msvideo",
            "video/x-msvideo", "video/x-ms-asf"};
}

// Expects the arguments without the program name. The Chromium origin must match exactly, with its
// closing slash, and the sizes are tested before an element is read.
bool TNativeHost::IsOurExtension(const QStringList& arguments) {
    const QString origin = QStringLiteral("chrome-extension://%1/").arg(kChromiumExtensionId);
    if (arguments.size() >= 1 && arguments[0] == origin) return true;
    return arguments.size() >= 2 && arguments[1] == QLatin1String(kGeckoExtensionId);
}

QByteArray TNativeHost::TooLongAnswer() {
    return Text(Result(QJsonValue::Null, false, "message too long"));
}

// The id is read before the version and type are checked, so that refusals of those can still be
// matched to their request. Text that is not a JSON object has no id to echo and is answered with
// null.
QByteArray TNativeHost::Answer(const QByteArray& message) const {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError) return Text(Result(QJsonValue::Null, false, "not JSON"));
    if (!document.isObject()) return Text(Result(QJsonValue::Null, false, "not an object"));
    const QJsonObject request = document.object();
    const QJsonValue idValue = request.value("id");
    // Just whole numbers are echoed. 7 comes back as 7; for 7.5 toInteger gives 0, the comparison
    // fails and the answer carries null, as it does for a text or a missing id.
    const QJsonValue id = idValue.isDouble() && idValue.toDouble() == double(idValue.toInteger())
                              ? QJsonValue(idValue.toInteger())
                              : QJsonValue(QJsonValue::Null);
    // toInt gives the default 0 for a missing version, for the text "1" and for 1.5, so these are
    // refused like any other number than 1.
    if (request.value("v").toInt(0) != 1 || !request.value("v").isDouble())
        return Text(Result(id, false, "unknown version"));
    const QString type = request.value("type").toString();
    if (type == "hello") {
        QJsonObject answer = Hello();
        answer.insert("id", id);
        return Text(answer);
    }
    if (type == "download") {
        QJsonObject answer = Download(request);
        answer.insert("id", id);
        return Text(answer);
    }
    return Text(Result(id, false, "unknown type"));
}

QJsonObject TNativeHost::Hello() const {
    return {{"v", 1},
            {"type", "hello"},
            {"extensions", QJsonArray::fromStringList(HandledExtensions())},
            {"mimeTypes", QJsonArray::fromStringList(HandledMimeTypes())},
            {"menuCaption", Translate("Download with Zarvo")},
            {"notice", QJsonArray{Translate("URL sent to Zarvo."),
                                  Translate("Click 'Back' to go back and keep browsing.")}}};
}

QJsonObject TNativeHost::Download(const QJsonObject& request) const {
    const QJsonValue urlValue = request.value("url");
    if (!urlValue.isString()) return Result({}, false, "no url");
    // Every other field is optional, but a field that is there has its type.
    for (const char* name : {"finalUrl", "referrer", "fileName", "mime", "cookies", "userAgent", "method"})
        if (request.contains(name) && !request.value(name).isString() && !request.value(name).isNull())
            return Result({}, false, QStringLiteral("%1 is not a text").arg(name));
    if (request.contains("size") && !request.value("size").isDouble() && !request.value("size").isNull())
        return Result({}, false, "size is not a number");
    // A missing or null method becomes GET, and an empty one is let through below. "get" passes
    // too, while "POST" is refused: the message has no field for a request body.
    const QString method = request.value("method").toString("GET");
    if (method.compare("GET", Qt::CaseInsensitive) != 0 && !method.isEmpty())
        return Result({}, false, "only GET requests can be fetched again");
    TBrowserDownload download;
    download.url = urlValue.toString().trimmed();
    const QUrl url(download.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != "http" && scheme != "https" && scheme != "ftp"))
        return Result({}, false, "not an http, https or ftp address");
    download.finalUrl = request.value("finalUrl").toString();
    download.referrer = request.value("referrer").toString();
    download.fileName = request.value("fileName").toString();
    download.mime = request.value("mime").toString();
    download.cookies = request.value("cookies").toString();
    download.userAgent = request.value("userAgent").toString();
    // -1 stands for an unknown size: missing, null or not a whole number.
    download.size = request.value("size").toInteger(-1);
    // the bytes of these go into a header line
    for (const QString* field : {&download.cookies, &download.userAgent, &download.referrer})
        if (field->contains('\r') || field->contains('\n') || field->contains(QChar(0)))
            return Result({}, false, "a line break in a header value");
    // With no Catch set the download counts as not taken. This answer has no error text, which
    // sets it apart from the refusals above.
    const bool taken = Catch && Catch(download);
    return Result({}, taken);
}

// True with tooLong set leaves message empty, so the caller must look at tooLong before using the
// text. A length of 0 is a complete, empty message, which Answer then reports as not JSON.
bool ReadNativeMessage(int fd, QByteArray& message, bool& tooLong) {
    message.clear();
    tooLong = false;
    quint32 length = 0;
    if (!ReadAll(fd, reinterpret_cast<char*>(&length), sizeof length)) return false;
    if (length > TNativeHost::MaxIncoming) {
        // skipped in pieces, so that the next message is read from its start
        tooLong = true;
        char piece[64 * 1024];
        while (length > 0) {
            // The last piece is cut to what is left, so the following message stays untouched:
            // 1100000 bytes are skipped as sixteen pieces of 65536 and one of 51424.
            const size_t n = std::min<size_t>(length, sizeof piece);
            if (!ReadAll(fd, piece, n)) return false;
            length -= quint32(n);
        }
        return true;
    }
    // The length is at most MaxIncoming here, which bounds the memory taken on the word of the
    // sender.
    message.resize(qsizetype(length));
    return ReadAll(fd, message.data(), length);
}

// The length counts the bytes of the text without its own four. Both go into one buffer, so the
// text follows its length directly.
bool WriteNativeMessage(int fd, const QByteArray& message) {
    const quint32 length = quint32(message.size());
    QByteArray frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame += message;
    return WriteAll(fd, frame.constData(), size_t(frame.size()));
}

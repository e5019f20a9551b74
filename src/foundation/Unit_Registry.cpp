/*
 * Reads and writes the program's settings under the current user's registry key, and registers the
 * program with browsers. Typed reads go through ReadRaw, which asks the run overrides before the
 * store; typed writes go through WriteRaw to the store alone. An overridden setting therefore
 * keeps its override for the run, even after a write. The proxy password is encrypted and
 * decrypted on the way, in WriteString and ReadString. Failed setting writes are reported, not
 * returned to the caller.
 */
#include "foundation/Unit_Registry.h"

#include "foundation/OptionTypes.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"
#include "platform/SecretBox.h"

#include <QHash>
#include <QUrl>
#include <QtEndian>

#include <cstring>

namespace {

const QString kRoot = "Software\\Zarvo";

QString SectionKey(const QString& Section) { return kRoot + '\\' + Section; }

RegistryStore& Store() { return RegistryStore::Default(); }

// The map has no lock, so overrides must not be set or cleared while another thread reads
// settings.
QHash<QString, RegValue>& RunOverrides() {
    static QHash<QString, RegValue> overrides;
    return overrides;
}

// Lower-cased because registry names ignore case, so an override is found however the caller
// spells the name.
QString OverrideKey(const QString& Section, const QString& Keyname) {
    return (Section + '\\' + Keyname).toLower();
}

std::optional<RegValue> ReadRaw(const QString& Section, const QString& Keyname) {
    if (!RunOverrides().isEmpty()) {
        const auto it = RunOverrides().constFind(OverrideKey(Section, Keyname));
        // An override hides the stored value even when its type does not suit the reader; the
        // reader then falls back to its default, not to the store.
        if (it != RunOverrides().constEnd()) return *it;
    }
    return Store().ReadValue(RegHive::CurrentUser, SectionKey(Section), Keyname);
}

void WriteRaw(const QString& Section, const QString& Keyname, const RegValue& value,
              const char* signature) {
    // The report names the setting but leaves out its value, which may be a password.
    if (!Store().WriteValue(RegHive::CurrentUser, SectionKey(Section), Keyname, value))
        ReportError(signature, Section + "\\" + Keyname);
}

// The proxy password is the one value kept protected at rest.
bool IsSecret(const QString& Section, const QString& Keyname) {
    return Section.compare("Options", Qt::CaseInsensitive) == 0 &&
           Keyname.compare("HTTPProxyPass", Qt::CaseInsensitive) == 0;
}

QString SystemProxyText() {
    // The lower-case variable wins when both are set; a blank one counts as unset.
    for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty()) return value;
    }
    return {};
}

} // namespace

bool ReadBool(const QString& Section, const QString& Keyname, bool Value) {
    const auto raw = ReadRaw(Section, Keyname);
    const auto dword = raw ? raw->AsDword() : std::nullopt;
    return dword ? *dword != 0 : Value;
}

void WriteBool(const QString& Section, const QString& Keyname, bool Value) {
    WriteRaw(Section, Keyname, RegValue::FromDword(Value ? 1 : 0),
             "procedure WriteBool(Section, Keyname : String; Value : Boolean)");
}

int ReadInteger(const QString& Section, const QString& Keyname, int Value) {
    const auto raw = ReadRaw(Section, Keyname);
    const auto dword = raw ? raw->AsDword() : std::nullopt;
    // Through qint32, so that a negative number survives: -1 is stored as 0xFFFFFFFF and read as
    // -1 again.
    return dword ? int(qint32(*dword)) : Value;
}

void WriteInteger(const QString& Section, const QString& Keyname, int Value) {
    WriteRaw(Section, Keyname, RegValue::FromDword(quint32(Value)),
             "procedure WriteInteger(Section, Keyname : String; Value : Integer)");
}

QString ReadString(const QString& Section, const QString& Keyname, const QString& Value) {
    const auto raw = ReadRaw(Section, Keyname);
    auto text = raw ? raw->AsString() : std::nullopt;
    // A password not in protected form, such as one given by SetRunOverride, is passed on as it
    // is.
    if (text && IsSecret(Section, Keyname) && IsProtectedText(*text)) {
        text = UnprotectText(*text);
        if (!text) ReportError("function ReadString(Section, Keyname, Value : String) : String",
                               "the stored proxy password cannot be decrypted");
    }
    // Missing, unreadable and empty text all give the default, so an empty string cannot be stored
    // to mean "nothing" where the default is not empty.
    return text && !text->isEmpty() ? *text : Value;
}

void WriteString(const QString& Section, const QString& Keyname, const QString& Value) {
    const char* signature = "procedure WriteString(Section, Keyname, Value : String)";
    QString stored = Value;
    // An empty password is written unencrypted, which is how a stored one is cleared.
    if (IsSecret(Section, Keyname) && !Value.isEmpty()) {
        const auto protectedText = ProtectText(Value);
        if (!protectedText) {
            ReportError(signature, "cannot protect the proxy password; it is not stored");
            // Leaving here keeps the plain password out of the store; whatever was stored before
            // remains.
            return;
        }
        stored = *protectedText;
    }
    WriteRaw(Section, Keyname, RegValue::FromString(stored), signature);
}

TDateTime ReadDateTime(const QString& Section, const QString& Keyname, TDateTime Value) {
    const auto raw = ReadRaw(Section, Keyname);
    // Anything but exactly eight bytes of binary data counts as missing, which also keeps the read
    // below within the buffer.
    if (!raw || raw->type != RegType::Binary || raw->data.size() != 8) return Value;
    const quint64 bits = qFromLittleEndian<quint64>(raw->data.constData());
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

void WriteDateTime(const QString& Section, const QString& Keyname, TDateTime Value) {
    quint64 bits;
    // The bits are copied, not converted, and stored in little-endian order, so ReadDateTime gets
    // back exactly the same value on any machine.
    std::memcpy(&bits, &Value, sizeof bits);
    QByteArray bytes(8, '\0');
    qToLittleEndian(bits, bytes.data());
    WriteRaw(Section, Keyname, RegValue::FromBinary(bytes),
             "procedure WriteDateTime(Section, Keyname : String; Value : TDateTime)");
}

void SetRunOverride(const QString& Section, const QString& Keyname, const QString& Value) {
    RegValue value = RegValue::FromString(Value);
    // Options have known types, and ReadBool and ReadInteger ask for a DWORD, so the text is
    // converted here. "yes" becomes 1 and any unlisted word 0 for a Bool; text that is no number
    // becomes 0 for an Integer. Other sections keep the text.
    if (Section.compare("Options", Qt::CaseInsensitive) == 0) {
        switch (OptionType(Keyname)) {
        case TOptionType::Bool:
            value = RegValue::FromDword(Value == "1" || Value.compare("true", Qt::CaseInsensitive) == 0 ||
                                                Value.compare("yes", Qt::CaseInsensitive) == 0);
            break;
        case TOptionType::Integer:
            value = RegValue::FromDword(quint32(Value.toInt()));
            break;
        default:
            break;
        }
    }
    RunOverrides().insert(OverrideKey(Section, Keyname), value);
}

void ClearRunOverrides() { RunOverrides().clear(); }

bool SectionExists(const QString& Section) {
    return Store().KeyExists(RegHive::CurrentUser, SectionKey(Section));
}

QString ReadProxySettings() {
    const QString text = SystemProxyText();
    if (text.isEmpty()) return {};
    const QUrl url(text.contains("://") ? text : "http://" + text);
    if (!url.isValid() || url.host().isEmpty()) return {};
    // QUrl gives -1 when the text names no port; the host then stands alone.
    return url.port() > 0 ? url.host() + ':' + QString::number(url.port()) : url.host();
}

bool UseProxySettings() { return !ReadProxySettings().isEmpty(); }

void SetProgramPath() {
    if (!Store().WriteValue(RegHive::CurrentUser, kRoot, "Path",
                            RegValue::FromString(ExecutablePath())))
        ReportError("procedure SetProgramPath");
}

void SetDllPath(const QString& LibraryPath) {
    if (!Store().WriteValue(RegHive::CurrentUser, kRoot, "DllPath", RegValue::FromString(LibraryPath)))
        ReportError("procedure SetDllPath");
}

void WriteNSRegistrySettings() {
    const QString key = "Software\\Netscape\\Netscape Navigator\\Automation Protocols";
    // A failure for one protocol is reported and the other is still tried.
    for (const char* protocol : {"ftp", "http"})
        if (!Store().WriteValue(RegHive::CurrentUser, key, protocol,
                                RegValue::FromString("ZVNetProto.ProtocolHandler")))
            ReportError("procedure WriteNSRegistrySettings");
}

namespace {
// The translated menu text is part of the key, so creating and removing the entry must happen
// under the same translation to meet the same key.
QString IEMenuKey() {
    return "Software\\Microsoft\\Internet Explorer\\MenuExt\\" + Translate("Download with Zarvo");
}
} // namespace

void CreateIERightClickEntry() {
    const QString key = IEMenuKey();
    // Stops silently when the key cannot be created; the values below would have no place to go.
    if (!Store().CreateKey(RegHive::CurrentUser, key)) return;
    Store().WriteValue(RegHive::CurrentUser, key, "", RegValue::FromString(ProgramFolder() + "zvie.htm"));
    Store().WriteValue(RegHive::CurrentUser, key, "contexts", RegValue::FromDword(34));
}

void RemoveIERightClickEntry() { Store().DeleteKey(RegHive::CurrentUser, IEMenuKey()); }

// Looks one level below key: with subPath "A\B" and a subkey "X" it reads valueName from
// key\X\A\B. Subkeys lacking that path, or whose value is missing, empty or not text, are skipped.
void GetAllValues(QStringList& values, const QString& key, const QString& valueName,
                  const QString& subPath, bool unique) {
    for (const QString& sub : Store().SubKeyNames(RegHive::CurrentUser, key)) {
        const QString path = subPath.isEmpty() ? key + '\\' + sub : key + '\\' + sub + '\\' + subPath;
        if (!Store().KeyExists(RegHive::CurrentUser, path)) continue;
        const auto raw = Store().ReadValue(RegHive::CurrentUser, path, valueName);
        const auto text = raw ? raw->AsString() : std::nullopt;
        if (!text || text->isEmpty()) continue;
        // Also compares with entries the caller had in the list already, so several calls can
        // gather into one list without repeats; the comparison is case-sensitive.
        if (unique && values.contains(*text)) continue;
        values.append(*text);
    }
}

/*
 * Converts one registry hive between the text of a ".reg" file and keys held in memory. Parse
 * walks the lines, creates a key for each section header and stores the values below it; Serialize
 * writes the same structure back. Values stay raw bytes with a type number, so types without a
 * text form of their own also pass through unchanged. Keys are looked up by their case-folded
 * path, while the spelling first used is kept beside it for output.
 */
#include "platform/RegistryFormat.h"

#include <QStringView>
#include <QtEndian>

namespace {

const char kHeader5[] = "Windows Registry Editor Version 5.00";
const char kHeader4[] = "REGEDIT4";

// Control characters force the hex form because the file is read line by line: a line feed inside
// a quoted text would cut the value in two.
bool NeedsHexForm(const QString& text) {
    if (!text.isValidUtf16()) return true; // a lone surrogate has no UTF-8 form
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

// Only the backslash and the quote are escaped, the same two that ReadQuoted accepts after a
// backslash. C:\a is written as "C:\\a".
QString Quote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

QString HexList(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size() * 3);
    for (int i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        out += QString::asprintf("%02x", unsigned(quint8(bytes[i])));
    }
    return out;
}

// Reads a quoted text starting at pos (which holds the opening quote). On success pos is
// just after the closing quote.
std::optional<QString> ReadQuoted(const QString& line, qsizetype& pos) {
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\') {
            // A backslash as the last character has nothing to escape, so the text counts as
            // unterminated.
            if (++pos >= line.size()) return std::nullopt;
            const QChar escaped = line[pos];
            if (escaped != '\\' && escaped != '"') return std::nullopt;
            out += escaped;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// Blank text is a valid empty list, so "hex:" reads back as a value with no bytes. Spaces and tabs
// are dropped first, and an empty part, as in "01,,02" or after a final comma, fails the whole
// list.
std::optional<QByteArray> ParseHexList(QStringView text) {
    QByteArray out;
    const QString compact = text.toString().remove(' ').remove('\t');
    if (compact.isEmpty()) return out;
    for (const QString& part : compact.split(',')) {
        if (part.isEmpty() || part.size() > 2) return std::nullopt;
        bool ok = false;
        const uint byte = part.toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        out.append(char(byte));
    }
    return out;
}

std::optional<RegValue> ParseData(const QString& data) {
    if (data.startsWith('"')) {
        qsizetype pos = 0;
        auto text = ReadQuoted(data, pos);
        // The closing quote must be the last character; anything after it makes the value
        // malformed.
        if (!text || pos != data.size()) return std::nullopt;
        return RegValue::FromString(*text);
    }
    if (data.startsWith("dword:", Qt::CaseInsensitive)) {
        const QString digits = data.mid(6);
        // Eight hex digits are the most that fit 32 bits; fewer are accepted, so "dword:1f" gives
        // 31.
        if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
        bool ok = false;
        const quint32 value = digits.toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        return RegValue::FromDword(value);
    }
    if (data.startsWith("hex", Qt::CaseInsensitive)) {
        quint32 type = RegType::Binary;
        qsizetype colon = data.indexOf(':');
        if (colon < 0) return std::nullopt;
        const QString kind = data.left(colon);
        // Plain "hex" means binary; any other type has its number in hexadecimal between the
        // parentheses. For "hex(b)" the length is 6, so mid(4, 1) takes "b" and the type is 11.
        if (kind.compare("hex", Qt::CaseInsensitive) != 0) {
            if (!kind.startsWith("hex(", Qt::CaseInsensitive) || !kind.endsWith(')'))
                return std::nullopt;
            bool ok = false;
            type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
            if (!ok) return std::nullopt;
        }
        auto bytes = ParseHexList(QStringView(data).mid(colon + 1));
        if (!bytes) return std::nullopt;
        return RegValue{type, *bytes};
    }
    return std::nullopt;
}

} // namespace

QString RegHiveName(RegHive hive) {
    return hive == RegHive::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                        : QStringLiteral("HKEY_LOCAL_MACHINE");
}

// Stores each UTF-16 unit low byte first and then a two-byte NUL, whatever the byte order of the
// machine: "A" becomes 41 00 00 00.
RegValue RegValue::FromString(const QString& text) {
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append(2, '\0');
    return {RegType::Sz, bytes};
}

RegValue RegValue::FromDword(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return {RegType::Dword, bytes};
}

RegValue RegValue::FromBinary(const QByteArray& bytes) { return {RegType::Binary, bytes}; }

// The closing NUL is not required, and whatever follows the first NUL is ignored. Different
// payloads can therefore give the same text, which is why Serialize compares the bytes as well.
std::optional<QString> RegValue::AsString() const {
    if (type != RegType::Sz || data.size() % 2 != 0) return std::nullopt;
    QString text;
    text.reserve(data.size() / 2);
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        // The casts to quint8 matter where char is signed: a byte such as 0xe9 would otherwise be
        // sign-extended and fill the upper half of the unit.
        const char16_t unit = char16_t(quint8(data[i]) | (quint8(data[i + 1]) << 8));
        if (unit == 0) break; // the stored text ends at its NUL
        text += QChar(unit);
    }
    return text;
}

std::optional<quint32> RegValue::AsDword() const {
    if (type != RegType::Dword || data.size() != 4) return std::nullopt;
    return qFromLittleEndian<quint32>(data.constData());
}

// The pointer leads into the values list, so it must not be kept across a Set or Remove. An empty
// name finds the default value, written as "@" in the file.
const RegValue* RegKey::Find(const QString& name) const {
    for (const auto& entry : values)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return &entry.second;
    return nullptr;
}

bool RegKey::Set(const QString& name, const RegValue& value) {
    if (!RegHiveData::CanHoldName(name)) return false;
    for (auto& entry : values) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value; // the name keeps the case it was first written with
            return true;
        }
    }
    values.append({name, value});
    return true;
}

bool RegKey::Remove(const QString& name) {
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            values.removeAt(i);
            return true;
        }
    }
    return false;
}

// Splitting and joining drops empty parts, so "\Software\\Zarvo\" becomes "Software\Zarvo". A path
// of nothing but backslashes becomes empty, which stands for the hive itself.
QString RegHiveData::NormalizePath(const QString& path) {
    QStringList parts = path.split('\\', Qt::SkipEmptyParts);
    return parts.join('\\');
}

// The path is normalized and folded exactly as CreateKey does for its map keys; a lookup that
// skipped either step would miss existing keys. The result points into keys_ and must not outlive
// the key.
const RegKey* RegHiveData::FindKey(const QString& path) const {
    const auto it = keys_.constFind(Fold(NormalizePath(path)));
    return it == keys_.constEnd() ? nullptr : &it.value();
}

RegKey* RegHiveData::FindKey(const QString& path) {
    const auto it = keys_.find(Fold(NormalizePath(path)));
    return it == keys_.end() ? nullptr : &it.value();
}

bool RegHiveData::CanHoldName(const QString& name) {
    return !name.contains(u'\n') && !name.contains(QChar(0)) && name.isValidUtf16();
}

// Walks down from the first part and inserts each level that is missing, so a stored key has all
// its parents stored too. SubKeyNames relies on this. With "Software" present, creating
// "SOFTWARE\New" adds one key with the path "Software\New".
RegKey* RegHiveData::CreateKey(const QString& path) {
    if (!CanHoldName(path)) return nullptr;
    const QStringList parts = NormalizePath(path).split('\\', Qt::SkipEmptyParts);
    QString current;
    RegKey* key = nullptr;
    for (const QString& part : parts) {
        current = current.isEmpty() ? part : current + '\\' + part;
        auto it = keys_.find(Fold(current));
        if (it == keys_.end()) {
            // a parent that exists keeps its own spelling in the new child's path
            RegKey created;
            created.path = key ? key->path + '\\' + part : part;
            it = keys_.insert(Fold(current), created);
        }
        key = &it.value();
    }
    return key;
}

bool RegHiveData::DeleteKey(const QString& path) {
    const QString folded = Fold(NormalizePath(path));
    if (folded.isEmpty()) return false;
    bool removed = false;
    for (auto it = keys_.begin(); it != keys_.end();) {
        // The added backslash limits the match to real subkeys: deleting "software\zarvo" leaves
        // "software\zarvo2" alone. Removing the whole branch also leaves no key without its
        // parent.
        if (it.key() == folded || it.key().startsWith(folded + '\\')) {
            it = keys_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

// Lists direct children only, in the order of their folded paths. An empty path gives an empty
// prefix, which every key matches, so the result is the top-level keys.
QStringList RegHiveData::SubKeyNames(const QString& path) const {
    const QString folded = Fold(NormalizePath(path));
    const QString prefix = folded.isEmpty() ? QString() : folded + '\\';
    QStringList names;
    for (auto it = keys_.constBegin(); it != keys_.constEnd(); ++it) {
        if (!it.key().startsWith(prefix) || it.key() == folded) continue;
        const QString rest = it.value().path.mid(prefix.size());
        // A remaining backslash means a deeper descendant. It can be skipped because its parent
        // has an entry of its own.
        if (!rest.contains('\\')) names.append(rest);
    }
    return names;
}

// Fails as a whole at the first malformed line instead of returning the keys read so far, so a
// caller cannot mistake half a file for the full settings. Blank input is the exception: it gives
// an empty hive.
std::optional<RegHiveData> RegHiveData::Parse(const QByteArray& text, RegHive hive) {
    QByteArray bytes = text;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    // Also turns away exports saved as UTF-16, where plain ASCII characters carry a zero byte.
    if (bytes.contains('\0')) return std::nullopt;
    const QString decoded = QString::fromUtf8(bytes);
    // The decoder puts U+FFFD in place of broken sequences. When the bytes hold that character
    // themselves, its presence proves nothing and the text is accepted.
    if (decoded.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        return std::nullopt; // not UTF-8

    const QStringList rawLines = decoded.split('\n');
    RegHiveData result;
    RegKey* current = nullptr;
    bool headerSeen = false;
    const QString hiveName = RegHiveName(hive);

    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        QString line = rawLines[i];
        if (line.endsWith('\r')) line.chop(1);
        const QString trimmed = line.trimmed();
        if (!headerSeen) {
            if (trimmed.isEmpty()) continue;
            if (trimmed != kHeader5 && trimmed != kHeader4) return std::nullopt;
            headerSeen = true;
            continue;
        }
        if (trimmed.isEmpty() || trimmed.startsWith(';')) continue;

        if (trimmed.startsWith('[')) {
            // A header starting with "[-" asks for a key to be deleted, which has no meaning when
            // loading a stored hive.
            if (!trimmed.endsWith(']') || trimmed.startsWith("[-")) return std::nullopt;
            const QString full = trimmed.mid(1, trimmed.size() - 2);
            if (full.compare(hiveName, Qt::CaseInsensitive) != 0 &&
                !full.startsWith(hiveName + '\\', Qt::CaseInsensitive))
                return std::nullopt;
            // What follows the hive name still starts with a backslash, which NormalizePath
            // strips: "HKEY_CURRENT_USER\Software" gives "Software". A header naming only the hive
            // ends up empty and is refused.
            const QString path = NormalizePath(full.mid(hiveName.size()));
            if (path.isEmpty()) return std::nullopt;
            current = result.CreateKey(path);
            continue;
        }

        // A value before the first key header has no key to belong to.
        if (!current) return std::nullopt;
        // a value line: "name"=data or @=data, hex data may continue on following lines
        QString name;
        qsizetype pos = 0;
        if (trimmed.startsWith('@')) {
            pos = 1;
        } else {
            auto quoted = ReadQuoted(trimmed, pos);
            if (!quoted) return std::nullopt;
            name = *quoted;
        }
        if (pos >= trimmed.size() || trimmed[pos] != '=') return std::nullopt;
        QString data = trimmed.mid(pos + 1).trimmed();
        // Only hex data can continue: "hex:01,\" followed by "  02" is joined to "hex:01,02". The
        // inner loop moves i itself, so the outer loop goes on after the last joined line, and a
        // file ending in mid-value is refused.
        if (data.startsWith("hex", Qt::CaseInsensitive)) {
            while (data.endsWith('\\')) {
                data.chop(1);
                if (++i >= rawLines.size()) return std::nullopt;
                data += rawLines[i].trimmed();
            }
        }
        auto value = ParseData(data);
        if (!value) return std::nullopt;
        // A value name that occurs twice under a key keeps its first position and takes the later
        // data.
        current->Set(name, *value);
    }
    if (!headerSeen && !decoded.trimmed().isEmpty()) return std::nullopt;
    return result;
}

// The map order puts a parent before its subkeys. Each value gets the most readable form that
// Parse turns back into the same type and bytes, with typed hex as the fallback.
QByteArray RegHiveData::Serialize(RegHive hive) const {
    QString out = QString::fromLatin1(kHeader5) + "\r\n\r\n";
    const QString hiveName = RegHiveName(hive);
    for (const RegKey& key : keys_) {
        out += '[' + hiveName + '\\' + key.path + "]\r\n";
        for (const auto& [name, value] : key.values) {
            out += name.isEmpty() ? QStringLiteral("@") : Quote(name);
            out += '=';
            // A dword whose payload is not four bytes long falls through to "hex(4):", which keeps
            // its bytes as they are.
            if (value.type == RegType::Dword && value.data.size() == 4) {
                out += QString::asprintf("dword:%08x", *value.AsDword());
            } else if (value.type == RegType::Sz && value.AsString() &&
                       !NeedsHexForm(*value.AsString()) &&
                       value == RegValue::FromString(*value.AsString())) {
                out += Quote(*value.AsString());
            } else if (value.type == RegType::Binary) {
                out += "hex:" + HexList(value.data);
            } else {
                out += QString::asprintf("hex(%x):", value.type) + HexList(value.data);
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out.toUtf8();
}

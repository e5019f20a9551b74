#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The two hives the program uses.
enum class RegHive { CurrentUser, LocalMachine };
QString RegHiveName(RegHive hive); // "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"

// Registry value types as numbered by the registry itself.
namespace RegType {
constexpr quint32 Sz = 1;
constexpr quint32 Binary = 3;
constexpr quint32 Dword = 4;
} // namespace RegType

// One typed value, with its data laid out as the registry holds it: REG_SZ as UTF-16LE
// ending in a NUL, REG_DWORD as four little-endian bytes, REG_BINARY as the raw bytes.
struct RegValue {
    quint32 type = RegType::Binary;
    QByteArray data;

    static RegValue FromString(const QString& text);
    static RegValue FromDword(quint32 value);
    static RegValue FromBinary(const QByteArray& bytes);

    // Each gives nothing when the value has another type or a malformed payload.
    std::optional<QString> AsString() const;
    std::optional<quint32> AsDword() const;

    bool operator==(const RegValue&) const = default;
};

// One key: its path below the hive as first written (case kept), and its values in the
// order they were written. Names are matched without regard to case.
struct RegKey {
    QString path;
    QList<QPair<QString, RegValue>> values;

    const RegValue* Find(const QString& name) const;
    // False (nothing changes) for a name the file cannot hold, see CanHoldName.
    bool Set(const QString& name, const RegValue& value);
    bool Remove(const QString& name);
};

// The keys of one hive, as read from or written to a ".reg" export file.
class RegHiveData {
public:
    static QString NormalizePath(const QString& path); // no leading, trailing or doubled "\"
    // Whether a key or value name survives a write and a read of the file: a line feed
    // would end its line, a NUL or a broken UTF-16 sequence cannot be written as UTF-8.
    // Storing such a name anyway would make the whole file unreadable at the next start.
    static bool CanHoldName(const QString& name);

    const RegKey* FindKey(const QString& path) const;
    RegKey* FindKey(const QString& path);
    // Creates the key with every missing parent; nothing for an empty path (the hive
    // itself holds no values) or one with a part the file cannot hold.
    RegKey* CreateKey(const QString& path);
    bool DeleteKey(const QString& path);    // with every subkey
    QStringList SubKeyNames(const QString& path) const;
    bool IsEmpty() const { return keys_.isEmpty(); }

    // Parses the text of a ".reg" file for the given hive. Gives nothing when the text
    // is not a well-formed export (unknown syntax, keys of another hive, bad values).
    static std::optional<RegHiveData> Parse(const QByteArray& text, RegHive hive);
    QByteArray Serialize(RegHive hive) const;

private:
    static QString Fold(const QString& path) { return path.toCaseFolded(); }
    QMap<QString, RegKey> keys_; // by case-folded path
};

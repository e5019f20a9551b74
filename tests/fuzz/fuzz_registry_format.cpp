// Two ways into the settings file format:
//  - arbitrary bytes as the text of a ".reg" file: Parse must not crash, and what it
//    accepts must come back unchanged through Serialize and Parse;
//  - the bytes as a recipe of keys and values: whatever the program can store in memory
//    must survive Serialize and Parse, or the next start would read an empty store.
#include "platform/RegistryFormat.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QMap>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what, const QByteArray& text) {
    std::fprintf(stderr, "fuzz_registry_format: %s\n--- serialized:\n%s\n", what, text.constData());
    std::abort();
}

// Every key reachable from the hive's root, by its case-kept path. Walked with a work
// list: deep paths must not exhaust the stack.
QMap<QString, RegKey> Keys(const RegHiveData& hive) {
    QMap<QString, RegKey> keys;
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString path = pending.takeLast();
        if (!path.isEmpty()) {
            const RegKey* key = hive.FindKey(path);
            if (!key) return {{QStringLiteral("\x01unreachable"), RegKey{path, {}}}};
            keys.insert(path, *key);
        }
        for (const QString& name : hive.SubKeyNames(path))
            pending.append(path.isEmpty() ? name : path + u'\\' + name);
    }
    return keys;
}

bool SameKeys(const QMap<QString, RegKey>& a, const QMap<QString, RegKey>& b) {
    if (a.keys() != b.keys()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const RegKey& other = b[it.key()];
        if (it->path != other.path || it->values != other.values) return false;
    }
    return true;
}

void CheckRoundTrip(const RegHiveData& hive, RegHive which) {
    const QByteArray text = hive.Serialize(which);
    const auto again = RegHiveData::Parse(text, which);
    if (!again) Fail("serialized text does not parse", text);
    if (!SameKeys(Keys(hive), Keys(*again))) Fail("parsed keys differ", text);
    if (again->Serialize(which) != text) Fail("serializing again differs", text);
}

QString TakeText(FuzzedDataProvider& input) {
    return QString::fromStdString(input.ConsumeRandomLengthString(64));
}

RegValue TakeValue(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return RegValue::FromString(TakeText(input));
    case 1:
        return RegValue::FromDword(input.ConsumeIntegral<quint32>());
    case 2:
        return RegValue::FromBinary(QByteArray::fromStdString(input.ConsumeRandomLengthString(64)));
    default: { // any type with any payload, as a foreign file may hold
        const quint32 type = input.ConsumeIntegral<quint32>();
        return RegValue{type, QByteArray::fromStdString(input.ConsumeRandomLengthString(64))};
    }
    }
}

RegHiveData BuildHive(FuzzedDataProvider& input) {
    RegHiveData hive;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
        case 1:
            if (RegKey* key = hive.CreateKey(TakeText(input))) {
                const QString name = TakeText(input);
                key->Set(name, TakeValue(input));
            }
            break;
        case 2:
            if (RegKey* key = hive.FindKey(TakeText(input))) key->Remove(TakeText(input));
            break;
        default:
            hive.DeleteKey(TakeText(input));
            break;
        }
    }
    return hive;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const RegHive which : {RegHive::CurrentUser, RegHive::LocalMachine})
        if (const auto parsed = RegHiveData::Parse(bytes, which)) CheckRoundTrip(*parsed, which);

    FuzzedDataProvider input(data, size);
    CheckRoundTrip(BuildHive(input), RegHive::CurrentUser);
    return 0;
}

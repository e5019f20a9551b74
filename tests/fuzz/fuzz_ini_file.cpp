// Arbitrary bytes as an INI file on disk (the record files are INI files too):
//  - reading never fails hard, and every Read* of every key answers;
//  - what was read, written by UpdateFile and read again gives the same sections, keys and
//    values, and writing that again gives the same bytes;
//  - edits made through the Write*, EraseSection and DeleteKey calls survive UpdateFile and a
//    new read, values as the file format keeps them (line breaks as spaces, no outer blanks).
#include "FuzzHome.h"

#include "platform/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QList>
#include <QPair>

#include <cmath>

namespace {

using Entries = QList<QPair<QString, QString>>;
using Snapshot = QList<QPair<QString, Entries>>;

Snapshot Take(const TIniFile& ini) {
    Snapshot out;
    for (const QString& section : ini.Sections()) {
        Entries entries;
        for (const QString& key : ini.Keys(section))
            entries.append({key, ini.ReadString(section, key, "\x01missing")});
        out.append({section, entries});
    }
    return out;
}

QString Describe(const Snapshot& s) {
    QString text;
    for (const auto& [section, entries] : s) {
        text += "[" + section + "]\n";
        for (const auto& [key, value] : entries)
            text += key + "=" + value + "\n";
    }
    return text;
}

void ReadEverything(const TIniFile& ini) {
    for (const QString& section : ini.Sections()) {
        fuzz::Check(ini.SectionExists(section), "a listed section does not exist", section);
        for (const QString& key : ini.Keys(section)) {
            fuzz::Check(ini.ValueExists(section, key), "a listed key does not exist", key);
            // the same key in other case finds the same value (where changing the case
            // keeps the length: "ß" becomes "SS", another name)
            const QString upper = section.toUpper(), lower = key.toLower();
            if (upper.size() == section.size() && lower.size() == key.size())
                fuzz::Check(ini.ReadString(upper, lower, "\x01") ==
                                ini.ReadString(section, key, "\x02"),
                            "lookup depends on case", section + "/" + key);
            (void)ini.ReadInt64(section, key, 0);
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadBool(section, key, false);
            const double f = ini.ReadFloat(section, key, 0.5);
            fuzz::Check(std::isfinite(f), "ReadFloat gave a value that is not finite", key);
        }
    }
}

// Reads path again and compares with what is held.
void CheckReadsBack(const QString& path, const Snapshot& expected) {
    const TIniFile again(path);
    const Snapshot got = Take(again);
    if (got != expected)
        fuzz::Fail("written file reads back differently",
                   "expected:\n" + Describe(expected) + "got:\n" + Describe(got));
}

QString TakeName(FuzzedDataProvider& input) {
    static const char* const kNames[] = {"Options",  "URL",        "LocalFileName", "Status",
                                         "FileSize", "NumOfParts", "Description",   "a"};
    if (input.ConsumeBool()) return kNames[input.ConsumeIntegralInRange<size_t>(0, 7)];
    return QString::fromStdString(input.ConsumeRandomLengthString(16));
}

// Whether the format can hold this name: the reader trims it, stops a key at the first
// "=" and takes lines starting with ";" or framed by "[...]" for something else.
bool Storable(const QString& name, bool key) {
    if (name != name.trimmed() || name.contains('\n') || name.contains('\r') ||
        name.contains(QChar(0)))
        return false;
    if (!key) return true;
    return !name.isEmpty() && !name.contains('=') && !name.startsWith(';') && !name.startsWith('[');
}

// The value as the file holds it.
QString Stored(QString value) {
    value.replace('\r', ' ').replace('\n', ' ').replace(QChar(0), ' ');
    return value.trimmed();
}

void Edit(TIniFile& ini, Snapshot& model, FuzzedDataProvider& input) {
    const auto findSection = [&](const QString& name) {
        for (qsizetype i = 0; i < model.size(); ++i)
            if (model[i].first.compare(name, Qt::CaseInsensitive) == 0) return i;
        return qsizetype(-1);
    };
    const QString section = TakeName(input);
    const QString key = TakeName(input);
    if (!Storable(section, false) || !Storable(key, true)) return;
    switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
    case 1:
    case 2: {
        QString value;
        switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            ini.WriteInt64(section, key, input.ConsumeIntegral<qint64>());
            value = QString::number(ini.ReadInt64(section, key, 0));
            break;
        case 1:
            ini.WriteFloat(section, key, input.ConsumeFloatingPoint<double>());
            value = ini.ReadString(section, key, "");
            break;
        default:
            value = QString::fromStdString(input.ConsumeRandomLengthString(32));
            ini.WriteString(section, key, value);
            break;
        }
        qsizetype s = findSection(section);
        if (s < 0) {
            model.append({section, {}});
            s = model.size() - 1;
        }
        Entries& entries = model[s].second;
        bool replaced = false;
        for (auto& entry : entries) {
            if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
                entry.second = Stored(value);
                replaced = true;
            }
        }
        if (!replaced) entries.append({key, Stored(value)});
        break;
    }
    case 3:
        ini.EraseSection(section);
        if (const qsizetype s = findSection(section); s >= 0) model.removeAt(s);
        break;
    default:
        ini.DeleteKey(section, key);
        if (const qsizetype s = findSection(section); s >= 0)
            model[s].second.removeIf(
                [&](const auto& e) { return e.first.compare(key, Qt::CaseInsensitive) == 0; });
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::ProgramDir() + "file.ini";
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QFile::remove(path);
    fuzz::WriteFile(path, bytes);

    TIniFile ini(path);
    ReadEverything(ini);
    const Snapshot read = Take(ini);
    if (ini.WasUnreadable()) fuzz::Check(read.isEmpty(), "an unreadable file has contents");

    // The first write of a file that is not text sets the original aside.
    fuzz::Check(ini.UpdateFile(), "UpdateFile failed");
    if (ini.WasUnreadable()) fuzz::Fail("still unreadable after UpdateFile");
    const QByteArray written = fuzz::ReadFile(path);
    CheckReadsBack(path, read);
    {
        TIniFile again(path);
        fuzz::Check(again.UpdateFile(), "UpdateFile of a written file failed");
        fuzz::Check(fuzz::ReadFile(path) == written, "writing a written file again differs",
                    QString::fromUtf8(written));
    }

    // Edits driven by the same bytes.
    FuzzedDataProvider input(data, size);
    Snapshot model = read;
    for (int i = 0; i < 16 && input.remaining_bytes() > 0; ++i)
        Edit(ini, model, input);
    fuzz::Check(ini.UpdateFile(), "UpdateFile after edits failed");
    CheckReadsBack(path, model);

    // clear out files set aside, so the folder does not fill up
    for (const QString& name : QDir(fuzz::ProgramDir()).entryList({"file.ini.bad-*"}, QDir::Files))
        QFile::remove(fuzz::ProgramDir() + name);
    return 0;
}

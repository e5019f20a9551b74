/*
 * Keeps an INI file in memory as an ordered list of sections, each an ordered list of key and
 * value strings, searched from the front. The constructor parses the file, the typed readers
 * convert the stored text or fall back to the default, and the typed writers all end in
 * WriteString, which changes memory only. UpdateFile or CreateFile brings the result to disk.
 * read_ holds the bytes last read or written, which lets UpdateFile skip a write that would change
 * nothing. Comments and unusable lines are dropped while parsing, so they are gone after the next
 * write.
 */
#include "platform/IniFile.h"

#include "platform/ErrorReport.h"
#include "platform/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

TIniFile::TIniFile(const QString& path) : path_(path) {
    QByteArray bytes;
    // A file that cannot be read leaves an empty object, on which the readers return their
    // defaults.
    if (!ReadWholeFile(path, bytes)) return;
    // Taken before the byte order mark is removed. Text() writes no mark, so a file that had one
    // differs and is written again.
    read_ = bytes;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    if (bytes.contains('\0')) {
        // Makes UpdateFile move the file aside before it writes in its place.
        unreadable_ = true;
        ReportError("TIniFile::TIniFile", "not a text file: " + path);
        return;
    }
    // Bytes that are not valid UTF-8 turn into the replacement character. A file that really
    // contains that character holds the bytes EF BF BD and stays UTF-8.
    QString text = QString::fromUtf8(bytes);
    // a file written in an 8-bit code page is read as Latin-1 rather than lost
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        text = QString::fromLatin1(bytes);
    Section* current = nullptr;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            // A section that appears twice is merged into the first one. The call may move the
            // list's elements, but current is set anew by the same statement.
            current = &FindOrAdd(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        // The first equals sign divides the line: "url=a?b=c" gives the key "url" and the value
        // "a?b=c". A line that starts with one has no key, and a line before the first section has
        // no place to go.
        const qsizetype eq = line.indexOf('=');
        if (!current || eq <= 0) continue; // lines that say nothing usable are skipped
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        bool replaced = false;
        for (auto& entry : current->entries) {
            if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
                // Of duplicate keys the last value wins, at the position and in the spelling of
                // the first.
                entry.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced) current->entries.append({key, value});
    }
}

const TIniFile::Section* TIniFile::Find(const QString& section) const {
    for (const Section& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

// The reference holds only until sections_ changes again, as an append may move the elements.
TIniFile::Section& TIniFile::FindOrAdd(const QString& section) {
    for (Section& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0) return s;
    sections_.append({section, {}});
    return sections_.last();
}

// Null means the key is missing, which callers can thus tell from a key with an empty value.
const QString* TIniFile::Value(const QString& section, const QString& key) const {
    const Section* s = Find(section);
    if (!s) return nullptr;
    for (const auto& entry : s->entries)
        if (entry.first.compare(key, Qt::CaseInsensitive) == 0) return &entry.second;
    return nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& def) const {
    const QString* value = Value(section, key);
    return value ? *value : def;
}

qint64 TIniFile::ReadInt64(const QString& section, const QString& key, qint64 def) const {
    const QString* value = Value(section, key);
    if (!value) return def;
    bool ok = false;
    // The whole value must be a number: "12px" gives the default, not 12.
    const qint64 result = value->toLongLong(&ok);
    return ok ? result : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const QString* value = Value(section, key);
    if (!value) return def;
    bool ok = false;
    // A number too large for int, such as 3000000000, fails the conversion and gives the default.
    const int result = value->toInt(&ok);
    return ok ? result : def;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    const QString* value = Value(section, key);
    if (!value) return def;
    bool ok = false;
    // Written with a full stop; a comma from a file made under another locale still reads.
    double result = value->toDouble(&ok);
    // "1,5" fails the first try and reads as 1.5 on the second.
    if (!ok) result = QString(*value).replace(',', '.').toDouble(&ok);
    // "inf" and "nan" convert without an error, so they are turned away here.
    return ok && std::isfinite(result) ? result : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    const QString* value = Value(section, key);
    if (!value) return def;
    bool ok = false;
    const qint64 number = value->toLongLong(&ok);
    // Only numbers count: "0" is false and "-5" is true, but the word "true" gives the default.
    return ok ? number != 0 : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // A line break inside a value would start a new line of the file, and a NUL would make
    // the whole file read as not text.
    QString clean = value;
    // Each character becomes one space, so "a\r\nb" is stored with two spaces between a and b.
    clean.replace('\r', ' ').replace('\n', ' ').replace(QChar(0), ' ');
    Section& s = FindOrAdd(section);
    for (auto& entry : s.entries) {
        if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
            entry.second = clean;
            return;
        }
    }
    s.entries.append({key, clean});
}

void TIniFile::WriteInt64(const QString& section, const QString& key, qint64 value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value) {
    // 17 significant digits bring back exactly the same double; 0.1 is written as
    // 0.10000000000000001.
    WriteString(section, key, QString::number(value, 'g', 17));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const QString& section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return Value(section, key) != nullptr;
}

QStringList TIniFile::Sections() const {
    QStringList names;
    for (const Section& s : sections_) names.append(s.name);
    return names;
}

QStringList TIniFile::Keys(const QString& section) const {
    QStringList names;
    if (const Section* s = Find(section))
        for (const auto& entry : s->entries) names.append(entry.first);
    return names;
}

void TIniFile::EraseSection(const QString& section) {
    sections_.removeIf(
        [&](const Section& s) { return s.name.compare(section, Qt::CaseInsensitive) == 0; });
}

// The section stays, even when its last key goes, and is still written as a heading.
void TIniFile::DeleteKey(const QString& section, const QString& key) {
    for (Section& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            s.entries.removeIf(
                [&](const auto& e) { return e.first.compare(key, Qt::CaseInsensitive) == 0; });
}

// The order is that of the lists. One section with one key gives "[Main]", "key=1" and an empty
// line.
QByteArray TIniFile::Text() const {
    QString text;
    for (const Section& s : sections_) {
        text += '[' + s.name + "]\r\n";
        for (const auto& [key, value] : s.entries) text += key + '=' + value + "\r\n";
        text += "\r\n";
    }
    return text.toUtf8();
}

bool TIniFile::CreateFile() {
    const QByteArray bytes = Text();
    // O_EXCL makes the existence test and the creation one step, so a file that another process
    // has just made is not overwritten. Only the owner may read or write the new file.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    qint64 done = 0;
    // write may take only part of the data, so the loop goes on from done; an interrupted call is
    // repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    // close stands first so that it runs even after a short write. Its own result counts, as it
    // can report a late write error.
    const bool ok = ::close(fd) == 0 && done == bytes.size();
    if (ok) read_ = bytes;
    return ok;
}

bool TIniFile::UpdateFile(bool flush) {
    if (unreadable_ && QFile::exists(path_)) {
        // When the file cannot be moved away nothing is written, and the flag stays set for the
        // next try.
        if (SetFileAside(path_).isEmpty()) return false;
        unreadable_ = false;
    }
    const QByteArray bytes = Text();
    // An empty read_ does not count as a match. Otherwise an object holding nothing would equal a
    // missing file, and the file would never be made.
    if (!read_.isEmpty() && bytes == read_) return true; // already on disk as it is
    QString error;
    // Records are written again and again: by the spare, no new file for each write.
    if (!WriteFileBySpare(path_, bytes, 0600, &error, flush)) {
        ReportError("TIniFile::UpdateFile", path_ + ": " + error);
        return false;
    }
    // Set only after success, so a failed write is tried again by the next call.
    read_ = bytes;
    return true;
}

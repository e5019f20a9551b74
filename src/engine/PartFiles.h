#pragma once

#include <QHash>
#include <QString>

#include <vector>

// One part file of a download: base + "." + the decimal first byte of its range.
struct TPartFile {
    qint64 start;
    QString path;
    qint64 size;
};

// The part files of a base name, sorted by their first byte; base.dat and every other
// file whose extension is not a plain decimal number are skipped.
std::vector<TPartFile> PartFiles(const QString& base);

// Bytes held in the part files of a base name.
qint64 PartBytes(const QString& base);

// Whether parts (sorted by first byte) hold every byte from 0 to size - 1 without a gap.
// Parts may overlap: a part file can hold bytes past its range (they are the file's own
// bytes), and a join that was cut short leaves the first part grown over the next ones.
bool PartsCover(const std::vector<TPartFile>& parts, qint64 size);

// What the partial downloads folder holds for each base name (the text before a part
// file's last "."), read in one listing of the folder.
struct TPartSummary {
    int files = 0;
    qint64 bytes = 0;
};
QHash<QString, TPartSummary> SummarisePartFiles(const QString& folder);

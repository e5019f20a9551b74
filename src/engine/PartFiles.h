#pragma once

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

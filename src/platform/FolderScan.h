#pragma once

#include <QString>
#include <QStringList>

// The names of the entries of folder that begin with prefix (ASCII letters compared without
// regard to case, other bytes as the file system stores them), read straight from the folder: no entry outside the prefix
// costs more than a comparison, which keeps lookups fast in a folder of many thousand
// files. Empty when the folder cannot be read.
QStringList NamesStartingWith(const QString& folder, const QString& prefix);

#pragma once

#include <QString>
#include <QStringList>

// The folder names (and, for a file, the file name last) an entry name stands for below
// the target folder. "/" and "\" both separate folders; "." and empty parts are dropped and
// ".." goes up one level. Returns an empty list when the name is absolute, starts with a
// drive letter, holds a NUL, climbs above the target, or names nothing.
QStringList SafeEntryPath(const QString& name);

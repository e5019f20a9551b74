#pragma once

#include <QString>

// What the kernel's page cache holds, for saying in which state a file was read.

// The share of a file's pages that are in memory (0 to 1); -1 when it cannot be told.
double ResidentShare(const QString& path);

// The "Dirty:" figure of /proc/meminfo in MiB (written, not yet on disk); -1 when unknown.
double DirtyMiB();

#pragma once

#include <QByteArray>
#include <QString>

// Files of a benchmark run: the served file, its copies in the servers' folders, and the
// check of what a downloader wrote. Every function throws BenchFailure when it cannot
// do its work, so that a run never reports figures for a wrong file.

// Writes size random bytes to path.
void MakeRandomFile(const QString& path, qint64 size);

// The SHA-256 of a file's bytes, in hex.
QByteArray FileSha256(const QString& path);

// Makes the file at from appear at to as well: a hard link, else a copy.
void LinkOrCopy(const QString& from, const QString& to);

// Checks that path holds exactly size bytes hashing to sha256 (hex).
void VerifyDownload(const QString& path, qint64 size, const QByteArray& sha256);

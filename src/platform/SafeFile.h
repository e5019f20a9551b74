#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at path with data in one step: the bytes go to a temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over the old one.
// A crash at any moment leaves either the old or the new content, never a mixture.
// The file gets the given mode. Returns false (old file untouched) when anything fails;
// errorText, when given, receives the reason. Without flush, the bytes are not waited for:
// a crashed program still leaves the old or the new content, a crashed system may not.
bool WriteFileAtomically(const QString& path, const QByteArray& data, int mode = 0600,
                         QString* errorText = nullptr, bool flush = true);

// WriteFileAtomically without making a new file each time, where the file system can trade
// two names (renameat2 with RENAME_EXCHANGE): the bytes go to this program's spare file in
// the same folder (".zarvo-spare-XXXXXX"), which then trades places with path and, holding
// the old bytes, is the spare of the next write there. A file system that is slow to find a
// place for each new file (ext4 without a journal passes over every one deleted in the
// last minute) then makes none for files written again and again. Without an old file at
// path, or where names cannot be traded, the spare is renamed as a temporary file would be;
// when the spare itself fails, it is WriteFileAtomically.
bool WriteFileBySpare(const QString& path, const QByteArray& data, int mode = 0600,
                      QString* errorText = nullptr, bool flush = true);

// Deletes this program's spare files (at its end). One left by a program that did not end
// properly is deleted at the next start with the other leftovers.
void ReleaseSpareFiles();

// Reads a whole file. Returns false when it does not exist or cannot be read.
bool ReadWholeFile(const QString& path, QByteArray& data);

// Moves a file that could not be understood out of the way, so that the next save does not
// overwrite what a person may still want to recover: path becomes path + ".bad-<time>"
// (with a number added when that name is taken). Returns the new path, or empty on failure.
QString SetFileAside(const QString& path);

// An exclusive lock between processes on a lock file (created 0600 when missing), held
// for the object's lifetime. Blocks until the lock is granted, unless wait is false: then
// IsLocked() tells whether another process holds it.
class InterProcessLock {
public:
    explicit InterProcessLock(const QString& lockFilePath, bool wait = true);
    ~InterProcessLock();
    InterProcessLock(const InterProcessLock&) = delete;
    InterProcessLock& operator=(const InterProcessLock&) = delete;

    bool IsLocked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

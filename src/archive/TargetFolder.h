#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// An open file descriptor, closed with the object.
class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor();
    TFileDescriptor(TFileDescriptor&& other) noexcept : fd_(other.Release()) {}
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The folder an archive is extracted into. Everything below it is reached relative to the
// open folder, never by following a symbolic link: a link that someone planted in the
// folder (to /etc, say) stops the entry instead of sending its file elsewhere.
class TTargetFolder {
public:
    // Creates path with its missing parents and opens it.
    explicit TTargetFolder(const QString& path);
    bool IsOpen() const { return fd_.IsOpen(); }

    // Opens the folders below the target, creating the missing ones. Not open when one of
    // them cannot be made or is a link or a file.
    TFileDescriptor OpenFolders(const QStringList& folders) const;
    // Free bytes on the target's file system.
    uint64_t FreeBytes() const;
    int Descriptor() const { return fd_.Get(); }

private:
    TFileDescriptor fd_;
};

// A file being extracted: written under a fresh private name in its folder and renamed to
// its real name only when complete, so that a damaged entry leaves nothing behind and a
// link with the entry's name is replaced, not followed. Removed unless Commit succeeds.
class TEntryFile {
public:
    TEntryFile(int folderFd, const QString& name);
    ~TEntryFile();
    TEntryFile(const TEntryFile&) = delete;
    TEntryFile& operator=(const TEntryFile&) = delete;

    bool IsOpen() const { return fd_.IsOpen(); }
    bool Write(const uint8_t* data, size_t size);
    // Puts the file in place under its name, replacing a file (or link) of that name.
    bool Commit();

private:
    int folderFd_;
    QByteArray name_;
    QByteArray tempName_;
    TFileDescriptor fd_;
};

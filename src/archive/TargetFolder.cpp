/*
 * Creates the folders and files of extracted entries through descriptors instead of full paths.
 * TTargetFolder opens the root once, OpenFolders walks down from it one name at a time, and
 * TEntryFile writes under a temporary name until Commit renames it. TEntryFile only borrows its
 * folder's descriptor, which must stay open until the object is destroyed.
 */
#include "archive/TargetFolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

TFileDescriptor::~TFileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep its dead number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

TTargetFolder::TTargetFolder(const QString& path) {
    if (!QDir().mkpath(path)) return;
    fd_ = TFileDescriptor(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TFileDescriptor TTargetFolder::OpenFolders(const QStringList& folders) const {
    // A duplicate, because current is closed on each step down while fd_ must stay open.
    TFileDescriptor current(::dup(fd_.Get()));
    for (const QString& folder : folders) {
        if (!current.IsOpen()) break;
        const QByteArray name = QFile::encodeName(folder);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.Get(), name.constData(), flags);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means the name appeared since the first try; the second open still refuses a
            // link.
            if (::mkdirat(current.Get(), name.constData(), 0777) == 0 || errno == EEXIST)
                next = ::openat(current.Get(), name.constData(), flags);
        }
        current = TFileDescriptor(next);
    }
    return current;
}

uint64_t TTargetFolder::FreeBytes() const {
    struct statvfs info;
    // With 0, ExtractEntry turns down every file that is not empty.
    if (::fstatvfs(fd_.Get(), &info) != 0) return 0;
    return uint64_t(info.f_bavail) * info.f_frsize;
}

TEntryFile::TEntryFile(int folderFd, const QString& name)
    : folderFd_(folderFd), name_(QFile::encodeName(name)) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100 && !fd_.IsOpen(); ++attempt) {
        tempName_ = ".zarvo-";
        for (int i = 0; i < 10; ++i)
            tempName_ += kLetters[QRandomGenerator::global()->bounded(36)];
        fd_ = TFileDescriptor(::openat(folderFd_, tempName_.constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        // Only a name already taken is worth another try.
        if (!fd_.IsOpen() && errno != EEXIST) break;
    }
    // An empty tempName_ tells the destructor that there is nothing to remove.
    if (!fd_.IsOpen()) tempName_.clear();
}

TEntryFile::~TEntryFile() {
    if (!tempName_.isEmpty()) ::unlinkat(folderFd_, tempName_.constData(), 0);
}

bool TEntryFile::Write(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_.Get(), data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool TEntryFile::Commit() {
    // Closed before the rename, since some write errors show up only at close.
    if (!fd_.IsOpen() || ::close(fd_.Release()) != 0) return false;
    if (::renameat(folderFd_, tempName_.constData(), folderFd_, name_.constData()) != 0)
        return false;
    tempName_.clear();
    return true;
}

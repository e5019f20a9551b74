/*
 * Gives a path new content by filling a second file in the same folder and then changing names, so
 * a reader opening the path finds the old bytes or the new ones. WriteFileBySpare keeps one such
 * second file per folder for reuse and falls back on WriteFileAtomically, which makes a fresh one
 * each time. The spare paths are shared by the whole process and guarded by one mutex. Whole-file
 * reading, setting a file aside and a lock between processes complete the set.
 */
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// write() may take fewer bytes than asked: if 4096 of 10000 go out, data moves on by 4096 and the
// loop asks for the remaining 5904. A call interrupted by a signal is repeated. On false, errno
// still holds the reason, which callers read at once.
bool WriteAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A rename changes the folder, not the file, so syncing the file alone does not make the new name
// last through a system crash. Failure here is not reported, because the new content is already in
// place.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The spare file of each folder written by WriteFileBySpare. Never destroyed: records may
// still be written while the program's static objects go.
struct TSpares {
    // Held for the whole of a spare write, not just the lookup, so two threads cannot fill the
    // same spare.
    std::mutex mutex;
    QHash<QByteArray, QByteArray> byFolder; // folder -> spare path; empty: none at the moment
    QSet<QByteArray> cannotTrade;           // folders whose file system cannot trade names
};

TSpares& Spares() {
    static auto* spares = new TSpares;
    return *spares;
}

} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& data, int mode,
                         QString* errorText, bool flush) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // mkstemp replaces the X's in this buffer, so temp holds the real name afterwards. It must be
    // in the target's folder because rename does not work across file systems.
    QByteArray temp = target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (errorText) *errorText = ErrnoText();
        return false;
    }
    // mkstemp creates the file with mode 0600, hence the explicit mode. The sync must come before
    // the rename, or a system crash could leave the new name on bytes that never reached the disk.
    bool ok = ::fchmod(fd, mode_t(mode)) == 0 && WriteAll(fd, data.constData(), data.size()) &&
              (!flush || ::fsync(fd) == 0);
    if (!ok && errorText) *errorText = ErrnoText();
    // close can be the first to report a failed write. The text is taken only if all went well
    // before, so an earlier reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        if (errorText) *errorText = ErrnoText();
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        ok = false;
        if (errorText) *errorText = ErrnoText();
    }
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    if (flush) SyncFolder(folder);
    return true;
}

bool WriteFileBySpare(const QString& path, const QByteArray& data, int mode, QString* errorText,
                      bool flush) {
    TSpares& spares = Spares();
    std::lock_guard lock(spares.mutex);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (spares.cannotTrade.contains(folder))
        return WriteFileAtomically(path, data, mode, errorText, flush);
    // A reference into the hash: assigning to spare below updates the folder's record directly.
    QByteArray& spare = spares.byFolder[folder];
    int fd = spare.isEmpty()
                 ? -1
                 : ::open(spare.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) { // the first write here, or a spare deleted meanwhile
        spare = folder + "/.zarvo-spare-XXXXXX";
        fd = ::mkstemp(spare.data());
        if (fd < 0) {
            spare.clear();
            return WriteFileAtomically(path, data, mode, errorText, flush);
        }
    }
    bool ok = ::fchmod(fd, mode_t(mode)) == 0 && WriteAll(fd, data.constData(), data.size()) &&
              (!flush || ::fsync(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    // After the trade the spare's path names the old content, so the record in byFolder stays
    // right and the next write truncates that file.
    if (ok && ::renameat2(AT_FDCWD, spare.constData(), AT_FDCWD, target.constData(),
                          RENAME_EXCHANGE) == 0) {
        if (flush) SyncFolder(folder);
        return true;
    }
    // With ok true, errno comes from renameat2. A missing target gives ENOENT, which is not
    // listed, so the folder can still trade next time.
    if (ok && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        spares.cannotTrade.insert(folder);
    // Nothing to trade with (no file at path yet), no trading here: the spare, whole, takes
    // the name as a temporary file would. A spare that failed goes.
    if (ok && ::rename(spare.constData(), target.constData()) == 0) {
        spare.clear();
        if (flush) SyncFolder(folder);
        return true;
    }
    ::unlink(spare.constData());
    spare.clear();
    // errorText is filled only by this last attempt, as a failed spare does not yet mean a failed
    // write.
    return WriteFileAtomically(path, data, mode, errorText, flush);
}

void ReleaseSpareFiles() {
    TSpares& spares = Spares();
    std::lock_guard lock(spares.mutex);
    for (const QByteArray& spare : std::as_const(spares.byFolder))
        if (!spare.isEmpty()) ::unlink(spare.constData());
    spares.byFolder.clear();
}

bool ReadWholeFile(const QString& path, QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QString SetFileAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString aside = path + ".bad-" + stamp;
    // rename would replace an existing file, so a free name is sought first: ".bad-<time>", then
    // ".bad-<time>-1", "-2" and so on.
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + ".bad-" + stamp + "-" + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return QString();
    return aside;
}

InterProcessLock::InterProcessLock(const QString& lockFilePath, bool wait) {
    // A flock lock belongs to the opened file, so two objects exclude each other even within one
    // process. O_CLOEXEC keeps started programs from inheriting the descriptor and holding the
    // lock on.
    fd_ = ::open(QFile::encodeName(lockFilePath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

InterProcessLock::~InterProcessLock() {
    if (fd_ >= 0) ::close(fd_); // closing releases the lock
}

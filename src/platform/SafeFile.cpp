#include "platform/SafeFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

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

void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& data, int mode,
                         QString* errorText, bool flush) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    QByteArray temp = target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (errorText) *errorText = ErrnoText();
        return false;
    }
    bool ok = ::fchmod(fd, mode_t(mode)) == 0 && WriteAll(fd, data.constData(), data.size()) &&
              (!flush || ::fsync(fd) == 0);
    if (!ok && errorText) *errorText = ErrnoText();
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

bool ReadWholeFile(const QString& path, QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QString SetFileAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString aside = path + ".bad-" + stamp;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + ".bad-" + stamp + "-" + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return QString();
    return aside;
}

InterProcessLock::InterProcessLock(const QString& lockFilePath, bool wait) {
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

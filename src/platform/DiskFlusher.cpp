#include "platform/DiskFlusher.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

// How long a round waits for the next file before it flushes the folders.
constexpr int kGatherMs = 5;

void SyncPath(const QByteArray& path, int flags) {
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0) return; // gone meanwhile (a deleted download): nothing to keep
    ::fsync(fd);
    ::close(fd);
}

} // namespace

TDiskFlusher::~TDiskFlusher() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TDiskFlusher::Flush(const QString& path) {
    {
        std::lock_guard lock(mutex_);
        queue_.append(path);
        busy_ = true;
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
}

void TDiskFlusher::Wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
}

int TDiskFlusher::Flushed() const {
    std::lock_guard lock(mutex_);
    return flushed_;
}

void TDiskFlusher::Run() {
    std::unique_lock lock(mutex_);
    QSet<QString> folders; // of the files flushed since the folders were last
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.isEmpty(); });
        if (queue_.isEmpty()) {
            if (stop_) return;
            continue;
        }
        // The files first, then each folder once: its entry must not name a file whose
        // bytes a crash could still lose. Files that come in meanwhile join the round, so
        // a batch of them (a list handed over one by one) costs one flush of their folder.
        do {
            while (!queue_.isEmpty()) {
                const QStringList files = std::exchange(queue_, {});
                lock.unlock();
                for (const QString& file : files) {
                    SyncPath(QFile::encodeName(file), O_RDONLY);
                    folders.insert(QFileInfo(file).absolutePath());
                }
                lock.lock();
                flushed_ += int(files.size());
            }
        } while (!stop_ && wake_.wait_for(lock, std::chrono::milliseconds(kGatherMs),
                                          [this] { return stop_ || !queue_.isEmpty(); }) &&
                 !queue_.isEmpty());
        lock.unlock();
        for (const QString& folder : std::exchange(folders, {}))
            SyncPath(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
        lock.lock();
        if (queue_.isEmpty()) {
            busy_ = false;
            idle_.notify_all();
        }
    }
}

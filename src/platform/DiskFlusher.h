#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

// Waits for the disk on a worker thread: each file handed over is flushed (fsync), then the
// folders that hold them, once for all the files that came in meanwhile. The file's bytes
// are already in place when it is handed over (written and renamed), so a crashed program
// loses nothing; this makes them survive a crashed system too, without the caller waiting.
// Wait() returns once everything handed over so far is on disk; the destructor waits too.
class TDiskFlusher {
public:
    TDiskFlusher() = default;
    ~TDiskFlusher();
    TDiskFlusher(const TDiskFlusher&) = delete;
    TDiskFlusher& operator=(const TDiskFlusher&) = delete;

    void Flush(const QString& path);
    void Wait();
    // Files flushed so far (each folder flush not counted).
    int Flushed() const;

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    QStringList queue_;
    bool busy_ = false;
    bool stop_ = false;
    int flushed_ = 0;
    std::thread thread_;
};

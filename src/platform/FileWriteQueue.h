#pragma once

#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// Writes files on a worker thread, in the order they were handed over, so that the caller's
// thread waits for no file system. Each write names the file it changes: WaitFor(path)
// returns once no write of that file is waiting or running, so a caller that is about to
// read, replace or delete the file itself sees every write handed over before. Wait()
// returns once every write handed over so far has run; the destructor runs what is left.
class TFileWriteQueue {
public:
    TFileWriteQueue() = default;
    ~TFileWriteQueue();
    TFileWriteQueue(const TFileWriteQueue&) = delete;
    TFileWriteQueue& operator=(const TFileWriteQueue&) = delete;

    void Write(const QString& path, std::function<void()> write); // path: not empty
    void WaitFor(const QString& path);
    void Wait();

private:
    void Run();
    bool Holds(const QString& path) const; // mutex_ held

    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    QList<std::pair<QString, std::function<void()>>> queue_;
    QString running_; // the file of the write running now; empty between writes
    bool stop_ = false;
    std::thread thread_;
};

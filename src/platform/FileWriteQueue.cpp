/*
 * Runs the queued writes one at a time on a worker that the first Write starts. The mutex guards
 * queue, running path and stop flag but is released while a write runs, so callers can queue more
 * meanwhile. Stopping ends the loop only once the queue is empty.
 */
#include "platform/FileWriteQueue.h"

TFileWriteQueue::~TFileWriteQueue() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TFileWriteQueue::Write(const QString& path, std::function<void()> write) {
    {
        std::lock_guard lock(mutex_);
        queue_.append({path, std::move(write)});
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
}

bool TFileWriteQueue::Holds(const QString& path) const {
    if (!running_.isEmpty() && running_ == path) return true;
    for (const auto& job : queue_)
        if (job.first == path) return true;
    return false;
}

void TFileWriteQueue::WaitFor(const QString& path) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !Holds(path); });
}

void TFileWriteQueue::Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_.isEmpty() && queue_.isEmpty(); });
}

void TFileWriteQueue::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.isEmpty(); });
        if (queue_.isEmpty()) return; // stopping, and everything written
        auto job = queue_.takeFirst();
        // Set under the same lock that took the job off the queue, so Holds never finds the path
        // in neither place while its write is pending.
        running_ = job.first;
        lock.unlock();
        job.second();
        job.second = nullptr; // what the write held goes before anyone is told it ran
        lock.lock();
        running_.clear();
        done_.notify_all();
    }
}

// Writes handed to a worker: in order, and a caller that waits for one file waits for the
// writes of that file only.
#include "platform/FileWriteQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(FileWriteQueueTest, WritesRunInOrderAndWaitingForAFileWaitsForItsWritesOnly) {
    TFileWriteQueue queue;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    QStringList done;
    const auto note = [&](const QString& what) {
        std::lock_guard lock(mutex);
        done.append(what);
    };
    // the first write of "a" holds the worker until released
    queue.Write("a", [&] {
        released.wait();
        note("a1");
    });
    queue.Write("a", [&] { note("a2"); });
    queue.Write("b", [&] { note("b1"); });

    // "c" has nothing waiting: no wait at all
    auto waitC = std::async(std::launch::async, [&] { queue.WaitFor("c"); });
    EXPECT_EQ(waitC.wait_for(5s), std::future_status::ready);
    // "a" and "b" wait for the held write (b is behind it in the queue)
    auto waitA = std::async(std::launch::async, [&] { queue.WaitFor("a"); });
    auto waitB = std::async(std::launch::async, [&] { queue.WaitFor("b"); });
    EXPECT_EQ(waitA.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(waitB.wait_for(0ms), std::future_status::timeout);

    release.set_value();
    waitA.get();
    waitB.get();
    queue.Wait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(done, (QStringList{"a1", "a2", "b1"}));
}

TEST(FileWriteQueueTest, WritesLeftAtTheEndStillRun) {
    std::atomic<int> ran = 0;
    {
        TFileWriteQueue queue;
        for (int i = 0; i < 50; ++i) queue.Write(QString::number(i % 3), [&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

} // namespace

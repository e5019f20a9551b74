/*
 * Checks the scheduling of mirror pings against a fake pinger, and the real pinger against
 * loopback addresses. The scheduler calls the fake on several threads at once, and each call is
 * held at a gate until the test opens it, so the number of simultaneous pings can be observed.
 * Answers come back through the event loop, which is why the tests wait with qWaitFor and do not
 * block. The gate must outlive the calls still inside it.
 */
#include "mirrors/Unit_MirrorPing.h"
#include "platform/IcmpPing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A pinger whose answers the test releases: it records who is being pinged at once.
class GatedPinger {
public:
    // The returned function holds a pointer to this object and runs on several threads at once, so
    // the gate is declared before the scheduler that uses it. A host without an entry in rtt_
    // answers 45.
    TPinger Get() {
        return [this](const QString& host, int) {
            std::unique_lock lock(mutex_);
            ++running_;
            ++started_[host];
            maxRunning_ = std::max(maxRunning_, running_);
            changed_.notify_all();
            // Waiting releases the mutex, so other pings can enter and be counted. Once open_ is
            // set, later calls pass straight through; the ten-second limit keeps a failed test
            // from leaving threads stuck.
            changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
            --running_;
            return rtt_.count(host) ? rtt_[host] : 45;
        };
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int Running() {
        std::lock_guard lock(mutex_);
        return running_;
    }
    int MaxRunning() {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }
    // Hands out a copy, so the caller can walk through it without holding the lock.
    std::map<QString, int> Started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // Set by the test without the lock, so it has to be filled before the first ping starts.
    std::map<QString, int> rtt_;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0, maxRunning_ = 0;
    std::map<QString, int> started_;
};

// Each mirror gets a host of its own (m0, m1 and so on), so the gate's count per host is a count
// per mirror.
TMirrorList MakeMirrors(int n) {
    TMirrorList list;
    for (int i = 0; i < n; ++i)
        list.Add(std::make_unique<TFileMirror>(QString("http://m%1/file.zip").arg(i)));
    return list;
}

TEST(MirrorPingTest, AtMostEightAtOnceAndEveryMirrorExactlyOnce) {
    GatedPinger gate;
    const TMirrorList mirrors = MakeMirrors(12);
    TPingSystem pings(8, gate.Get());
    QList<TFileMirror*> answered;
    pings.OnPingedMirror = [&](TFileMirror* m) { answered.append(m); };
    pings.AddMirrors(mirrors);

    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Running() == 8; }, 10000));
    // 12 mirrors less the 8 held at the gate leaves 4.
    EXPECT_EQ(pings.WaitingMirrors(), 4);
    gate.Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.size() == 12; }, 10000));
    // The highest number ever reached is checked, since the last 4 start only after the gate is
    // open, when Running() could miss a short excess.
    EXPECT_LE(gate.MaxRunning(), 8);
    for (const auto& [host, count] : gate.Started())
        EXPECT_EQ(count, 1) << host.toStdString();
    EXPECT_EQ(gate.Started().size(), 12u);
    for (const auto& m : mirrors)
        EXPECT_EQ(m->PingTime, 45);
    EXPECT_EQ(pings.RunningPings(), 0);
}

TEST(MirrorPingTest, AnswersAreMappedToPingTimes) {
    GatedPinger gate;
    // Values around the limits: 0 is raised to 5, 1000 is kept, while 1001 and the failure value
    // -1 both become 9999.
    gate.rtt_ = {{"fast", 0}, {"normal", 45}, {"late", 1001}, {"none", -1}, {"edge", 1000}};
    TMirrorList mirrors;
    for (const auto& [host, rtt] : gate.rtt_)
        mirrors.Add(std::make_unique<TFileMirror>("http://" + host + "/f"));
    gate.Open();
    TPingSystem pings(8, gate.Get());
    int answers = 0;
    pings.OnPingedMirror = [&](TFileMirror*) { ++answers; };
    pings.AddMirrors(mirrors);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 5; }, 10000));
    const std::map<QString, int> expected = {
        {"fast", 5}, {"normal", 45}, {"late", 9999}, {"none", 9999}, {"edge", 1000}};
    for (const auto& m : mirrors)
        EXPECT_EQ(m->PingTime, expected.at(m->Url.Host));
}

TEST(MirrorPingTest, DestroyingTheSchedulerDiscardsLateAnswers) {
    GatedPinger gate;
    auto mirrors = std::make_unique<TMirrorList>(MakeMirrors(3));
    bool called = false;
    {
        TPingSystem pings(8, gate.Get());
        pings.OnPingedMirror = [&](TFileMirror*) { called = true; };
        pings.AddMirrors(*mirrors);
        // All three pings must be inside the gate before the scheduler goes, or there would be no
        // late answers to discard.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Running() == 3; }, 10000));
    }
    mirrors.reset(); // the download and its mirrors are gone before the answers come
    gate.Open();
    // Also keeps the gate alive until the last call has left it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Running() == 0; }, 10000));
    QTest::qWait(50); // let the queued answers arrive; ASan catches a write into freed memory
    EXPECT_FALSE(called);
}

// A socket that closes itself.
struct Socket {
    int fd;
    explicit Socket(int type, int protocol = 0)
        : fd(::socket(AF_INET, type | SOCK_CLOEXEC, protocol)) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// The temporaries close again at the end of the expression. The raw socket, which normally needs
// privileges, is tried only if the datagram one is refused.
bool IcmpAllowed() {
    return Socket(SOCK_DGRAM, IPPROTO_ICMP).fd >= 0 || Socket(SOCK_RAW, IPPROTO_ICMP).fd >= 0;
}

sockaddr_in Loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

TEST(IcmpPingTest, LoopbackAnswersAndUnknownPortsDoNotMatter) {
    for (const char* host : {"127.0.0.1", "127.0.0.2", "127.3.4.5"}) {
        const int rtt = PingHost(host, 9, 1000);
        EXPECT_GE(rtt, 0) << host;
        EXPECT_LE(rtt, 1000) << host;
    }
    EXPECT_EQ(PingHost("", 80, 100), -1);
}

TEST(IcmpPingTest, AnEchoIsSentNotAConnection) {
    if (!IcmpAllowed())
        GTEST_SKIP() << "no ICMP socket may be opened here: the TCP fallback is used";
    // a port whose queue of connections is full: a connection to it never completes
    Socket listener(SOCK_STREAM);
    // Port 0 lets the system choose a free port; getsockname below writes the chosen one back into
    // address for the connects and the ping.
    sockaddr_in address = Loopback(0);
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.fd, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<std::unique_ptr<Socket>> waiting;
    bool silent = false;
    // Connections are added until one is not writable within 300 ms, the sign that the queue is
    // full. All of them stay open in waiting, since closing them could make room again.
    for (int i = 0; i < 8 && !silent; ++i) {
        waiting.push_back(std::make_unique<Socket>(SOCK_STREAM | SOCK_NONBLOCK));
        ::connect(waiting.back()->fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd p{waiting.back()->fd, POLLOUT, 0};
        silent = ::poll(&p, 1, 300) == 0;
    }
    EXPECT_EQ(PingHost("127.0.0.1", 9, 0), -1); // no time to answer in
    if (!silent) GTEST_SKIP() << "this system completes every connection";
    // A connection to this port would get no answer in time, so a result of 0 or more can only
    // come from an echo.
    const int rtt = PingHost("127.0.0.1", ntohs(address.sin_port), 1000);
    EXPECT_GE(rtt, 0);
    EXPECT_LE(rtt, 1000);
}

} // namespace

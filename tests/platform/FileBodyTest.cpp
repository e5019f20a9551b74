// Bodies written into a file on the transfer thread: they wait for the head to be judged,
// stop at the limit until it moves, never write after a cancel, and tell a full disk apart.
#include "platform/CurlMulti.h"
#include "platform/HttpClient.h"
#include "support/NginxServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/SettleEvents.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kGuardMs = 20000; // failure guard only

// The first write that reaches offset (in any file of this process) fails, once, the way a
// full disk or a quota fails one: the file size limit is lowered to offset, and the signal
// the failing write raises puts it back.
class OneWriteFails {
public:
    explicit OneWriteFails(qint64 offset) {
        happened_.store(false);
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct sigaction action = {};
        action.sa_handler = &OneWriteFails::Raised;
        sigemptyset(&action.sa_mask);
        sigaction(SIGXFSZ, &action, &previous_);
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(offset);
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~OneWriteFails() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &previous_, nullptr);
    }
    OneWriteFails(const OneWriteFails&) = delete;
    OneWriteFails& operator=(const OneWriteFails&) = delete;
    bool Happened() const { return happened_.load(); }

private:
    static void Raised(int) {
        setrlimit(RLIMIT_FSIZE, &saved_);
        happened_.store(true);
    }
    static inline rlimit saved_ = {};
    static inline std::atomic<bool> happened_{false};
    struct sigaction previous_ = {};
};

class FileBodyTest : public TempHomeTest {
protected:
    void SetUp() override {
        nginx.AddFile("file.bin", file);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
        target.setFileName(home.Path() + "/part");
        ASSERT_TRUE(target.open(QIODevice::ReadWrite));
        client.OnFileWritten = [this](qint64 written) {
            EXPECT_GE(written, lastWritten) << "the count only grows";
            lastWritten = written;
        };
        client.OnFileLimit = [this] { ++limits; };
        client.OnRequestDone = [this](const TRequestOutcome& outcome) { done = outcome; };
    }
    THttpRequest Request(const QString& url) const {
        THttpRequest request;
        request.url = url;
        request.bodyToFile = true;
        return request;
    }
    bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kGuardMs); }
    QByteArray OnDisk() const { return ReadTestFile(target.fileName()); }

    const QByteArray file = RandomBytes(2'000'000);
    NginxServer nginx;
    ScriptedHttpServer scripted;
    QFile target;
    THttpCli client;
    qint64 lastWritten = 0;
    int limits = 0;
    std::optional<TRequestOutcome> done;
};

TEST_F(FileBodyTest, TheBodyStopsAtEachLimitUntilTheLimitMovesAndLandsAtItsPosition) {
    client.OnHeaderEnd = [this](const THttpResponse&) {
        EXPECT_EQ(lastWritten, 0) << "nothing is written before the head is judged";
        ASSERT_TRUE(client.ArmFile(target.handle(), 100, 300'000));
    };
    ASSERT_TRUE(client.Get(Request(nginx.HttpUrl("/file.bin"))));
    ASSERT_TRUE(WaitFor([&] { return limits == 1; }));
    EXPECT_EQ(client.Written(), 300'000);
    QTest::qWait(100); // time for a write that should not happen
    EXPECT_EQ(target.size(), 100 + 300'000) << "the transfer waits at the limit";
    EXPECT_EQ(OnDisk().mid(100), file.left(300'000));

    client.SetWriteLimit(1'200'000);
    ASSERT_TRUE(WaitFor([&] { return limits == 2; }));
    EXPECT_EQ(client.Written(), 1'200'000);

    client.SetWriteLimit(-1); // the rest
    ASSERT_TRUE(WaitFor([&] { return done.has_value(); }));
    EXPECT_TRUE(done->Ok()) << done->text.toStdString();
    EXPECT_EQ(OnDisk(), QByteArray(100, '\0') + file);
    EXPECT_EQ(lastWritten, file.size());
}

TEST_F(FileBodyTest, ALimitMovedBelowWhatIsWrittenStopsTheBodyAtOnce) {
    client.OnHeaderEnd = [this](const THttpResponse&) { client.ArmFile(target.handle(), 0, -1); };
    CurlMulti::SetSpeedLimit(2'000'000); // slow enough to be caught in the middle
    ASSERT_TRUE(client.Get(Request(nginx.HttpUrl("/file.bin"))));
    ASSERT_TRUE(WaitFor([&] { return lastWritten > 0; }));
    client.SetWriteLimit(1); // the range was cut short meanwhile
    ASSERT_TRUE(WaitFor([&] { return limits == 1; }));
    const qint64 stopped = client.Written();
    CurlMulti::SetSpeedLimit(0);
    QTest::qWait(100); // time for a write that should not happen
    SettleEvents();
    EXPECT_EQ(client.Written(), stopped);
    EXPECT_EQ(target.size(), stopped);
    EXPECT_LT(stopped, file.size());
    EXPECT_EQ(OnDisk(), file.left(stopped));
    client.Abort();
}

TEST_F(FileBodyTest, BodiesThatAreNotArmedNeverReachTheFile) {
    // Error pages and relocations have bodies too; the head's handler does not arm them.
    scripted.Serve("/missing", {ScriptedHttpServer::Response(404, "Not Found", {}, QByteArray(50'000, 'e'))});
    scripted.Serve("/moved", {ScriptedHttpServer::Response(302, "Found", {"Location: /file"},
                                                           QByteArray(50'000, 'r'))});
    for (const char* path : {"/missing", "/moved"}) {
        SCOPED_TRACE(path);
        done.reset();
        ASSERT_TRUE(client.Get(Request(scripted.Url(path))));
        ASSERT_TRUE(WaitFor([&] { return done.has_value(); }));
        EXPECT_TRUE(done->Ok()) << "the unwanted body is read to its end: " << done->text.toStdString();
        EXPECT_EQ(target.size(), 0);
        EXPECT_EQ(lastWritten, 0);
    }
}

TEST_F(FileBodyTest, NothingIsWrittenOnceTheRequestIsCancelled) {
    client.OnFileWritten = [this](qint64 written) {
        lastWritten = written;
        if (written >= 100'000 && client.Busy()) client.Abort();
    };
    client.OnHeaderEnd = [this](const THttpResponse&) { client.ArmFile(target.handle(), 0, -1); };
    CurlMulti::SetSpeedLimit(4'000'000);
    ASSERT_TRUE(client.Get(Request(nginx.HttpUrl("/file.bin"))));
    ASSERT_TRUE(WaitFor([&] { return done.has_value(); }));
    CurlMulti::SetSpeedLimit(0);
    EXPECT_TRUE(done->Cancelled());
    const qint64 atCancel = target.size();
    QTest::qWait(100); // time for a write that should not happen
    EXPECT_EQ(target.size(), atCancel);
    EXPECT_EQ(OnDisk(), file.left(atCancel));
    EXPECT_LT(atCancel, file.size());
}

// A piece that waited (for the head to be judged, for the limit to move, for its turn under
// the speed limit) is written when the transfer goes on. When that write fails, the request
// ends as a failed write, and no later byte lands where the lost piece belonged.
TEST_F(FileBodyTest, AFailedWriteOfAPieceThatWaitedEndsTheRequest) {
    enum class Waits { ForTheArm, AtTheLimit, ForTheSpeedLimit };
    const struct {
        const char* name;
        Waits waits;
    } cases[] = {
        {"the first piece waits for the file to be armed", Waits::ForTheArm},
        {"the piece at the limit waits for the limit to move", Waits::AtTheLimit},
        {"each piece waits for its turn under the speed limit", Waits::ForTheSpeedLimit},
    };
    constexpr qint64 kPosition = 100; // what the part file held before
    const QByteArray before(kPosition, 'p');
    struct NoSpeedLimit {
        ~NoSpeedLimit() { CurlMulti::SetSpeedLimit(0); }
    } noSpeedLimit;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(target.resize(0));
        ASSERT_EQ(target.write(before), kPosition);
        ASSERT_TRUE(target.flush());
        done.reset();
        lastWritten = 0;
        limits = 0;
        std::optional<OneWriteFails> fails;
        switch (c.waits) {
        case Waits::ForTheArm:
            client.OnHeaderEnd = [&](const THttpResponse&) {
                // judging the head takes a while; the body's first piece is held meanwhile
                QThread::msleep(50);
                fails.emplace(kPosition);
                client.ArmFile(target.handle(), kPosition, -1);
            };
            break;
        case Waits::AtTheLimit:
            client.OnHeaderEnd = [&](const THttpResponse&) { client.ArmFile(target.handle(), kPosition, 300'000); };
            break;
        case Waits::ForTheSpeedLimit:
            CurlMulti::SetSpeedLimit(256 * 1024);
            client.OnHeaderEnd = [&](const THttpResponse&) { client.ArmFile(target.handle(), kPosition, -1); };
            break;
        }
        ASSERT_TRUE(client.Get(Request(nginx.HttpUrl("/file.bin"))));
        if (c.waits == Waits::AtTheLimit) {
            ASSERT_TRUE(WaitFor([&] { return limits == 1; }));
            fails.emplace(kPosition + client.Written());
            client.SetWriteLimit(-1);
        } else if (c.waits == Waits::ForTheSpeedLimit) {
            // past what may be taken at once: from here on every piece waits for its turn
            ASSERT_TRUE(WaitFor([&] { return client.Written() > 200'000; }));
            fails.emplace(kPosition + client.Written());
            ASSERT_TRUE(WaitFor([&] { return fails->Happened(); }));
            CurlMulti::SetSpeedLimit(0);
        }
        ASSERT_TRUE(WaitFor([&] { return done.has_value(); }));
        ASSERT_TRUE(fails.has_value());
        EXPECT_TRUE(fails->Happened());
        EXPECT_EQ(done->error, TRequestError::Failed);
        EXPECT_TRUE(done->fileWriteFailed);
        EXPECT_TRUE(done->text.contains("large", Qt::CaseInsensitive)) << done->text.toStdString();
        const QByteArray onDisk = OnDisk();
        const qint64 written = onDisk.size() - kPosition;
        EXPECT_EQ(client.Written(), written);
        EXPECT_LT(written, file.size());
        EXPECT_EQ(onDisk.left(kPosition), before);
        EXPECT_TRUE(onDisk.mid(kPosition) == file.left(written)) << "every byte at its own offset";
    }
}

// A cancel often comes while the transfer thread is writing a piece: that piece is on disk
// once the cancel has returned, so it is counted (the owner cuts its file back to the count).
TEST_F(FileBodyTest, ACancelCountsEveryByteItLeavesOnDisk) {
    // Writes that reach the disk before they return take long: most cancels come during one.
    const int slowFile = ::open(QFile::encodeName(target.fileName()).constData(), O_RDWR | O_DSYNC | O_CLOEXEC);
    ASSERT_GE(slowFile, 0);
    const auto closeSlowFile = qScopeGuard([slowFile] { ::close(slowFile); });
    int cancelled = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(target.resize(0));
        done.reset();
        const qint64 cancelAt = 100'000 + round * 150'000;
        client.OnFileWritten = [&](qint64 written) {
            if (written >= cancelAt && client.Busy()) client.Abort();
        };
        client.OnHeaderEnd = [&](const THttpResponse&) { client.ArmFile(slowFile, 0, -1); };
        ASSERT_TRUE(client.Get(Request(nginx.HttpUrl("/file.bin"))));
        ASSERT_TRUE(WaitFor([&] { return done.has_value(); }));
        if (!done->Cancelled()) continue; // the whole body came before the cancel
        ++cancelled;
        EXPECT_EQ(client.Written(), target.size());
        EXPECT_EQ(OnDisk(), file.left(target.size()));
    }
    EXPECT_GT(cancelled, 0);
}

TEST_F(FileBodyTest, AFullDiskEndsTheRequestAsAFailedWrite) {
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    client.OnHeaderEnd = [&](const THttpResponse&) { client.ArmFile(full.handle(), 0, -1); };
    ASSERT_TRUE(client.Get(Request(nginx.HttpUrl("/file.bin"))));
    ASSERT_TRUE(WaitFor([&] { return done.has_value(); }));
    EXPECT_EQ(done->error, TRequestError::Failed);
    EXPECT_TRUE(done->fileWriteFailed);
    EXPECT_TRUE(done->text.contains("space", Qt::CaseInsensitive)) << done->text.toStdString();
}

} // namespace

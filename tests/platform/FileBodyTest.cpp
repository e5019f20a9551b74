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
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int kGuardMs = 20000; // failure guard only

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

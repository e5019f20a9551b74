/*
 * Drives the FTP client against two local servers: a vsftpd serving a random file, and a scripted
 * server whose replies to single commands can be replaced. A test attaches a recorder to a client,
 * starts one retrieval, turns the Qt event loop until the end event or the guard time, then
 * compares what was recorded. The recorder has to be attached before Retrieve, because its
 * constructor installs the handlers; attaching another one later takes them over, which is how one
 * client is observed across several requests. The fixtures build server, file and client anew for
 * each test.
 */
#include "platform/FtpClient.h"
#include "support/ScriptedFtpServer.h"
#include "support/SettleEvents.h"
#include "support/VsftpdServer.h"

#include <QRandomGenerator>
#include <QtCore/qtestsupport_core.h>

#include "support/TestData.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int kGuardMs = 3000; // failure guard only

// Everything a client raised, in order; received bytes are placed at their local position.
struct FtpEvents {
    QStringList order;
    QList<QByteArray> replies;
    QList<qint64> sizes;
    QList<bool> restartReplies;
    // -1 until the first data event sets it; later chunks leave it alone.
    qint64 firstPosition = -1;
    QByteArray local;
    std::optional<TFtpOutcome> done;
    int doneCount = 0;

    // The handlers capture this, so the recorder must stay where it is while the client can raise
    // events. A second recorder on the same client replaces all seven handlers, and the first
    // keeps what it had gathered.
    explicit FtpEvents(TFtpClient& client) {
        client.OnSessionConnected = [this] { order << "connected"; };
        client.OnLoggedIn = [this] { order << "logged in"; };
        client.OnReply = [this](int, const QByteArray& line) { replies << line; };
        client.OnFileSize = [this](qint64 size) { sizes << size; };
        client.OnRestartReply = [this](bool accepted) { restartReplies << accepted; };
        client.OnDocumentData = [this](qint64 position, QByteArrayView data) {
            // Consecutive chunks collapse into one "data" entry, so the order can be compared
            // without knowing how the transfer was split.
            if (order.isEmpty() || order.last() != "data") order << "data";
            if (firstPosition < 0) firstPosition = position;
            // Grows with zero bytes up to the end of the chunk: 10 bytes at position 1000 turn an
            // empty array into 1010 bytes, the first 1000 of them zero. A chunk inside the present
            // size overwrites and does not shrink.
            if (local.size() < position + data.size()) local.resize(position + data.size(), '\0');
            std::copy(data.begin(), data.end(), local.begin() + position);
        };
        client.OnRequestDone = [this](const TFtpOutcome& outcome) {
            order << "done";
            done = outcome;
            ++doneCount;
        };
    }
    // Returns as soon as the end event is in, or false after the guard time. Nothing resets done,
    // so a further request needs a new recorder; with the old one this would return at once.
    bool WaitDone() {
        return QTest::qWaitFor([this] { return done.has_value(); }, kGuardMs);
    }
    // Matches on the start of a line, so a bare reply code is enough whatever text follows it.
    bool Replied(const QByteArray& start) const {
        return std::any_of(replies.begin(), replies.end(),
                           [&](const QByteArray& line) { return line.startsWith(start); });
    }
};

class VsftpdTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // server.
    void SetUp() override {
        server.AddFile("pub/file.bin", file);
        ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    }
    // Leaves the user, the mode and both offsets at the request's defaults; tests change just what
    // they are about.
    TFtpRequest RequestFor(const QString& directory, const QString& name) const {
        TFtpRequest request;
        request.host = "127.0.0.1";
        request.port = server.Port();
        request.password = "zarvo@";
        // the server does not chroot: the folder's absolute path is its real one
        request.directory = server.Root() + "/" + directory;
        request.fileName = name;
        return request;
    }

    // Random content makes a range that starts at the wrong byte fail the comparison, which a
    // repeating pattern could hide.
    const QByteArray file = RandomBytes(500'000);
    VsftpdServer server;
    TFtpClient client;
};

TEST_F(VsftpdTest, RetrievesFromTheRestartOffsetToTheLocalPositionPassiveAndActive) {
    struct Case {
        const char* name;
        bool passive;
        // -1 asks for no restart at all, while 0 still sends REST and expects it to be accepted.
        qint64 restart;
        qint64 localPosition;
    };
    // The offset into the remote file and the local position are independent: restarting at
    // 123'456 leaves 376'544 bytes, stored from 1000 on, so the local array ends at 377'544.
    // Restarting at 499'999 leaves a single byte.
    const Case cases[] = {
        {"passive, whole file", true, -1, 0},
        {"active, whole file", false, -1, 0},
        {"passive, REST 0", true, 0, 0},
        {"active, restart elsewhere", false, 123'456, 1000},
        {"passive, last byte", true, 499'999, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFtpClient fresh; // a new client may still find the kept connection
        FtpEvents events(fresh);
        TFtpRequest request = RequestFor("/pub/", "file.bin");
        request.passive = c.passive;
        request.restartOffset = c.restart;
        request.localPosition = c.localPosition;
        ASSERT_TRUE(fresh.Retrieve(request));
        ASSERT_TRUE(events.WaitDone());
        EXPECT_TRUE(events.done->Ok()) << events.done->text.toStdString();
        EXPECT_EQ(events.done->failure, TFtpFailure::None);
        EXPECT_EQ(events.firstPosition, c.localPosition);
        const QByteArray expected = file.mid(qMax<qint64>(c.restart, 0));
        EXPECT_TRUE(events.local.mid(c.localPosition) == expected) << events.local.size();
        EXPECT_EQ(fresh.BytesReceived(), expected.size());
        // The size told is that of the whole file even after a restart, whereas BytesReceived
        // counts this transfer alone.
        EXPECT_EQ(events.sizes, QList<qint64>{file.size()});
        EXPECT_EQ(fresh.FileSize(), file.size());
        EXPECT_EQ(events.restartReplies, c.restart >= 0 ? QList<bool>{true} : QList<bool>{});
        EXPECT_TRUE(events.Replied("226"));
        EXPECT_EQ(events.order.last(), "done");
        // Compared from the login on, since "connected" is missing when a kept connection is used.
        EXPECT_EQ(events.order.mid(events.order.indexOf("logged in")),
                  QStringList({"logged in", "data", "done"}));
    }
}

TEST_F(VsftpdTest, KeepsTheControlConnectionForTheNextRetrieval) {
    FtpEvents first(client);
    ASSERT_TRUE(client.Retrieve(RequestFor("pub", "file.bin")));
    ASSERT_TRUE(first.WaitDone());
    ASSERT_TRUE(first.done->Ok());
    EXPECT_EQ(first.order.first(), "connected");
    EXPECT_TRUE(first.Replied("230"));

    // Takes over the handlers once the first retrieval has ended, so its lists describe the second
    // one alone.
    FtpEvents second(client);
    TFtpRequest request = RequestFor("pub", "file.bin");
    request.restartOffset = 400'000;
    ASSERT_TRUE(client.Retrieve(request));
    ASSERT_TRUE(second.WaitDone());
    EXPECT_TRUE(second.done->Ok());
    EXPECT_TRUE(second.local == file.mid(400'000));
    // no greeting and no login: the same control connection
    EXPECT_FALSE(second.order.contains("connected"));
    EXPECT_FALSE(second.Replied("220"));
    EXPECT_FALSE(second.Replied("230"));
    // Login is still announced on a reused connection, although no login reply arrives.
    EXPECT_TRUE(second.order.contains("logged in"));
}

TEST_F(VsftpdTest, FailuresAreTold) {
    struct Case {
        const char* name;
        QString user;
        QString directory;
        QString file;
        bool closedPort;
        TFtpFailure failure;
    };
    // This server refuses "joe", and the empty user gets in. A missing folder is reported just
    // like a missing file.
    const Case cases[] = {
        {"login refused", "joe", "pub", "file.bin", false, TFtpFailure::LoginRefused},
        {"no such file", {}, "pub", "missing.bin", false, TFtpFailure::FileNotFound},
        {"no such folder", {}, "nowhere", "file.bin", false, TFtpFailure::FileNotFound},
        {"nothing listening", {}, "pub", "file.bin", true, TFtpFailure::CouldNotConnect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One client runs through all the cases, so each failure must also leave it able to take
        // the next request.
        FtpEvents events(client);
        TFtpRequest request = RequestFor(c.directory, c.file);
        request.user = c.user;
        if (c.closedPort) request.port = FreeLoopbackPort();
        ASSERT_TRUE(client.Retrieve(request));
        ASSERT_TRUE(events.WaitDone());
        EXPECT_EQ(events.done->error, TRequestError::Failed);
        EXPECT_EQ(events.done->failure, c.failure) << events.done->text.toStdString();
        EXPECT_FALSE(events.done->text.isEmpty());
        EXPECT_TRUE(events.local.isEmpty());
        EXPECT_EQ(events.doneCount, 1);
    }
}

TEST_F(VsftpdTest, AbortInsideTheDataEventEndsWithOneCancelledEnd) {
    FtpEvents events(client);
    int dataEvents = 0;
    // Has to follow the recorder's construction, which would otherwise overwrite it. The end event
    // still goes to the recorder.
    client.OnDocumentData = [&](qint64, QByteArrayView) {
        ++dataEvents;
        client.Abort();
    };
    ASSERT_TRUE(client.Retrieve(RequestFor("pub", "file.bin")));
    ASSERT_TRUE(events.WaitDone());
    EXPECT_TRUE(events.done->Cancelled());
    EXPECT_EQ(events.done->failure, TFtpFailure::None);
    SettleEvents(); // any stray event already queued
    EXPECT_EQ(dataEvents, 1);
    EXPECT_EQ(events.doneCount, 1);
    EXPECT_FALSE(events.Replied("226"));

    // The client serves the next request normally.
    FtpEvents again(client);
    // The new recorder has replaced the aborting data handler, so this retrieval can run to its
    // end.
    ASSERT_TRUE(client.Retrieve(RequestFor("pub", "file.bin")));
    ASSERT_TRUE(again.WaitDone());
    EXPECT_TRUE(again.done->Ok());
    EXPECT_TRUE(again.local == file);
}

class ScriptedFtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.AddFile("f.bin", content);
        ASSERT_TRUE(server.Start());
    }
    TFtpRequest RequestFor(qint64 restart) const {
        TFtpRequest request;
        request.host = "127.0.0.1";
        request.port = server.Port();
        request.user = "joe";
        request.password = "pw";
        request.directory = "/d/";
        request.fileName = "f.bin";
        request.restartOffset = restart;
        return request;
    }

    // Twenty distinct characters, so the first byte received shows the offset: restarting at 5
    // begins with '5'.
    const QByteArray content = "0123456789abcdefghij";
    ScriptedFtpServer server;
    TFtpClient client;
};

TEST_F(ScriptedFtpTest, ServerRefusalsAreToldApart) {
    struct Case {
        const char* name;
        QByteArray command, reply;
        qint64 restart;
        TRequestError error;
        TFtpFailure failure;
        QList<bool> restartReplies;
        QByteArray local;
        qint64 size;
    };
    // A refused REST is fatal at offset 5, because the server would send the file from its start,
    // but harmless at 0, where that is what was wanted. Without SIZE the transfer goes on and the
    // size stays -1. A refused password ends the request before SIZE and REST are answered.
    const Case cases[] = {
        {"REST refused at an offset",
         "REST",
         "502 REST not implemented.",
         5,
         TRequestError::Failed,
         TFtpFailure::RestRefused,
         {false},
         {},
         20},
        {"REST 0 refused",
         "REST",
         "500 Unknown command.",
         0,
         TRequestError::None,
         TFtpFailure::None,
         {false},
         "0123456789abcdefghij",
         20},
        {"no SIZE",
         "SIZE",
         "500 Unknown command.",
         5,
         TRequestError::None,
         TFtpFailure::None,
         {true},
         "56789abcdefghij",
         -1},
        {"password refused",
         "PASS",
         "530 Login incorrect.",
         0,
         TRequestError::Failed,
         TFtpFailure::LoginRefused,
         {},
         {},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer fresh;
        fresh.AddFile("f.bin", content);
        fresh.Override(c.command, c.reply);
        ASSERT_TRUE(fresh.Start());
        TFtpClient own;
        FtpEvents events(own);
        TFtpRequest request = RequestFor(c.restart);
        // RequestFor fills in the fixture's port; this case has its own server.
        request.port = fresh.Port();
        ASSERT_TRUE(own.Retrieve(request));
        ASSERT_TRUE(events.WaitDone());
        EXPECT_EQ(events.done->error, c.error) << events.done->text.toStdString();
        EXPECT_EQ(events.done->failure, c.failure);
        EXPECT_EQ(events.restartReplies, c.restartReplies);
        EXPECT_EQ(events.local, c.local);
        EXPECT_EQ(own.FileSize(), c.size);
    }
}

TEST_F(ScriptedFtpTest, RestartOffsetsPast2GiBAreSentWhole) {
    ScriptedFtpServer big;
    big.AddFile("f.bin", content);
    big.Override("SIZE", "500 Unknown command."); // the size would rule the offset out first
    ASSERT_TRUE(big.Start());
    FtpEvents events(client);
    // Above 2'147'483'647, the largest signed 32-bit value, so a narrowed offset would show up as
    // another number in the command. The outcome of the request is not checked.
    TFtpRequest request = RequestFor(3'000'000'000);
    request.port = big.Port();
    ASSERT_TRUE(client.Retrieve(request));
    ASSERT_TRUE(events.WaitDone());
    EXPECT_TRUE(big.Commands().contains("REST 3000000000"));
}

TEST_F(ScriptedFtpTest, LogsInThroughAUserAtHostProxyInPassiveMode) {
    FtpEvents events(client);
    TFtpRequest request = RequestFor(3);
    request.host = "files.example"; // named to the proxy only, never looked up
    request.port = 2121;
    // Active mode is asked for, yet EPSV is expected below: going through the proxy uses passive
    // mode regardless.
    request.passive = false;
    request.proxyHost = "127.0.0.1";
    request.proxyPort = server.Port();
    ASSERT_TRUE(client.Retrieve(request));
    ASSERT_TRUE(events.WaitDone());
    EXPECT_TRUE(events.done->Ok()) << events.done->text.toStdString();
    EXPECT_EQ(events.local, content.mid(3));
    const QList<QByteArray> commands = server.Commands();
    // The real host and port travel inside the user name, and these must be the first two
    // commands. value() yields an empty array if a command is missing, so the check fails instead
    // of reading past the list.
    EXPECT_EQ(commands.value(0), "USER joe@files.example:2121");
    EXPECT_EQ(commands.value(1), "PASS pw");
    EXPECT_TRUE(commands.contains("EPSV"));
    // the address's folder is absolute on the server, not below the login folder
    EXPECT_TRUE(commands.contains("CWD /d"));
    EXPECT_TRUE(commands.contains("TYPE I"));
    EXPECT_TRUE(commands.contains("REST 3"));
    EXPECT_TRUE(commands.contains("RETR f.bin"));
}

} // namespace

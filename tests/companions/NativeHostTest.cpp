// zarvo-native-host as a browser runs it: framed JSON messages over its input and output.
#include "ExtensionIds.h"
#include "app/InstanceManager.h"
#include "foundation/Unit_Registry.h"
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstring>

namespace {

// Native messaging puts a 32-bit length in the machine's own byte order before the JSON text. On a
// little-endian machine "{}" becomes the bytes 2, 0, 0, 0 and then the two braces. An empty
// message is four zero bytes.
QByteArray Frame(const QByteArray& message) {
    const quint32 length = quint32(message.size());
    return QByteArray(reinterpret_cast<const char*>(&length), sizeof length) + message;
}

// The host as a browser starts it, with a conversation over its input and output.
class NativeHostRun : public TempHomeTest {
protected:
    // A failed ASSERT leaves only this helper; the calling test goes on and fails in its next
    // exchange.
    void StartHost(const QStringList& args) {
        host.start(QCoreApplication::applicationDirPath() + "/zarvo-native-host", args);
        ASSERT_TRUE(host.waitForStarted());
    }
    void StartForChromium() {
        StartHost({QStringLiteral("chrome-extension://%1/").arg(kChromiumExtensionId)});
    }
    // Sends the bytes and reads the next answer, the event loop turning meanwhile (the
    // host may be handing a download to this process).
    QJsonObject Exchange(const QByteArray& bytes) {
        host.write(bytes);
        QByteArray answer;
        const bool got = QTest::qWaitFor(
            [&] {
                // Output arrives in pieces of any length, so it is gathered until the four length
                // bytes and the whole message are there. If the host ends before that, the wait
                // ends as well and answer stays empty, which is reported below instead of after
                // the full minute.
                pending_ += host.readAllStandardOutput();
                if (pending_.size() < 4) return host.state() == QProcess::NotRunning;
                quint32 length = 0;
                std::memcpy(&length, pending_.constData(), 4);
                if (quint32(pending_.size()) < 4 + length) return host.state() == QProcess::NotRunning;
                answer = pending_.mid(4, length);
                // Bytes behind the first message stay in pending_ for the next call. Two requests
                // sent in one write are thus answered by two calls, the second with nothing to
                // send.
                pending_.remove(0, 4 + length);
                return true;
            },
            60000);
        EXPECT_TRUE(got);
        EXPECT_FALSE(answer.isEmpty()) << "no answer; the host ended: " << host.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(answer).object();
    }
    void TearDown() override {
        // Closing the input is how a browser ends the host. The checks that follow apply to the
        // last run of each test, so a test that makes the host refuse its caller must start one
        // more good run before it returns.
        host.closeWriteChannel();
        // a host whose input ends ends too
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0);
    }

    QProcess host;
    QByteArray pending_;
};

// This process plays the running zarvo.
class NativeHostTest : public NativeHostRun {
protected:
    // CheckInstance must find no other program before the receiver is created; from then on the
    // host's hand-offs reach this process. The callback appends to both lists, so texts and
    // sessions with the same index belong to one download.
    void SetUp() override {
        ASSERT_EQ(instances.CheckInstance("", 1000), TInstanceManager::Start);
        ASSERT_TRUE(instances.CreateReceiver());
        instances.InstanceCallback = [this] {
            texts.append(instances.InstanceText);
            sessions.append(instances.InstanceSession);
        };
    }

    TInstanceManager instances{TInstanceManager::InstanceFolder()};
    QStringList texts;
    QList<TBrowserSession> sessions;
};

TEST_F(NativeHostTest, HelloTellsWhatTheExtensionTakesOver) {
    StartForChromium();
    const QJsonObject hello = Exchange(Frame(R"({"v":1,"id":7,"type":"hello"})"));
    EXPECT_EQ(hello.value("type").toString(), "hello");
    EXPECT_EQ(hello.value("id").toInteger(), 7);
    const QJsonArray extensions = hello.value("extensions").toArray();
    EXPECT_TRUE(extensions.contains("zip"));
    EXPECT_TRUE(extensions.contains("r0*")); // masks keep their wildcard
    EXPECT_FALSE(extensions.contains("html"));
    EXPECT_TRUE(hello.value("mimeTypes").toArray().contains("application/zip"));
    EXPECT_EQ(hello.value("menuCaption").toString(), "Download with Zarvo");
    EXPECT_EQ(hello.value("notice").toArray(),
              (QJsonArray{"URL sent to Zarvo.", "Click 'Back' to go back and keep browsing."}));
}

TEST_F(NativeHostTest, DownloadsAreHandedOverWithTheBrowserSession) {
    StartForChromium();
    // The adjacent literals join into one JSON message.
    const QJsonObject answer = Exchange(Frame(
        R"({"v":1,"id":3,"type":"download","url":"http://127.0.0.1:9/f.zip","finalUrl":"http://127.0.0.1:9/g.zip",)"
        R"("referrer":"http://127.0.0.1:9/page","fileName":"f.zip","mime":"application/zip","size":-1,)"
        R"("cookies":"sid=s3cret; x=1","userAgent":"Browser/1.0","method":"GET"})"));
    // Comparing the whole object also shows that a taken download carries no error or other extra
    // field.
    EXPECT_EQ(answer, (QJsonObject{{"v", 1}, {"id", 3}, {"type", "result"}, {"taken", true}}));
    // The address the browser first asked for is handed over, not finalUrl, which ends in g.zip
    // here.
    ASSERT_EQ(texts, QStringList{"http://127.0.0.1:9/f.zip"});
    EXPECT_EQ(sessions[0].Cookies, "sid=s3cret; x=1");
    EXPECT_EQ(sessions[0].Referrer, "http://127.0.0.1:9/page");
    EXPECT_EQ(sessions[0].UserAgent, "Browser/1.0");
    EXPECT_EQ(sessions[0].FileName, "f.zip");
    // without a session the plain hand-off is used
    EXPECT_EQ(Exchange(Frame(R"({"v":1,"id":4,"type":"download","url":"ftp://127.0.0.1:9/a.gz"})"))
                  .value("taken"),
              true);
    EXPECT_EQ(texts.last(), "ftp://127.0.0.1:9/a.gz");
    EXPECT_TRUE(sessions.last().IsEmpty());
}

TEST_F(NativeHostTest, WhatCannotBeTakenIsAnsweredAndTheHostReadsOn) {
    StartForChromium();
    // One host process answers all the cases in turn, so a refusal that left it out of step with
    // the message borders would break the case after it.
    struct Case {
        const char* name;
        QByteArray message;
        // The id comes back whenever the message is a JSON object, even if it lacks a version. The
        // cut-off first message contains "id":1, but as it cannot be parsed its answer has a null
        // id.
        QJsonValue id;
    } cases[] = {
        {"not JSON", "{\"v\":1,\"id\":1,", QJsonValue::Null},
        {"not an object", "[1,2]", QJsonValue::Null},
        {"no version", R"({"id":2,"type":"hello"})", 2},
        {"unknown type", R"({"v":1,"id":3,"type":"fetch"})", 3},
        {"no url", R"({"v":1,"id":4,"type":"download"})", 4},
        {"url not a text", R"({"v":1,"id":5,"type":"download","url":5})", 5},
        {"cookies not a text", R"({"v":1,"id":6,"type":"download","url":"http://h/a.zip","cookies":[1]})", 6},
        {"POST", R"({"v":1,"id":7,"type":"download","url":"http://h/a.zip","method":"POST"})", 7},
        {"blob", R"({"v":1,"id":8,"type":"download","url":"blob:http://h/1234"})", 8},
        {"data", R"({"v":1,"id":9,"type":"download","url":"data:text/plain,abc"})", 9},
        {"file", R"({"v":1,"id":10,"type":"download","url":"file:///etc/passwd"})", 10},
        {"no host", R"({"v":1,"id":11,"type":"download","url":"http:///a.zip"})", 11},
        {"a line break in a cookie",
         R"({"v":1,"id":12,"type":"download","url":"http://h/a.zip","cookies":"a=1\r\nX-Evil: 1"})", 12},
        {"empty", "", QJsonValue::Null},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject answer = Exchange(Frame(c.message));
        EXPECT_EQ(answer.value("type").toString(), "result");
        // A missing key would read as Undefined, which is not equal to Null, so the host has to
        // send the null id explicitly.
        EXPECT_EQ(answer.value("id"), c.id);
        EXPECT_EQ(answer.value("taken"), false);
        EXPECT_FALSE(answer.value("error").toString().isEmpty());
    }
    // A message over the limit is skipped whole; the next one is read from its start.
    QByteArray huge = R"({"v":1,"id":20,"type":"hello","pad":")" + QByteArray(1024 * 1024, 'x') + "\"}";
    // The padding alone is 1 MiB, so the surrounding JSON takes the message over that size. Both
    // frames go out in one write: the first is refused without an id, and the second can be
    // understood only if exactly the announced number of bytes was skipped.
    const QJsonObject tooLong = Exchange(Frame(huge) + Frame(R"({"v":1,"id":21,"type":"hello"})"));
    EXPECT_EQ(tooLong.value("id"), QJsonValue::Null);
    EXPECT_EQ(tooLong.value("taken"), false);
    // Sends nothing and reads the answer to the second frame of the write above.
    EXPECT_EQ(Exchange({}).value("id").toInteger(), 21);
    EXPECT_TRUE(texts.isEmpty());
}

// Browsers identify the caller in different ways: Chromium passes the extension's origin as first
// argument, Firefox the path of the host manifest and then the extension id.
TEST_F(NativeHostTest, OnlyOurExtensionsAreServed) {
    StartHost({"/home/u/.mozilla/native-messaging-hosts/org.zarvo.native_host.json",
               kGeckoExtensionId});
    EXPECT_EQ(Exchange(Frame(R"({"v":1,"id":1,"type":"hello"})")).value("type").toString(), "hello");
    // The same QProcess is started again below, which works only after the earlier run has ended.
    host.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.state() == QProcess::NotRunning; }, 30000));
    // An unknown origin, an unknown id behind a manifest path, and no arguments at all.
    for (const QStringList& args : {QStringList{"chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh/"},
                                    QStringList{"/x/org.zarvo.native_host.json", "evil@example.org"},
                                    QStringList{}}) {
        host.start(QCoreApplication::applicationDirPath() + "/zarvo-native-host", args);
        ASSERT_TRUE(host.waitForStarted());
        host.write(Frame(R"({"v":1,"id":1,"type":"download","url":"http://127.0.0.1:9/a.zip"})"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(host.exitCode(), 1);
        // A refused caller gets no frame, not even an error message; the exit code is the only
        // sign.
        EXPECT_TRUE(host.readAllStandardOutput().isEmpty());
    }
    EXPECT_TRUE(texts.isEmpty());
    // TearDown expects a clean end: one more allowed run
    StartForChromium();
}

// From the browser's message to the file on disk, through the real host and the real zarvo.
TEST_F(NativeHostRun, AHandedOverDownloadIsSavedUnderTheBrowsersName) {
    const QByteArray payload = RandomBytes(200'000, 11);
    NginxServer nginx;
    // the address says nothing of the name: the server's Content-Disposition told the browser
    nginx.AddFile("download", payload);
    ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    // The settings must be stored before zarvo starts and reads them. Nobody could answer a save
    // dialog in this run.
    WriteBool("Options", "ShowSaveDialog", false);
    WriteBool("Options", "SearchMirrors", false);
    WriteInteger("Options", "RetryTimes", 0);
    // A real zarvo takes the place of the receiver here, so the test uses the fixture that does
    // not register this process as the running program.
    QProcess zarvo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the program run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    zarvo.setProcessEnvironment(env);
    zarvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zarvo.start(QCoreApplication::applicationDirPath() + "/zarvo", QStringList{});
    ASSERT_TRUE(zarvo.waitForStarted());
    // Once the socket exists a zarvo is there to take the hand-off, so the host is not started
    // earlier.
    const QString socket = TInstanceManager::InstanceFolder() + "/Download Manager";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 30000));

    StartForChromium();
    // fileName is a full path in another folder. Just its last part, report.zip, may be used, and
    // the file must go to zarvo's own download folder.
    const QJsonObject request{{"v", 1},
                              {"id", 1},
                              {"type", "download"},
                              {"url", nginx.HttpUrl("/download?id=7")},
                              {"fileName", "/home/u/Downloads/report.zip"},
                              {"userAgent", "Browser/1.0"}};
    EXPECT_EQ(Exchange(Frame(QJsonDocument(request).toJson(QJsonDocument::Compact))).value("taken"), true);
    const QString saved = home.DownloadDir() + "/report.zip";
    // A taken answer tells that the address was handed over, not that the download is finished, so
    // the file is polled. The size is compared first, which avoids reading a partial file in each
    // round.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo(saved).size() == payload.size() && ReadTestFile(saved) == payload; }, 30000));
    // Nothing else may be left in the folder, such as a second copy named after the address.
    EXPECT_EQ(QDir(home.DownloadDir()).entryList(QDir::Files), QStringList{"report.zip"});

    ::kill(pid_t(zarvo.processId()), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return zarvo.state() == QProcess::NotRunning; }, 30000));
    // If the signal did not end it, zarvo is killed so that it does not outlive the test.
    if (zarvo.state() != QProcess::NotRunning) {
        zarvo.kill();
        zarvo.waitForFinished();
    }
}

} // namespace

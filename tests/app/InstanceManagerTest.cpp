#include "app/InstanceManager.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// This process plays the running program; real zarvo processes are the later starts.
class InstanceManagerTest : public TempHomeTest {
protected:
    void SetUp() override {
        folder = TInstanceManager::InstanceFolder();
        ASSERT_EQ(folder, home.RuntimeDir() + "/zarvo");
    }
    // Makes this process the receiver.
    void Receive(TInstanceManager& m) {
        ASSERT_EQ(m.CheckInstance("", 1000), TInstanceManager::Start);
        ASSERT_TRUE(m.CreateReceiver());
        m.InstanceCallback = [this, &m] { received.append(m.InstanceText); };
    }
    static QString Program() { return QCoreApplication::applicationDirPath() + "/zarvo"; }
    static QProcessEnvironment Env() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
    // A later start: runs until it ends, the event loop turning meanwhile.
    static int Start(const QStringList& args, QByteArray* err = nullptr, QByteArray* out = nullptr) {
        QProcess p;
        p.setProcessEnvironment(Env());
        p.start(Program(), args);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
        if (err) *err = p.readAllStandardError();
        if (out) *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    static int Mode(const QString& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_uid, ::getuid());
        return int(st.st_mode & 07777);
    }
    // Sends raw bytes as a client of the socket; the reply byte, or -1 when none came.
    int SendRaw(TInstanceManager& m, const QByteArray& bytes) {
        QLocalSocket s;
        s.connectToServer(m.SocketPath());
        EXPECT_TRUE(s.waitForConnected(2000));
        s.write(bytes);
        s.flush();
        int reply = -1;
        (void)QTest::qWaitFor(
            [&] {
                if (s.bytesAvailable() > 0) {
                    reply = static_cast<unsigned char>(s.read(1).at(0));
                    return true;
                }
                return s.state() == QLocalSocket::UnconnectedState;
            },
            10000);
        return reply;
    }

    QString folder;
    QStringList received;
};

TEST_F(InstanceManagerTest, LaterStartsHandTheirFirstArgumentOverAndEnd) {
    TInstanceManager m(folder);
    Receive(m);
    // The running program decides what a text means; every text arrives as it was given.
    const QStringList args[] = {{"http://127.0.0.1:9/a.zip", "ignored-second"},
                                {""},
                                {},
                                {"/uninstall"},
                                {"gopher://host/file"},
                                {QString::fromUtf8("http://host/\xc3\xa9t\xc3\xa9.zip")}};
    for (const QStringList& a : args) {
        received.clear();
        EXPECT_EQ(Start(a), 0) << a.join(' ').toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
        EXPECT_EQ(received, QStringList{a.isEmpty() ? QString() : a.first()});
    }
}

TEST_F(InstanceManagerTest, VersionAndHelpAreAnsweredWithoutTheRunningProgram) {
    const struct {
        QString arg;
        QByteArray says;
    } cases[] = {{"--version", "zarvo " ZARVO_VERSION "\n"}, {"--help", "Usage: zarvo"}};
    // With no program running, neither starts one: the process ends and has not even
    // taken the single-instance lock.
    TInstanceManager m(folder);
    for (const auto& c : cases) {
        QByteArray out;
        EXPECT_EQ(Start({c.arg}, nullptr, &out), 0) << c.arg.toStdString();
        EXPECT_TRUE(out.startsWith(c.says)) << out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m.LockPath())) << c.arg.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m.SocketPath())) << c.arg.toStdString();
    }
    // With one running, nothing is handed to it: the next address is the first it gets.
    Receive(m);
    for (const auto& c : cases) {
        QByteArray out;
        EXPECT_EQ(Start({c.arg}, nullptr, &out), 0) << c.arg.toStdString();
        EXPECT_TRUE(out.startsWith(c.says)) << out.toStdString();
    }
    EXPECT_EQ(Start({"http://127.0.0.1:9/after.zip"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QStringList{"http://127.0.0.1:9/after.zip"});
}

TEST_F(InstanceManagerTest, SocketAndFolderAreTheUsersOnly) {
    TInstanceManager m(folder);
    Receive(m);
    EXPECT_EQ(Mode(folder), 0700);
    EXPECT_EQ(Mode(m.SocketPath()) & 0777, 0600);
    EXPECT_EQ(Mode(m.LockPath()), 0600);

    // A folder that others could enter is closed again before it is used.
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    EXPECT_EQ(TInstanceManager::InstanceFolder(), folder);
    EXPECT_EQ(Mode(folder), 0700);

    if (::getuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    // Another user cannot reach the socket.
    const QByteArray path = QFile::encodeName(m.SocketPath());
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::_exit(rc == 0 ? 1 : (errno == EACCES ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: connected, 2: other error, 3: setuid failed";
}

TEST_F(InstanceManagerTest, BadMessagesAreDroppedAndTheReceiverGoesOn) {
    TInstanceManager m(folder);
    Receive(m);
    // Not text: answered, never passed on.
    EXPECT_EQ(SendRaw(m, QByteArray("http://host/\xff\xfe.zip") + '\0'), 1);
    // Too long: the connection is dropped without an answer.
    EXPECT_EQ(SendRaw(m, QByteArray(TInstanceManager::MaxMessage + 100, 'a')), -1);
    EXPECT_EQ(SendRaw(m, QByteArray(TInstanceManager::MaxMessage + 1, 'a') + '\0'), -1);
    // Too long for a later start to send at all.
    QByteArray err;
    EXPECT_EQ(Start({QString(TInstanceManager::MaxMessage + 1, 'x')}, &err), 2);
    EXPECT_TRUE(err.contains("longer than")) << err.toStdString();

    // A sender that dies half-way through its message.
    QProcess dying;
    dying.start("/usr/bin/python3",
                {"-c",
                 "import socket,os,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]);"
                 " s.sendall(b'http://host/half'); os.kill(os.getpid(), 9)",
                 m.SocketPath()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dying.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(dying.exitStatus(), QProcess::CrashExit);
    QTest::qWait(200);
    EXPECT_TRUE(received.isEmpty()) << received.join('|').toStdString();

    // Still listening.
    EXPECT_EQ(Start({"http://host/after.zip"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QStringList{"http://host/after.zip"});
}

TEST_F(InstanceManagerTest, ASocketLeftByAKilledProgramIsReplaced) {
    QProcess first;
    first.setProcessEnvironment(Env());
    first.start(Program(), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socket = folder + "/Download Manager";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 30000));
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_TRUE(QFileInfo::exists(socket)); // left behind

    TInstanceManager m(folder);
    Receive(m);
    EXPECT_EQ(Start({"ftp://host/file.bin"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QStringList{"ftp://host/file.bin"});
}

TEST_F(InstanceManagerTest, AStartGivesUpWhenTheLockStaysTaken) {
    TInstanceManager m(folder);
    Receive(m);
    // Another start holds the lock longer than a start waits for it.
    const int fd = ::open(QFile::encodeName(m.LockPath()).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(Start({"http://host/waited.zip"}), 0);
    ::close(fd);
    QTest::qWait(100);
    EXPECT_TRUE(received.isEmpty()) << "nothing is sent without the lock";
}

} // namespace

namespace {

TEST_F(InstanceManagerTest, ABrowserSessionComesInItsOwnForm) {
    TInstanceManager m(folder);
    Receive(m);
    QList<TBrowserSession> sessions;
    m.InstanceCallback = [&] {
        received.append(m.InstanceText);
        sessions.append(m.InstanceSession);
    };
    const auto session = [](const QByteArray& json) { return '\0' + json + '\0'; };
    EXPECT_EQ(SendRaw(m, session(R"({"v":1,"url":"http://h/a.zip","cookies":"sid=1; b=2",)"
                                 R"("referrer":"http://h/","userAgent":"UA/1","fileName":"a.zip"})")),
              1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QStringList{"http://h/a.zip"});
    EXPECT_EQ(sessions[0].Cookies, "sid=1; b=2");
    EXPECT_EQ(sessions[0].Referrer, "http://h/");
    EXPECT_EQ(sessions[0].UserAgent, "UA/1");
    EXPECT_EQ(sessions[0].FileName, "a.zip");
    // the session is not kept once it was handed on
    EXPECT_TRUE(m.InstanceSession.IsEmpty());

    // Sessions that cannot be used are refused (answered 0) and never passed on.
    const QByteArray refused[] = {
        session("{\"v\":1,"),                                  // not JSON
        session(R"({"v":2,"url":"http://h/a.zip"})"),           // another version
        session(R"({"v":1})"),                                  // no address
        session(R"({"v":1,"url":"http://h/a.zip","cookies":"a=1\r\nX: y"})"), // a line break
    };
    received.clear();
    for (const QByteArray& message : refused)
        EXPECT_EQ(SendRaw(m, message), 0) << message.toStdString();
    // A lone NUL is still the empty argument of a plain start.
    EXPECT_EQ(SendRaw(m, QByteArray(1, '\0')), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QStringList{QString()});
    EXPECT_TRUE(sessions.last().IsEmpty() || sessions.size() == 1);
}

} // namespace

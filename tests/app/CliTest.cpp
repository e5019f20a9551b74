#include "support/NginxServer.h"
#include "support/PartRunner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <csignal>

namespace {

// Runs zarvo-cli as the user would, with this test's home folders.
class CliTest : public TempHomeTest {
protected:
    void SetUp() override {
        nginx.AddFile("a.bin", fileA);
        nginx.AddFile("b.bin", fileB);
        nginx.AddFile("slow/b.bin", fileB);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    }
    static QString Program() { return QCoreApplication::applicationDirPath() + "/zarvo-cli"; }
    QString Out() const { return home.Path() + "/out"; }

    struct Result {
        int code = -1;
        QString out, err;
    };
    // The event loop turns meanwhile, so servers of this process keep answering.
    static Result Run(const QStringList& args) {
        QProcess p;
        p.start(Program(), args);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    // Bytes in the part files of the partial downloads folder.
    qint64 PartBytes() const {
        qint64 sum = 0;
        QDirIterator it(home.ProgramDir() + "/Partial Downloads", QDir::Files);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            if (f.suffix() != "dat" && !f.fileName().startsWith('.')) sum += f.size();
        }
        return sum;
    }
    // Starts a slow download and stops it once some bytes are on disk.
    void StartAndStop(int signal) {
        QProcess p;
        p.start(Program(), {"-q", "-d", Out(), "-s", "4", nginx.HttpUrl("/slow/b.bin")});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return PartBytes() > 100'000; }, 30000));
        // a second process on the same folder is refused meanwhile
        const Result second = Run({"-q", nginx.HttpUrl("/a.bin")});
        EXPECT_EQ(second.code, 1);
        EXPECT_TRUE(second.err.contains("another Zarvo process")) << second.err.toStdString();
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        if (signal == SIGINT) {
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 130);
        }
        EXPECT_LT(PartBytes(), fileB.size());
    }

    const QByteArray fileA = RandomBytes(700'000, 21);
    const QByteArray fileB = RandomBytes(1'500'000, 22);
    NginxServer nginx{{{"/slow/", "150k"}}};
};

TEST_F(CliTest, DownloadsEveryAddressAndExitsZero) {
    const Result r = Run({"-d", Out(), "-s", "4", "-j", "1", nginx.HttpUrl("/a.bin"),
                         nginx.HttpUrl("/b.bin"), nginx.HttpUrl("/a.bin")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(ReadTestFile(Out() + "/a.bin"), fileA);
    EXPECT_EQ(ReadTestFile(Out() + "/b.bin"), fileB);
    EXPECT_EQ(ReadTestFile(Out() + "/a(1).bin"), fileA); // the same name twice: never overwritten
    EXPECT_TRUE(r.out.contains("3 of 3 downloads done")) << r.out.toStdString();

    const Result list = Run({"--list"});
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out.count("Done"), 3) << list.out.toStdString();
}

TEST_F(CliTest, WithoutAFolderTheFileGoesWhereTheProgramPutsIt) {
    const Result r = Run({"-q", nginx.HttpUrl("/a.bin")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/a.bin"), fileA);
}

TEST_F(CliTest, UsageErrorsExitTwo) {
    const QStringList cases[] = {
        {},
        {"--split", "0", "http://h/x"},
        {"--max"},
        {"--option", "NoSuchKey=1", "http://h/x"},
        {"--option", "SplitParts=many", "http://h/x"},
        {"--option", "DateFolders=perhaps", "http://h/x"},
        {"--bogus"},
    };
    for (const QStringList& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Usage:")) << args.join(' ').toStdString();
    }
}

TEST_F(CliTest, FailuresExitOneAndNameTheFileAndItsStatus) {
    const Result r = Run({"-q", "-d", Out(), "--option", "RetryTimes=0", nginx.HttpUrl("/missing.bin"),
                         "javascript:alert(1)", "not an address", nginx.HttpUrl("/a.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(Out() + "/missing.bin: File not found")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("not an http, https or ftp address: javascript:alert(1)"));
    EXPECT_EQ(ReadTestFile(Out() + "/a.bin"), fileA); // the good one still arrives
}

TEST_F(CliTest, AFailingDownloadIsRetriedBeforeItCounts) {
    ScriptedHttpServer server;
    server.Serve("/gone.bin", {ScriptedHttpServer::Response(404, "Not Found")});
    const Result r = Run({"-q", "-d", Out(), "--option", "RetryTimes=2", "--option",
                         "RetryDelay=1", server.Url("/gone.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(server.Requests().size(), 3); // the first try and two retries
    EXPECT_TRUE(r.err.contains("gone.bin: File not found")) << r.err.toStdString();
}

TEST_F(CliTest, HostileNamesStayInTheChosenFolder) {
    const Result r = Run({"-q", "-d", Out(), "--option", "RetryTimes=0",
                         nginx.HttpUrl("/..%2F..%2Fa.bin"), nginx.HttpUrl("/x/..\\..\\a.bin")});
    EXPECT_EQ(r.code, 1); // the server has neither
    for (const QString& entry : QDir(home.Path()).entryList(QDir::Files))
        ADD_FAILURE() << "written outside the folder: " << entry.toStdString();
}

TEST_F(CliTest, InterruptedRunsPauseAndResumeFromTheirParts) {
    StartAndStop(SIGINT);
    const Result list = Run({"--list"});
    EXPECT_TRUE(list.out.contains("Paused")) << list.out.toStdString();
    const Result resumed = Run({"-q", "--resume"});
    EXPECT_EQ(resumed.code, 0) << resumed.err.toStdString();
    EXPECT_EQ(ReadTestFile(Out() + "/b.bin"), fileB);
}

TEST_F(CliTest, AKilledRunResumesFromItsParts) {
    StartAndStop(SIGKILL);
    const Result resumed = Run({"-q", "--resume"});
    EXPECT_EQ(resumed.code, 0) << resumed.err.toStdString();
    EXPECT_EQ(ReadTestFile(Out() + "/b.bin"), fileB);
}

} // namespace

/*
 * Starts the built zarvo-cli as a child process against local servers and checks its exit code,
 * its two output streams and the files it leaves. Exit codes are 0 when everything asked for was
 * done, 1 when an address failed or the run was refused, 2 for a wrong command line and 130 after
 * an interrupt. Plain downloads come from nginx, while stalls, silence, error replies and odd
 * paths come from scripted servers that live in the test process. The resume tests stop a stalled
 * download, swap the bytes on the server and then compare the result with a mix of old and new
 * bytes.
 */
#include "support/NginxServer.h"
#include "support/PartRunner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QRandomGenerator>

#include <csignal>

namespace {

// Runs zarvo-cli as the user would, with this test's home folders.
class CliTest : public TempHomeTest {
protected:
    // Both files are in place before the server starts. A failed ASSERT here also skips the test
    // body, so no test runs without its server.
    void SetUp() override {
        nginx.AddFile("a.bin", fileA);
        nginx.AddFile("b.bin", fileB);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    }
    // The program is looked for beside the test executable, so both have to be built into the same
    // folder.
    static QString Program() { return QCoreApplication::applicationDirPath() + "/zarvo-cli"; }
    // The fixture does not make this folder; the program has to create it when it delivers a file.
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
        // A child ended by a signal has no exit code of its own and gives -1, a value no test here
        // expects, so a crash cannot pass for a result.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    // The part files of the partial downloads folder by their first byte.
    QMap<qint64, QByteArray> Parts() const {
        // Keyed by offset, so the map is in file order. Two downloads would both have a part at 0
        // and one would replace the other, so this serves tests with a single download on disk.
        QMap<qint64, QByteArray> parts;
        QDirIterator it(home.ProgramDir() + "/Partial Downloads", QDir::Files);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            bool number = false;
            const qint64 start = f.suffix().toLongLong(&number);
            // The suffix is the part's start: a file named ABCD1234.375000 gets the key 375000.
            // Records end in .dat, which is no number, and names with a leading dot are left out
            // even when they end in one.
            if (number && !f.fileName().startsWith('.'))
                parts.insert(start, ReadTestFile(f.filePath()));
        }
        return parts;
    }
    qint64 PartBytes() const {
        qint64 sum = 0;
        for (const QByteArray& part : Parts())
            sum += part.size();
        return sum;
    }
    // Serves fileB from the stalling server, each reply stopping kStall bytes into its body.
    void ServeStalling() {
        // The handler reads served and stall anew for each request, so StartAndStop can change
        // both later without registering the path again.
        stalling.ServeBy("/b.bin", [this](const ScriptedHttpServer::Request& request) {
            const QByteArray bytes = ScriptedHttpServer::FileResponse(served, request);
            // The stop position counts the header too: if the blank line is found at index 196,
            // the reply stops after 196 + 4 + 150,000 = 150,200 bytes. With stall off, -1 sets no
            // stop.
            return ScriptedHttpServer::Reply{bytes, true,
                                             stall ? bytes.indexOf("\r\n\r\n") + 4 + kStall : -1};
        });
    }
    // Starts a split download and stops it while every part is stalled with some bytes on
    // disk. Then the server holds other bytes, so that a resume and a fresh start give
    // different files: the result is what the parts held, completed from the new bytes.
    QByteArray StartAndStop(int signal) {
        ServeStalling();
        QProcess p;
        p.start(Program(), {"-q", "-d", Out(), "-s", "4", stalling.Url("/b.bin")});
        EXPECT_TRUE(p.waitForStarted());
        // every part has bytes on disk and waits for more
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // One snapshot for both checks: begin and end have to come from the same map, and
                // the folder changes between two calls.
                const auto parts = Parts();
                return parts.size() == 4 &&
                       std::all_of(parts.begin(), parts.end(),
                                   [](const QByteArray& b) { return !b.isEmpty(); });
            },
            30000));
        // a second process on the same folder is refused meanwhile
        const Result second = Run({"-q", nginx.HttpUrl("/a.bin")});
        // The first process is still running here because its parts are stalled, so the refusal is
        // met while the folder is really in use.
        EXPECT_EQ(second.code, 1);
        EXPECT_TRUE(second.err.contains("another Zarvo process")) << second.err.toStdString();
        ::kill(pid_t(p.processId()), signal);
        EXPECT_TRUE(p.waitForFinished(30000));
        // SIGKILL leaves no exit code to check. 130 is the shell convention of 128 plus the signal
        // number, and SIGINT is 2.
        if (signal == SIGINT) {
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 130);
        }
        // The file appears under its final name only once it is complete, so a stopped download
        // leaves nothing there.
        EXPECT_FALSE(QFile::exists(Out() + "/b.bin"));
        // Read after the process has ended, so nothing can be added to the parts between this
        // snapshot and the resume.
        const QMap<qint64, QByteArray> kept = Parts();
        EXPECT_EQ(kept.size(), 4);
        EXPECT_GT(PartBytes(), 0);
        EXPECT_LE(PartBytes(), 4 * kStall);

        served = fileB;
        // An inverted byte never equals the original, so every byte of the result shows whether it
        // was kept from the first run or fetched by the second.
        for (char& c : served)
            c = char(~c);
        stall = false;
        // Starts as the new file and gets the kept bytes laid over it. A part at 375,000 holding
        // 150,000 bytes puts old bytes at 375,000 to 524,999; from 525,000 to the next part the
        // new ones stay. Fetching a kept byte again, or skipping one, makes the result differ.
        QByteArray expected = served;
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            // What was kept has to be the old file's bytes at exactly the offset in the part's
            // name.
            EXPECT_EQ(it.value(), fileB.mid(it.key(), it.value().size())) << it.key();
            // Replaces as many bytes as it inserts, so the length stays the same and the offsets
            // of later parts still hold.
            expected.replace(it.key(), it.value().size(), it.value());
        }
        return expected;
    }

    const QByteArray fileA = RandomBytes(700'000, 21);
    const QByteArray fileB = RandomBytes(1'500'000, 22);
    // Less than a quarter of fileB (375,000 bytes), so of four equal parts none is complete when
    // the process is stopped.
    static constexpr qsizetype kStall = 150'000;
    ScriptedHttpServer stalling;
    // Initialised from fileB, so it has to be declared after it.
    QByteArray served = fileB;
    bool stall = true;
    NginxServer nginx;
};

TEST_F(CliTest, DownloadsEveryAddressAndExitsZero) {
    const Result r = Run({"-d", Out(), "-s", "4", "-j", "1", nginx.HttpUrl("/a.bin"),
                          nginx.HttpUrl("/b.bin"), nginx.HttpUrl("/a.bin")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(ReadTestFile(Out() + "/a.bin"), fileA);
    EXPECT_EQ(ReadTestFile(Out() + "/b.bin"), fileB);
    EXPECT_EQ(ReadTestFile(Out() + "/a(1).bin"), fileA); // the same name twice: never overwritten
    EXPECT_TRUE(r.out.contains("3 of 3 downloads done")) << r.out.toStdString();

    // A new process, so the three downloads it lists come from what the first run stored on disk.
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
    const QString address = nginx.HttpUrl("/a.bin"); // never fetched
    // Where an address is given it is a good one, so only the option beside it can be the reason
    // for the refusal.
    const QStringList cases[] = {
        {},
        {"--split", "0", address},
        {"--max"},
        {"--limit", "0", address},
        {"--limit", "fast", address},
        {"--option", "NoSuchKey=1", address},
        {"--option", "SplitParts=many", address},
        {"--option", "DateFolders=perhaps", address},
        {"--bogus"},
    };
    for (const QStringList& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Usage:")) << args.join(' ').toStdString();
    }
}

TEST_F(CliTest, VersionHelpAndRefusedSettingsSayWhatTheyAre) {
    const QString address = nginx.HttpUrl("/a.bin"); // never fetched
    // Bundled letters are read one by one: in -qz the q is accepted and the z refused, and in -qs0
    // the 0 is the value of s. The message then names the long form, --split.
    const struct {
        QStringList args;
        int code;
        QString out, err; // texts the output has to contain
    } cases[] = {
        {{"--version"}, 0, "zarvo-cli " ZARVO_VERSION "\n", ""},
        {{"-h"}, 0, "Usage:", ""},
        {{"--help", address}, 0, "Usage:", ""},
        // the key is named, however the value is wrong
        {{"--option", "NoSuchKey=1", address}, 2, "", "\"NoSuchKey\""},
        {{"--option=SplitParts=many", address}, 2, "", "SplitParts takes a whole number"},
        {{"--option", "DateFolders=perhaps", address}, 2, "", "DateFolders takes true or false"},
        {{"--option", "StartTime=12:00", address}, 2, "", "\"StartTime\""},
        {{"--option", "=1", address}, 2, "", "KEY=VALUE"},
        {{"-qz", address}, 2, "", "unknown option -z"},
        {{"--bogus"}, 2, "", "unknown option --bogus"},
        {{"-q", "-s"}, 2, "", "option -s needs a value"},
        {{"-qs0", address}, 2, "", "--split needs a number of at least 1, not \"0\""},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        const std::string what = c.args.join(' ').toStdString() + "\n" + r.err.toStdString();
        EXPECT_EQ(r.code, c.code) << what;
        EXPECT_TRUE(r.out.contains(c.out)) << what << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << what;
    }
    EXPECT_FALSE(QFile::exists(Out()));
}

TEST_F(CliTest, BundledShortOptionsAndAnAddressAfterTheDoubleDash) {
    // -q, -d DIR and -s 4 in two words; "-j1" with its value joined
    const Result r = Run({"-qd", Out(), "-s4", "-j1", nginx.HttpUrl("/a.bin")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(ReadTestFile(Out() + "/a.bin"), fileA);
    // The q inside the bundle took effect: even a successful run prints nothing to standard
    // output.
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();

    // after "--" a word that starts with "-" is an address, not an option
    const Result dashed = Run({"-q", "-d", Out(), "--", "-q"});
    // Exit code 1, not 2: the command line is well formed, and an address that cannot be used
    // counts as a failed download.
    EXPECT_EQ(dashed.code, 1) << dashed.err.toStdString();
    EXPECT_TRUE(dashed.err.contains("not an http, https or ftp address: -q")) << dashed.err.toStdString();
}

TEST_F(CliTest, FailuresExitOneAndNameTheFileAndItsStatus) {
    const Result r =
        Run({"-q", "-d", Out(), "--option", "RetryTimes=0", nginx.HttpUrl("/missing.bin"),
             "javascript:alert(1)", "not an address", nginx.HttpUrl("/a.bin")});
    // One failure is enough for 1, although another download of the same run succeeded.
    EXPECT_EQ(r.code, 1);
    // A failed download is named by the path it would have been saved to; a refused address has no
    // such path and is quoted as it was given.
    EXPECT_TRUE(r.err.contains(Out() + "/missing.bin: File not found")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("not an http, https or ftp address: javascript:alert(1)"));
    EXPECT_EQ(ReadTestFile(Out() + "/a.bin"), fileA); // the good one still arrives
}

TEST_F(CliTest, ABatchWithBadAddressesDeliversTheRestAndNamesEachFailure) {
    // Missing files, a port where nobody listens, and a server that takes the connection
    // and never answers, among good addresses: the good ones all arrive, each failure is
    // named with its own status, and the silent one ends by its time-out.
    QStringList args{"-q", "-j", "4", "-d", Out(), "--option", "RetryTimes=0",
                     "--option", "TimeOutTime=1500", "--option", "MirrorTimeOutTime=1500"};
    ScriptedHttpServer silent;
    silent.Serve("/silent.bin", {QByteArray(), false, 0}); // nothing is ever sent
    // Listening without a port number makes the system pick a free one. Closing the socket again
    // leaves a port that refuses connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = "http://127.0.0.1:" + QString::number(closed.serverPort()) + "/refused.bin";
    closed.close();
    QMap<QString, QByteArray> good;
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("good%1.bin").arg(i);
        good[name] = RandomBytes(40'000 + 1000 * i, 300 + quint32(i));
        nginx.AddFile(name, good[name]);
    }
    const struct {
        QString address, failure;
    } bad[] = {
        {silent.Url("/silent.bin"), Out() + "/silent.bin: Timeout"},
        {nginx.HttpUrl("/missing1.bin"), Out() + "/missing1.bin: File not found"},
        {refused, Out() + "/refused.bin: Couldn't connect to host"},
        {nginx.HttpUrl("/missing2.bin"), Out() + "/missing2.bin: File not found"},
    };
    int next = 0;
    for (const QString& name : good.keys()) {
        args.append(nginx.HttpUrl("/" + name));
        // The options fill 11 places, so the first good address makes 12 and a bad one follows as
        // the 13th. The next two make 14 and 15, and another bad one follows. The four bad ones
        // thus stand after the first, third, fifth and seventh good address; the loop below adds
        // those left over if the counts change.
        if (next < int(std::size(bad)) && args.size() % 3 == 0) args.append(bad[next++].address);
    }
    while (next < int(std::size(bad))) args.append(bad[next++].address);

    const Result r = Run(args);
    EXPECT_EQ(r.code, 1);
    for (auto it = good.begin(); it != good.end(); ++it)
        EXPECT_EQ(ReadTestFile(Out() + "/" + it.key()), it.value()) << it.key().toStdString();
    for (const auto& b : bad)
        EXPECT_TRUE(r.err.contains(b.failure)) << b.failure.toStdString() << "\n" << r.err.toStdString();
    // Exactly one message per bad address: a good download that complained, or a failure reported
    // twice, would change the count.
    EXPECT_EQ(r.err.count("zarvo-cli: "), int(std::size(bad))) << r.err.toStdString();
    // Shows that the time-out came from waiting for an answer, not from a request that was never
    // sent.
    EXPECT_FALSE(silent.Requests().isEmpty()) << "the silent server was never asked";
}

TEST_F(CliTest, AFailingDownloadIsRetriedBeforeItCounts) {
    ScriptedHttpServer server;
    server.Serve("/gone.bin", {ScriptedHttpServer::Response(404, "Not Found")});
    const Result r = Run({"-q", "-d", Out(), "--option", "RetryTimes=2", "--option", "RetryDelay=1",
                          server.Url("/gone.bin")});
    EXPECT_EQ(r.code, 1);
    // Counted at the server, so an additional request, such as one for the size alone, would show
    // up here too.
    EXPECT_EQ(server.Requests().size(), 3); // the first try and two retries
    EXPECT_TRUE(r.err.contains("gone.bin: File not found")) << r.err.toStdString();
}

TEST_F(CliTest, HostileNamesStayInTheChosenFolder) {
    // every address is served, so a name that escaped would be written
    const QString stem = "hostile" + QString::number(QRandomGenerator::global()->generate());
    const QString name = stem + ".bin";
    const QByteArray body = "served body";
    ScriptedHttpServer server;
    server.ServeBy({}, [&](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Reply{ScriptedHttpServer::Response(200, "OK", {}, body)};
    });
    // An encoded slash is not decoded and stays as plain text in one file name. Backslashes
    // separate folders, so only the last piece is kept; the third address therefore ends at the
    // same name as the second and gets a number.
    const struct {
        QString path, local;
    } cases[] = {
        {"/..%2F..%2F" + name, "..%2F..%2F" + name},
        {"/x/..\\..\\" + name, name},
        {"/c:..\\..\\" + name, stem + "(1).bin"}, // the list holds the one before
    };
    QStringList args = {"-q", "-d", Out(), "--option", "RetryTimes=0", "-j", "1"};
    for (const auto& c : cases)
        args.append(server.Url(c.path));
    const Result r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    for (const auto& c : cases)
        EXPECT_EQ(ReadTestFile(Out() + "/" + c.local), body) << c.local;
    // Hidden files count too, so a temporary file left beside the three results fails the test.
    EXPECT_EQ(QDir(Out()).entryList(QDir::Files | QDir::Hidden).size(), std::size(cases))
        << QDir(Out()).entryList(QDir::Files | QDir::Hidden).join(" | ");
    // nothing anywhere else in the home, nor in any folder above the chosen one
    QDirIterator inHome(home.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (inHome.hasNext()) {
        const QFileInfo f(inHome.next());
        // Looks for the name inside the file name, because an escaped file could still carry a
        // prefix such as ..%2F.
        if (f.fileName().contains(name) && f.absolutePath() != QDir(Out()).absolutePath())
            ADD_FAILURE() << "written outside the folder: " << f.filePath();
    }
    // cdUp runs before the first pass, so the search starts at the parent of the chosen folder,
    // which may hold the expected files. Each folder is listed without its subfolders.
    for (QDir above(Out()); above.cdUp();) {
        for (const QFileInfo& f :
             above.entryInfoList({"*" + name + "*"}, QDir::Files | QDir::Hidden)) {
            ADD_FAILURE() << "written outside the folder: " << f.filePath();
            // These folders can lie outside the temporary home, where nothing else would clear the
            // file away.
            QFile::remove(f.filePath());
        }
        // Tested after the listing, so the root folder itself is searched as well.
        if (above.isRoot()) break;
    }
}

TEST_F(CliTest, AServerThatAsksForALoginFailsWithCouldntLogin) {
    ScriptedHttpServer server;
    server.Serve("/secret.bin",
                 {ScriptedHttpServer::Response(401, "Unauthorized",
                                               {"WWW-Authenticate: Basic realm=\"Members\""})});
    const Result r =
        Run({"-q", "-d", Out(), "--option", "RetryTimes=0", server.Url("/secret.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(Out() + "/secret.bin: Couldn't login")) << r.err.toStdString();
    // The body of the refusal must not be saved as if it were the file.
    EXPECT_FALSE(QFile::exists(Out() + "/secret.bin"));
}

TEST_F(CliTest, InterruptedRunsPauseAndResumeFromTheirParts) {
    const QByteArray expected = StartAndStop(SIGINT);
    const Result list = Run({"--list"});
    EXPECT_TRUE(list.out.contains("Paused")) << list.out.toStdString();
    // Neither address nor folder is given: both come from the record the interrupted run stored.
    const Result resumed = Run({"-q", "--resume"});
    EXPECT_EQ(resumed.code, 0) << resumed.err.toStdString();
    EXPECT_EQ(ReadTestFile(Out() + "/b.bin"), expected);
}

// SIGKILL gives the program no chance to store anything at its end, so the resume has to work from
// what was on disk at that moment. No paused status is expected here.
TEST_F(CliTest, AKilledRunResumesFromItsParts) {
    const QByteArray expected = StartAndStop(SIGKILL);
    const Result resumed = Run({"-q", "--resume"});
    EXPECT_EQ(resumed.code, 0) << resumed.err.toStdString();
    EXPECT_EQ(ReadTestFile(Out() + "/b.bin"), expected);
}

} // namespace

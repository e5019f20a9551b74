// The catcher library as the programs that load it at run time see it.
#include "HandOff.h"
#include "app/InstanceManager.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

QString BuildFolder() { return QCoreApplication::applicationDirPath(); }
QString Library() { return BuildFolder() + "/libZVIEInt.so"; }

class CatcherTest : public TempHomeTest {
protected:
    // This process plays the running zarvo.
    void Receive() {
        ASSERT_EQ(instances.CheckInstance("", 1000), TInstanceManager::Start);
        ASSERT_TRUE(instances.CreateReceiver());
        instances.InstanceCallback = [this] {
            texts.append(instances.InstanceText);
            referrers.append(instances.InstanceSession.Referrer);
        };
    }
    // Runs the probe (exit 1 taken, 0 not taken, 2 missing), the event loop turning meanwhile.
    static int Probe(const QString& library, const QStringList& args) {
        QProcess p;
        p.start(BuildFolder() + "/catcher_probe", QStringList{library} + args);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
        return p.exitCode();
    }
    // The library alone in a folder: no zarvo beside it to start.
    QString LonelyLibrary() {
        const QString folder = home.Path() + "/lonely";
        QDir().mkpath(folder);
        QFile::copy(Library(), folder + "/libZVIEInt.so");
        return folder + "/libZVIEInt.so";
    }
    // The library with a stand-in zarvo beside it that never listens: it writes its
    // arguments ("[a]" a line) and where its output goes to Started(), then ends.
    QString LibraryWithStandIn() {
        const QString folder = home.Path() + "/installed";
        QDir().mkpath(folder);
        QFile::copy(Library(), folder + "/libZVIEInt.so");
        const QByteArray out = Started().toUtf8();
        WriteTestFile(folder + "/zarvo",
                      "#!/bin/sh\noutput=$(readlink /proc/$$/fd/1)\n"
                      "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out + ".new'\n"
                      "printf '%s\\n' \"$output\" >> '" + out + ".new'\n"
                      "mv '" + out + ".new' '" + out + "'\n");
        QFile(folder + "/zarvo").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder + "/libZVIEInt.so";
    }
    QString Started() const { return home.Path() + "/started.txt"; }
    TInstanceManager instances{TInstanceManager::InstanceFolder()};
    QStringList texts, referrers;
};

TEST_F(CatcherTest, EveryExportHandsTheAddressToTheRunningProgram) {
    Receive();
    const QString longAddress = "http://127.0.0.1:9/" + QString(300 - 19 - 4, 'a') + ".zip";
    ASSERT_EQ(longAddress.size(), 300);
    struct Case {
        const char* exportName;
        QString url, referrer;
    } cases[] = {
        {"CatchURL", "http://127.0.0.1:9/file.zip", {}},
        {"CatchURLExport", "ftp://127.0.0.1:9/pub/f%20g.tar.gz", {}},
        // longer than the 255 characters the old callers kept to: nothing is cut
        {"SendURLToZV", longAddress, "http://127.0.0.1:9/page.html"},
        {"SendURLToZV", "https://127.0.0.1:9/x.exe", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exportName);
        texts.clear();
        referrers.clear();
        QStringList args{c.exportName, c.url};
        if (!c.referrer.isNull()) args.append(c.referrer);
        EXPECT_EQ(Probe(Library(), args), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty(); }, 5000));
        EXPECT_EQ(texts, QStringList{c.url});
        EXPECT_EQ(referrers, QStringList{c.referrer});
    }
}

TEST_F(CatcherTest, NothingToHandToIsNotTaken) {
    if (QFile::exists(ZVIEINT_BINDIR "/zarvo")) GTEST_SKIP() << "an installed zarvo would be started";
    // no program runs and none can be started
    const QString library = LonelyLibrary();
    EXPECT_EQ(Probe(library, {"CatchURL", "http://127.0.0.1:9/a.zip"}), 0);
    EXPECT_EQ(Probe(library, {"CatchURLExport", "http://127.0.0.1:9/a.zip"}), 0);
    EXPECT_EQ(Probe(library, {"SendURLToZV", "http://127.0.0.1:9/a.zip", "http://127.0.0.1:9/"}), 0);
    // an empty address is never taken, even with a program running
    Receive();
    EXPECT_EQ(Probe(Library(), {"CatchURL", ""}), 0);
    EXPECT_TRUE(texts.isEmpty());
}

TEST_F(CatcherTest, AMissingLibraryOrExportIsSeenAsNotTaken) {
    EXPECT_EQ(Probe(Library(), {"NoSuchExport", "http://127.0.0.1:9/a.zip"}), 2);
    EXPECT_EQ(Probe(home.Path() + "/missing/libZVIEInt.so", {"CatchURL", "http://127.0.0.1:9/a.zip"}), 2);
}

TEST_F(CatcherTest, WithNoProgramRunningZarvoIsStartedWithTheAddressAlone) {
    const QString url = "http://127.0.0.1:9/a b\"c.zip";
    EXPECT_EQ(Probe(LibraryWithStandIn(), {"CatchURL", url}), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(Started()); }, 30000));
    // one argument, as given; the caller's output (a browser's pipe) is not passed on
    EXPECT_EQ(ReadTestFile(Started()), "[" + url.toUtf8() + "]\n/dev/null\n");
}

TEST_F(CatcherTest, AnAddressWithItsPageWaitsForAProgramThatStartsSlowly) {
    // The stand-in started for it ends at once; this process begins to listen seconds later,
    // as a zarvo that takes its time to start would.
    const QString url = "http://127.0.0.1:9/slow.zip";
    const QString page = "http://127.0.0.1:9/page.html";
    QProcess probe;
    probe.start(BuildFolder() + "/catcher_probe", {LibraryWithStandIn(), "SendURLToZV", url, page});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(Started()); }, 30000));
    // started without the address: it follows over the socket
    EXPECT_EQ(ReadTestFile(Started()), "/dev/null\n");
    QTest::qWait(3000);
    EXPECT_EQ(probe.state(), QProcess::Running) << "the caller gave up before the program listened";
    Receive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 1); // taken
    QTest::qWait(200); // a second hand-off would be here by now
    EXPECT_EQ(texts, QStringList{url});
    EXPECT_EQ(referrers, QStringList{page});
}

TEST_F(CatcherTest, AProgramThatNeverListensLeavesTheAddressNotTakenAfterTheWait) {
    // The wait shortened from 30 s, as only tests do.
    qputenv("ZVIEINT_START_WAIT_MS", "1500");
    QElapsedTimer clock;
    clock.start();
    const int taken = Probe(LibraryWithStandIn(), {"SendURLToZV", "http://127.0.0.1:9/a.zip", ""});
    const qint64 held = clock.elapsed();
    qunsetenv("ZVIEINT_START_WAIT_MS");
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(QFile::exists(Started())); // it was started, and asked for the whole wait
    EXPECT_GE(held, 1500); // the whole (shortened) wait; its length is CatcherWaitTest's
    EXPECT_TRUE(texts.isEmpty());
}

TEST(CatcherWaitTest, TheEnvironmentCanOnlyShortenTheWait) {
    struct Case {
        const char* value; // null: not set
        int ms;
    } cases[] = {
        {nullptr, 30000}, {"", 30000},     {"1500", 1500},   {"0", 0},         {"30000", 30000},
        {"45000", 30000}, {"99999999999999999999", 30000}, {"-5", 30000}, {"2s", 30000}, {"abc", 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        if (c.value)
            qputenv("ZVIEINT_START_WAIT_MS", c.value);
        else
            qunsetenv("ZVIEINT_START_WAIT_MS");
        EXPECT_EQ(zvieint::StartWaitMs(), c.ms);
    }
    qunsetenv("ZVIEINT_START_WAIT_MS");
}

} // namespace

// zarvo-cli stopped at bad moments: killed, interrupted, or with a join that failed. Every
// download must end complete and byte-identical once resumed, with the server gone when
// all its parts were already on disk.
#include "platform/IniFile.h"
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

class CliRecoveryTest : public TempHomeTest {
protected:
    void SetUp() override {
        nginx = std::make_unique<NginxServer>(QList<NginxServer::SlowLocation>{{"/slow/", "1m"}});
        for (int i = 0; i < 20; ++i) nginx->AddFile(QString("slow/f%1.bin").arg(i), file);
        ASSERT_TRUE(nginx->Start()) << nginx->Error().toStdString();
    }
    static QString Program() { return QCoreApplication::applicationDirPath() + "/zarvo-cli"; }
    QString Out() const { return home.Path() + "/out"; }
    QString Partial() const { return home.ProgramDir() + "/Partial Downloads"; }

    struct Result {
        int code = -1;
        QString err;
    };
    static Result Run(const QStringList& args) {
        QProcess p;
        p.start(Program(), args);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    // Part files (not records, nor their temporary copies) in the partial downloads folder.
    QStringList PartFiles() const {
        static const QRegularExpression part("^[0-9A-Z]{8}\\.[0-9]+$");
        return QDir(Partial()).entryList(QDir::Files).filter(part);
    }
    qint64 PartBytes() const {
        qint64 sum = 0;
        for (const QString& name : PartFiles()) sum += QFileInfo(Partial() + "/" + name).size();
        return sum;
    }

    const QByteArray file = RandomBytes(3'000'000, 61);
    std::unique_ptr<NginxServer> nginx;
};

TEST_F(CliRecoveryTest, KilledAtRandomMomentsEveryDownloadEndsIdentical) {
    QRandomGenerator random(7);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const QString name = QString("f%1.bin").arg(i);
        // one to three kills, anywhere from the first request to the end of the join
        const int kills = 1 + int(random.bounded(3));
        for (int k = 0; k < kills; ++k) {
            QProcess p;
            p.start(Program(), k == 0 ? QStringList{"-q", "-d", Out(), "-s", "4", nginx->HttpUrl("/slow/" + name)}
                                      : QStringList{"-q", "--resume"});
            ASSERT_TRUE(p.waitForStarted());
            // a download killed before its first part file existed was never begun (its
            // record is dropped at the next start): the kills come after that
            if (k == 0) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !PartFiles().isEmpty(); }, 30000));
            }
            QTest::qWait(int(random.bounded(1200)));
            // it may have finished already: pid 0 would be this test's own process group
            if (const qint64 pid = p.processId(); pid > 0) ::kill(pid_t(pid), SIGKILL);
            ASSERT_TRUE(p.waitForFinished(30000) || p.state() == QProcess::NotRunning);
        }
        const Result r = Run({"-q", "--resume"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(ReadTestFile(Out() + "/" + name), file);
    }
    EXPECT_EQ(PartFiles(), QStringList());
}

TEST_F(CliRecoveryTest, KilledInTheMiddleOfABatchEveryFileEndsIdenticalAndOnlyOnce) {
    constexpr int kFiles = 50;
    QStringList batch{"-q", "-j", "8", "-d", Out()};
    QStringList names, addresses;
    QList<QByteArray> files;
    for (int i = 0; i < kFiles; ++i) {
        names.append(QString("s%1.bin").arg(i, 2, 10, QChar('0')));
        files.append(RandomBytes(64 * 1024, 500 + quint32(i)));
        nginx->AddFile("slow/" + names.last(), files.last());
        addresses.append(nginx->HttpUrl("/slow/" + names.last()));
    }
    batch += addresses;
    QRandomGenerator random(23);
    // the batch killed once some of it is done, then resumes killed at random moments
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        QProcess p;
        p.start(Program(), k == 0 ? batch : QStringList{"-q", "--resume"});
        ASSERT_TRUE(p.waitForStarted());
        if (k == 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !QDir(Out()).isEmpty(); }, 30000));
        }
        QTest::qWait(int(random.bounded(400)));
        if (const qint64 pid = p.processId(); pid > 0) ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(30000) || p.state() == QProcess::NotRunning);
    }
    const Result r = Run({"-q", "--resume"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // every file once under its own name, and no other
    QStringList got = QDir(Out()).entryList(QDir::Files | QDir::Hidden);
    got.sort();
    EXPECT_EQ(got, names);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(ReadTestFile(Out() + "/" + names[i]), files[i]) << names[i].toStdString();
    EXPECT_EQ(PartFiles(), QStringList());
    // one record per address, each done
    QStringList recorded;
    for (const QString& name : QDir(Partial()).entryList({"*.dat"}, QDir::Files)) {
        TIniFile record(Partial() + "/" + name);
        recorded.append(record.ReadString("Options", "URL", ""));
        EXPECT_EQ(record.ReadString("Options", "Status", ""), "Done") << recorded.last().toStdString();
    }
    recorded.sort();
    addresses.sort();
    EXPECT_EQ(recorded, addresses);
}

TEST_F(CliRecoveryTest, AFailedJoinFinishesOnResumeWithTheServerGone) {
    QProcess p;
    p.start(Program(), {"-q", "-d", Out(), "-s", "4", nginx->HttpUrl("/slow/f0.bin")});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return PartBytes() > 0; }, 30000));
    // something takes the output's place: the join cannot deliver
    ASSERT_TRUE(QDir().mkpath(Out() + "/f0.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(PartBytes(), file.size()); // every part is still there
    ASSERT_TRUE(QDir(Out() + "/f0.bin").removeRecursively());
    nginx.reset();
    const Result r = Run({"-q", "--resume"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(ReadTestFile(Out() + "/f0.bin"), file);
    EXPECT_EQ(PartFiles(), QStringList());
}

TEST_F(CliRecoveryTest, CtrlCStartsNothingFromTheQueue) {
    QProcess p;
    p.start(Program(), {"-q", "-d", Out(), "-j", "1", nginx->HttpUrl("/slow/f0.bin"),
                        nginx->HttpUrl("/slow/f1.bin")});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return PartBytes() > 0; }, 30000));
    ASSERT_GT(p.processId(), 0);
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 130);
    // the queued download learnt its size and stayed in the queue; the other one is paused
    QStringList statuses;
    for (const QString& name : QDir(Partial()).entryList({"*.dat"}, QDir::Files)) {
        TIniFile record(Partial() + "/" + name);
        statuses.append(record.ReadString("Options", "URL", "").section('/', -1) + " " +
                        record.ReadString("Options", "Status", ""));
    }
    statuses.sort();
    EXPECT_EQ(statuses, QStringList({"f0.bin Paused", "f1.bin Queued"}));
}

} // namespace

// zarvo-cli stopped at bad moments: killed, interrupted, or with a join that failed. Every
// download must end complete and byte-identical once resumed, with the server gone when
// all its parts were already on disk.
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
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
    // Part files (not records) in the partial downloads folder.
    QStringList PartFiles() const {
        QStringList parts;
        for (const QString& name : QDir(Partial()).entryList(QDir::Files))
            if (!name.endsWith(".dat") && !name.startsWith('.')) parts.append(name);
        return parts;
    }
    int Records() const { return int(QDir(Partial()).entryList({"*.dat"}, QDir::Files).size()); }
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
            // a download killed before its record was written was never begun
            if (k == 0) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return Records() == i + 1; }, 30000));
            }
            QTest::qWait(int(random.bounded(1200)));
            ::kill(pid_t(p.processId()), SIGKILL);
            ASSERT_TRUE(p.waitForFinished(30000));
        }
        const Result r = Run({"-q", "--resume"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(ReadTestFile(Out() + "/" + name), file);
    }
    EXPECT_EQ(PartFiles(), QStringList());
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
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 130);
    // the parts of one download only: the queued one never began
    QSet<QString> bases;
    for (const QString& name : PartFiles()) bases.insert(name.section('.', 0, 0));
    EXPECT_EQ(bases.size(), 1) << PartFiles().join(' ').toStdString();
}

} // namespace

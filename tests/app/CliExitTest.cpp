// zarvo-cli ends when its downloads have, whatever the servers do with the connections it
// kept open.
#include "support/ScriptedFtpServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtCore/qtestsupport_core.h>

namespace {

class CliExitTest : public TempHomeTest {
protected:
    static QString Program() { return QCoreApplication::applicationDirPath() + "/zarvo-cli"; }
};

TEST_F(CliExitTest, AnFtpServerThatNeverAnswersQuitDoesNotHoldUpTheExit) {
    const QByteArray data = RandomBytes(300'000, 31);
    ScriptedFtpServer ftp;
    ftp.AddFile("f.bin", data);
    ftp.Ignore("QUIT"); // the control connection stays open and silent
    ASSERT_TRUE(ftp.Start());
    const QString out = home.Path() + "/out";

    QProcess p;
    p.start(Program(), {"-q", "-d", out, "-s", "1",
                        "ftp://127.0.0.1:" + QString::number(ftp.Port()) + "/f.bin"});
    ASSERT_TRUE(p.waitForStarted());
    // libcurl alone waits two minutes for the answer to QUIT; the guard is far below that
    // and far above what the download takes
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000))
        << "still running after its download";
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(ReadTestFile(out + "/f.bin"), data);
    EXPECT_TRUE(ftp.Commands().contains("QUIT")) << "the kept connection is closed politely";
}

} // namespace

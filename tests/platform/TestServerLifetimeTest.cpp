// The servers the tests start must not outlive a test program that is killed (a time-out
// of the test runner kills it without letting it clean up).
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/VsftpdServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

// Run only as the child of the test below: starts both servers, says where they are and
// waits to be killed.
TEST(TestServerLifetime, DISABLED_ServersOfAProgramThatIsKilled) {
    NginxServer nginx;
    VsftpdServer vsftpd;
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    ASSERT_TRUE(vsftpd.Start()) << vsftpd.Error();
    std::printf("servers %d %d %d %s %s\n", nginx.HttpPort(), nginx.HttpsPort(), vsftpd.Port(),
                qPrintable(QFileInfo(nginx.Root()).path()),
                qPrintable(QFileInfo(vsftpd.Root()).path()));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

TEST(TestServerLifetime, ServersDieWithAKilledTestProgram) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=TestServerLifetime.DISABLED_ServersOfAProgramThatIsKilled"});
    ASSERT_TRUE(child.waitForStarted());
    QList<QByteArray> words;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                if (line.startsWith("servers ")) words = line.split(' ');
            }
            return words.size() == 6 || child.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_EQ(words.size(), 6) << child.readAll().toStdString();
    const QList<quint16> ports = {quint16(words[1].toUInt()), quint16(words[2].toUInt()),
                                  quint16(words[3].toUInt())};
    for (quint16 port : ports)
        ASSERT_TRUE(PortAccepts(port)) << port;

    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    for (quint16 port : ports)
        EXPECT_TRUE(QTest::qWaitFor([&] { return !PortAccepts(port); }, 10000))
            << "a server still listens on port " << port;
    // the killed program could not remove its folders
    for (int i : {4, 5})
        if (words[i].startsWith(QDir::tempPath().toUtf8()))
            QDir(QString::fromUtf8(words[i])).removeRecursively();
}

} // namespace

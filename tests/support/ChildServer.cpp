#include "support/ChildServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

quint16 FreeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool PortAccepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

bool ChildServer::Start(const QString& program, const QStringList& arguments, quint16 port,
                        const QString& logFile, QString* error) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(logFile);
    // A test program killed by a time-out takes its servers with it: the kernel kills the
    // child when the thread that started it ends (nothing is left behind holding ports and
    // folders). A parent that is gone before the call has already orphaned the child.
    const pid_t parent = ::getpid();
    process_.setChildProcessModifier([parent] {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    });
    process_.start(program, arguments);
    if (!process_.waitForStarted(5000)) {
        *error = program + " did not start: " + process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (process_.state() != QProcess::Running) break;
        if (PortAccepts(port)) return true;
        QThread::msleep(20);
    }
    Stop();
    QFile log(logFile);
    const QByteArray output = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    *error = program + " is not listening on port " + QString::number(port) + ": " +
             QString::fromLocal8Bit(output);
    return false;
}

void ChildServer::Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

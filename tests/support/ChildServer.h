#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A TCP port on 127.0.0.1 that nothing listens on at this moment.
quint16 FreeLoopbackPort();

// Whether something accepts connections on a loopback port (within 200 ms).
bool PortAccepts(quint16 port);

// A server program run as a child process for a test, listening on 127.0.0.1:port; stopped
// (SIGTERM, then SIGKILL) when the object goes, and killed by the kernel when the test
// program dies first. The program must not fork servers of its own that outlive it.
class ChildServer {
public:
    ChildServer() = default;
    ~ChildServer() { Stop(); }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    // Starts the program and waits until the port accepts connections. On failure the
    // reason, with the program's own output (kept in logFile), goes to error.
    bool Start(const QString& program, const QStringList& arguments, quint16 port,
               const QString& logFile, QString* error);
    void Stop();
    qint64 Pid() const { return process_.processId(); }

private:
    QProcess process_;
};

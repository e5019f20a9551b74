#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <memory>

// A small FTP server on a free loopback port for the replies real servers do not give
// (REST refused, no SIZE, a login refused). It accepts any login, serves the files given
// to it in passive mode (EPSV or PASV), and records every command. A canned reply for a
// command word replaces the normal handling of that command.
//
// It runs on a thread of its own: at the end of a retrieval libcurl waits for the server's
// "226" without returning to the event loop, so a server on the client's thread could
// never send it.
class ScriptedFtpServer {
public:
    ScriptedFtpServer();
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    // Files and canned replies are set up before Start.
    void AddFile(const QByteArray& name, const QByteArray& data) { files_[name] = data; }
    // e.g. Override("REST", "502 Command not implemented.")
    void Override(const QByteArray& command, const QByteArray& replyLine) {
        overrides_[command.toUpper()] = replyLine;
    }
    // A command that is never answered (a server that hangs), e.g. Ignore("QUIT").
    void Ignore(const QByteArray& command) { ignored_.insert(command.toUpper()); }
    // The "226" that ends a retrieval comes this long after the data (a slow server).
    void DelayTransferComplete(int ms) { completeDelayMs_ = ms; }
    bool Start();

    quint16 Port() const { return port_; }

    // Every command line received so far, as sent, without its line end.
    QList<QByteArray> Commands() const;

private:
    class Engine;
    friend class Engine;
    void Record(const QByteArray& line);

    QHash<QByteArray, QByteArray> files_;
    QHash<QByteArray, QByteArray> overrides_;
    QSet<QByteArray> ignored_;
    quint16 port_ = 0;
    int completeDelayMs_ = 0;
    mutable QMutex mutex_;
    QList<QByteArray> commands_;
    QThread thread_;
    Engine* engine_ = nullptr; // lives in thread_
};

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// A small FTP server on a free loopback port for the replies real servers do not give
// (REST refused, no SIZE, a login refused for a chosen user). It accepts any login,
// serves the files given to it in passive mode (EPSV or PASV), and records every command.
// A canned reply for a command word replaces the normal handling of that command.
class ScriptedFtpServer : public QObject {
public:
    ScriptedFtpServer();
    ~ScriptedFtpServer() override;

    quint16 Port() const { return server_.serverPort(); }

    void AddFile(const QByteArray& name, const QByteArray& data) { files_[name] = data; }
    // e.g. Override("REST", "502 Command not implemented.")
    void Override(const QByteArray& command, const QByteArray& replyLine) {
        overrides_[command.toUpper()] = replyLine;
    }

    // Every command line received, as sent, without its line end.
    const QList<QByteArray>& Commands() const { return commands_; }

private:
    struct Session;
    void Accept();
    void Read(Session* session);
    void Handle(Session* session, const QByteArray& line);
    void StartData(Session* session);

    QTcpServer server_;
    QHash<QByteArray, QByteArray> files_;
    QHash<QByteArray, QByteArray> overrides_;
    QList<QByteArray> commands_;
    std::vector<std::unique_ptr<Session>> sessions_;
};

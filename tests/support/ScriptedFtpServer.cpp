#include "support/ScriptedFtpServer.h"

#include <QTcpSocket>

struct ScriptedFtpServer::Session {
    QTcpSocket* control = nullptr;
    std::unique_ptr<QTcpServer> dataListener;
    QByteArray buffer;
    QByteArray toSend; // RETR waiting for its data connection
    bool sending = false;
    qint64 restart = 0;
};

ScriptedFtpServer::ScriptedFtpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedFtpServer::Accept);
}

ScriptedFtpServer::~ScriptedFtpServer() = default;

void ScriptedFtpServer::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        auto session = std::make_unique<Session>();
        session->control = socket;
        Session* s = session.get();
        sessions_.push_back(std::move(session));
        connect(socket, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        socket->write("220 Scripted FTP ready.\r\n");
    }
}

void ScriptedFtpServer::Read(Session* session) {
    session->buffer += session->control->readAll();
    for (int end; (end = session->buffer.indexOf("\r\n")) >= 0;) {
        const QByteArray line = session->buffer.left(end);
        session->buffer.remove(0, end + 2);
        commands_.append(line);
        Handle(session, line);
    }
}

void ScriptedFtpServer::Handle(Session* s, const QByteArray& line) {
    const int space = line.indexOf(' ');
    const QByteArray command = (space < 0 ? line : line.left(space)).toUpper();
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
    const auto reply = [s](const QByteArray& text) { s->control->write(text + "\r\n"); };

    if (overrides_.contains(command)) {
        reply(overrides_.value(command));
        if (overrides_.value(command).startsWith("421")) s->control->disconnectFromHost();
        return;
    }
    if (command == "USER") {
        reply("331 Password please.");
    } else if (command == "PASS") {
        reply("230 Logged in.");
    } else if (command == "PWD") {
        reply("257 \"/\" is the current directory");
    } else if (command == "CWD") {
        reply("250 Directory changed.");
    } else if (command == "TYPE") {
        reply("200 Type set.");
    } else if (command == "SIZE") {
        if (files_.contains(argument))
            reply("213 " + QByteArray::number(files_.value(argument).size()));
        else
            reply("550 No such file.");
    } else if (command == "REST") {
        s->restart = argument.toLongLong();
        reply("350 Restarting at " + argument + ".");
    } else if (command == "EPSV" || command == "PASV") {
        s->dataListener = std::make_unique<QTcpServer>();
        s->dataListener->listen(QHostAddress::LocalHost, 0);
        const quint16 port = s->dataListener->serverPort();
        if (command == "EPSV")
            reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(port) + "|)");
        else
            reply("227 Entering Passive Mode (127,0,0,1," + QByteArray::number(port / 256) + ',' +
                  QByteArray::number(port % 256) + ").");
        connect(s->dataListener.get(), &QTcpServer::newConnection, this, [this, s] { StartData(s); });
    } else if (command == "RETR") {
        if (!files_.contains(argument)) {
            reply("550 No such file.");
        } else if (!s->dataListener) {
            reply("425 Use PASV first.");
        } else {
            reply("150 Opening BINARY mode data connection.");
            s->toSend = files_.value(argument).mid(s->restart);
            s->sending = true;
            s->restart = 0;
            StartData(s);
        }
    } else if (command == "QUIT") {
        reply("221 Goodbye.");
        s->control->disconnectFromHost();
    } else {
        reply("502 Command not implemented.");
    }
}

void ScriptedFtpServer::StartData(Session* s) {
    if (!s->sending || !s->dataListener || !s->dataListener->hasPendingConnections()) return;
    QTcpSocket* data = s->dataListener->nextPendingConnection();
    data->setParent(this);
    s->sending = false;
    s->dataListener.release()->deleteLater(); // its signal may be the one running now
    connect(data, &QTcpSocket::disconnected, this, [s, data] {
        s->control->write("226 Transfer complete.\r\n");
        data->deleteLater();
    });
    data->write(s->toSend);
    data->disconnectFromHost(); // after the queued bytes have gone
}

#include "support/ScriptedHttpServer.h"

#include <QTcpSocket>

ScriptedHttpServer::ScriptedHttpServer(const QString& address) {
    server_.listen(QHostAddress(address), 0);
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedHttpServer::Accept);
}

QString ScriptedHttpServer::Url(const QString& path) const {
    return "http://" + server_.serverAddress().toString() + ":" + QString::number(Port()) + path;
}

QByteArray ScriptedHttpServer::Response(int status, const QByteArray& reason,
                                        const QList<QByteArray>& headers, const QByteArray& body) {
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    bool hasLength = false;
    for (const QByteArray& header : headers) {
        text += header + "\r\n";
        hasLength = hasLength || header.toLower().startsWith("content-length:");
    }
    if (!hasLength) text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

void ScriptedHttpServer::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        ++connections_;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::Read(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    for (int end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        requests_.append(request);
        Reply reply = replies_.value(
            request.target, Reply{Response(404, "Not Found", {}, "no such file"), true});
        if (const auto maker = makers_.constFind(request.target); maker != makers_.constEnd())
            reply = (*maker)(request);
        const auto authorized = authorized_.constFind(request.target);
        if (authorized != authorized_.constEnd() &&
            request.headers.value("authorization") == authorized->first)
            reply = authorized->second;
        socket->write(reply.bytes);
        if (reply.close) {
            socket->disconnectFromHost(); // sends what is queued first
            return;
        }
    }
}

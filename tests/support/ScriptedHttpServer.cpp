/*
 * Answers HTTP requests with prepared bytes on the event loop of the thread it lives in. Accept
 * connects each socket to Read, which collects bytes until a blank line ends the headers, records
 * the request and chooses a reply. The reply is written at once, split with its rest in held_
 * until ReleaseHeld, or put in paced_ for SendPaced to send by timer. These maps are keyed by
 * socket, and a disconnect removes its entries before the socket is deleted.
 */
#include "support/ScriptedHttpServer.h"

#include <QTcpSocket>

#include <algorithm>

ScriptedHttpServer::ScriptedHttpServer(const QString& address) {
    server_.listen(QHostAddress(address), 0);
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedHttpServer::Accept);
    // 50 ms makes 20 ticks a second, which the division by 20 in SendPaced relies on. Read starts
    // the timer when a paced reply comes up.
    pacer_.setInterval(50);
    connect(&pacer_, &QTimer::timeout, this, &ScriptedHttpServer::SendPaced);
}

void ScriptedHttpServer::SendPaced() {
    // a socket that goes meanwhile leaves the map (its disconnected signal)
    for (QTcpSocket* socket : paced_.keys()) {
        const auto it = paced_.find(socket);
        if (it == paced_.end()) continue;
        // 100000 bytes per second gives pieces of 5000. Below 20 the division gives 0, and the
        // minimum of 1 keeps the reply moving.
        const qint64 piece = std::max<qint64>(1, it->bytesPerSecond / 20);
        const QByteArray bytes = it->bytes.left(piece);
        it->bytes.remove(0, bytes.size());
        // Both flags are copied out because erasing the entry invalidates the iterator. The map is
        // not touched after the write, which may itself lead to a disconnect.
        const bool last = it->bytes.isEmpty(), close = it->close;
        if (last) paced_.erase(it);
        socket->write(bytes);
        if (last && close) socket->disconnectFromHost();
    }
    if (paced_.isEmpty()) pacer_.stop();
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
        // A length given by the caller is kept even if it differs from the body's size, so a test
        // can announce 100 bytes and send fewer.
        hasLength = hasLength || header.toLower().startsWith("content-length:");
    }
    if (!hasLength) text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// For 10 bytes of data, "bytes=4-" gives a 206 with "bytes 4-9/10" and 6 bytes; "bytes=4-20" gives
// the same, as the end is cut to the last byte. "bytes=10-" starts past the end and gets a 416.
QByteArray ScriptedHttpServer::FileResponse(const QByteArray& data, const Request& request) {
    const QByteArray range = request.headers.value("range");
    if (!range.startsWith("bytes=")) return Response(200, "OK", {"Accept-Ranges: bytes"}, data);
    const QList<QByteArray> ends = range.mid(6).split('-');
    const qint64 first = ends.value(0).toLongLong();
    const qint64 last = ends.value(1).isEmpty()
                            ? data.size() - 1
                            : std::min<qint64>(ends.value(1).toLongLong(), data.size() - 1);
    if (first >= data.size() || last < first)
        return Response(416, "Range Not Satisfiable",
                        {"Content-Range: bytes */" + QByteArray::number(data.size())});
    return Response(206, "Partial Content",
                    {"Accept-Ranges: bytes", "Content-Range: bytes " + QByteArray::number(first) +
                                                 '-' + QByteArray::number(last) + '/' +
                                                 QByteArray::number(data.size())},
                    data.mid(first, last - first + 1));
}

void ScriptedHttpServer::ReleaseHeld() {
    // Works on a copy with held_ already emptied, because closing a socket can run the
    // disconnected handler, which removes from held_ and would upset the iteration.
    const auto held = held_;
    held_.clear();
    for (auto it = held.begin(); it != held.end(); ++it) {
        it.key()->write(it->bytes);
        if (it->close) it.key()->disconnectFromHost();
    }
}

void ScriptedHttpServer::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        ++connections_;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            held_.remove(socket);
            paced_.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::Read(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    // Requests that arrive together are answered in turn; an incomplete one stays in the buffer
    // until more bytes come.
    for (int end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        Request request;
        // Splitting at "\n" leaves a "\r" on the line, which trimmed() removes.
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
        // Used when nothing below matches. A Serve reply comes before a handler for the same
        // target, and the handler for the empty target is tried last.
        Reply reply{Response(404, "Not Found", {}, "no such file"), true};
        if (replies_.contains(request.target))
            reply = replies_.value(request.target);
        else if (handlers_.contains(request.target))
            reply = handlers_.value(request.target)(request);
        else if (handlers_.contains({}))
            reply = handlers_.value({})(request);
        // Checked last, so a matching Authorization header replaces whatever was chosen above,
        // even where a handler has already run.
        const auto authorized = authorized_.constFind(request.target);
        if (authorized != authorized_.constEnd() &&
            request.headers.value("authorization") == authorized->first)
            reply = authorized->second;
        // holdAt 0 keeps back the whole reply; a value at or past its size holds nothing and the
        // reply goes out normally.
        if (reply.holdAt >= 0 && reply.holdAt < reply.bytes.size()) {
            socket->write(reply.bytes.left(reply.holdAt));
            held_[socket] = {reply.bytes.mid(reply.holdAt), reply.close};
            return;
        }
        if (reply.bytesPerSecond > 0) {
            // Nothing is written yet: the first piece goes out at the timer's next tick.
            paced_[socket] = reply;
            if (!pacer_.isActive()) pacer_.start();
            return;
        }
        socket->write(reply.bytes);
        if (reply.close) {
            socket->disconnectFromHost(); // sends what is queued first
            return;
        }
    }
}

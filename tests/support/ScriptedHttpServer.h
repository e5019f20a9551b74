#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <functional>

class QTcpSocket;

// An HTTP server on a free loopback port that answers each request with canned bytes, for
// the faults real servers do not make. It runs on the test's event loop and records what
// it received, so tests can check request lines and headers.
class ScriptedHttpServer : public QObject {
public:
    struct Reply {
        QByteArray bytes;  // sent exactly as given
        bool close = true; // close after sending; false keeps the connection (and waits)
        // Only the first holdAt bytes go out; the rest waits for ReleaseHeld (a server
        // that stalls in the middle of a reply). -1 sends everything.
        qsizetype holdAt = -1;
        // More than 0: the reply goes out at this pace, in a piece every 50 ms (a server
        // that limits each connection's rate). Not with holdAt.
        qint64 bytesPerSecond = 0;
    };
    struct Request {
        QByteArray method;
        QByteArray target;                     // as sent: a path, or a whole address to a proxy
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    // address: another loopback address ("127.0.0.2") stands for another host.
    explicit ScriptedHttpServer(const QString& address = "127.0.0.1");

    quint16 Port() const { return server_.serverPort(); }
    QString Url(const QString& path) const; // path starts with "/"

    // The reply to a request for target; requests for other targets get a 404.
    void Serve(const QByteArray& target, const Reply& reply) { replies_[target] = reply; }

    // Replies made from each request, for targets without a Serve reply (an empty target:
    // for every such target).
    using Handler = std::function<Reply(const Request&)>;
    void ServeBy(const QByteArray& target, Handler handler) {
        handlers_[target] = std::move(handler);
    }

    // The reply of a server with range support holding data: 200 with the whole body, or
    // 206 with the bytes the request's "Range: bytes=a-" or "bytes=a-b" asks for.
    static QByteArray FileResponse(const QByteArray& data, const Request& request);

    // Sends what held replies kept back, and closes those that close.
    void ReleaseHeld();

    // The reply to a request for target that carries exactly this Authorization header
    // (such as "Basic am9lOnB3"); other requests for target get the Serve reply.
    void ServeAuthorized(const QByteArray& target, const QByteArray& authorization,
                         const Reply& reply) {
        authorized_[target] = {authorization, reply};
    }

    // A whole response with a Content-Length for body (unless headers name one).
    static QByteArray Response(int status, const QByteArray& reason,
                               const QList<QByteArray>& headers = {}, const QByteArray& body = {});

    const QList<Request>& Requests() const { return requests_; }
    int Connections() const { return connections_; } // accepted so far

private:
    void Accept();
    void Read(QTcpSocket* socket);

    QTcpServer server_;
    QHash<QByteArray, Reply> replies_;
    QHash<QByteArray, QPair<QByteArray, Reply>> authorized_;
    QHash<QByteArray, Handler> handlers_;
    void SendPaced();

    QHash<QTcpSocket*, Reply> held_;  // the rest of a held reply
    QHash<QTcpSocket*, Reply> paced_; // the rest of a paced reply
    QTimer pacer_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<Request> requests_;
    int connections_ = 0;
};

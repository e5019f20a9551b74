/*
 * Plays the server side of FTP from files and canned replies fixed before Start, on a separate
 * thread. Start moves an Engine there and makes it listen; each control connection gets a Session,
 * whose bytes Read cuts into lines, records and passes to Handle. A retrieval takes EPSV or PASV,
 * then RETR, and StartData sends once the data connection is there too. The recorded commands are
 * guarded by the mutex, since the test reads them while the server runs; the setup is read without
 * a lock.
 */
#include "support/ScriptedFtpServer.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

// The server itself; every member is used on the server's thread only.
class ScriptedFtpServer::Engine : public QObject {
public:
    // Has no QObject parent, because an object with a parent cannot be moved to another thread.
    Engine(ScriptedFtpServer* owner) : owner_(owner) {}

    // Runs after the move to the server's thread, so the socket server is created in the thread
    // that handles its events. Port 0 asks the system for a free one; a result of 0 means
    // listening failed.
    quint16 Listen() {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &Engine::Accept);
        return server_->listen(QHostAddress::LocalHost, 0) ? server_->serverPort() : 0;
    }

private:
    // The state of one control connection. Sessions are held by pointer and kept as long as the
    // Engine, so the Session pointers captured by the signal handlers stay valid when the vector
    // grows.
    struct Session {
        QTcpSocket* control = nullptr;
        QTcpServer* dataListener = nullptr;
        QByteArray buffer;
        QByteArray toSend; // RETR waiting for its data connection
        bool sending = false;
        // The offset given by REST; it applies to the next accepted RETR and is then reset to 0.
        qint64 restart = 0;
    };

    void Accept();
    void Read(Session* session);
    void Handle(Session* session, const QByteArray& line);
    void StartData(Session* session);

    ScriptedFtpServer* owner_;
    QTcpServer* server_ = nullptr;
    std::vector<std::unique_ptr<Session>> sessions_;
};

void ScriptedFtpServer::Engine::Accept() {
    // One newConnection signal can stand for several waiting clients, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        auto session = std::make_unique<Session>();
        session->control = socket;
        Session* s = session.get();
        sessions_.push_back(std::move(session));
        connect(socket, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        socket->write("220 Scripted FTP ready.\r\n");
    }
}

void ScriptedFtpServer::Engine::Read(Session* session) {
    session->buffer += session->control->readAll();
    // TCP does not keep line boundaries: "USER a\r\nPA" yields one command and leaves "PA" in the
    // buffer for the next read.
    for (int end; (end = session->buffer.indexOf("\r\n")) >= 0;) {
        const QByteArray line = session->buffer.left(end);
        session->buffer.remove(0, end + 2);
        // Recorded before it is handled, so a client that has seen the reply finds the command in
        // Commands().
        owner_->Record(line);
        Handle(session, line);
    }
}

void ScriptedFtpServer::Engine::Handle(Session* s, const QByteArray& line) {
    const int space = line.indexOf(' ');
    // Only the first space splits the line: "retr a b.bin" gives the command "RETR" and the
    // argument "a b.bin".
    const QByteArray command = (space < 0 ? line : line.left(space)).toUpper();
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
    const auto reply = [s](const QByteArray& text) { s->control->write(text + "\r\n"); };
    const auto& files = owner_->files_; // not changed after Start

    // Silence wins over a canned reply, and both skip the normal handling with its effects. With
    // REST overridden, restart keeps its value of 0 and the next RETR sends the whole file.
    if (owner_->ignored_.contains(command)) return;
    if (owner_->overrides_.contains(command)) {
        reply(owner_->overrides_.value(command));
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
        if (files.contains(argument))
            reply("213 " + QByteArray::number(files.value(argument).size()));
        else
            reply("550 No such file.");
    } else if (command == "REST") {
        s->restart = argument.toLongLong();
        reply("350 Restarting at " + argument + ".");
    } else if (command == "EPSV" || command == "PASV") {
        s->dataListener = new QTcpServer(this);
        // Listens before replying, because the client may connect as soon as it reads the port.
        s->dataListener->listen(QHostAddress::LocalHost, 0);
        const quint16 port = s->dataListener->serverPort();
        // PASV splits the port into two bytes: 50000 is sent as 195,80, since 195 * 256 + 80 =
        // 50000.
        if (command == "EPSV")
            reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(port) + "|)");
        else
            reply("227 Entering Passive Mode (127,0,0,1," + QByteArray::number(port / 256) + ',' +
                  QByteArray::number(port % 256) + ").");
        connect(s->dataListener, &QTcpServer::newConnection, this, [this, s] { StartData(s); });
    } else if (command == "RETR") {
        if (!files.contains(argument)) {
            reply("550 No such file.");
        } else if (!s->dataListener) {
            reply("425 Use PASV first.");
        } else {
            reply("150 Opening BINARY mode data connection.");
            // After "REST 4" a file of 10 bytes yields its last 6; an offset past the end yields
            // no bytes.
            s->toSend = files.value(argument).mid(s->restart);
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

// Called both by RETR and by a new data connection, since either can come first. It does nothing
// until both are there, and clearing sending makes the transfer start once.
void ScriptedFtpServer::Engine::StartData(Session* s) {
    if (!s->sending || !s->dataListener || !s->dataListener->hasPendingConnections()) return;
    QTcpSocket* data = s->dataListener->nextPendingConnection();
    data->setParent(this);
    s->sending = false;
    s->dataListener->deleteLater(); // its signal may be the one running now
    s->dataListener = nullptr;
    const int delay = owner_->completeDelayMs_;
    // The "226" waits until the data connection has closed, then for the delay, so the client gets
    // it after the data has been sent.
    connect(data, &QTcpSocket::disconnected, this, [this, s, data, delay] {
        data->deleteLater();
        QTimer::singleShot(delay, this, [s] { s->control->write("226 Transfer complete.\r\n"); });
    });
    data->write(s->toSend);
    data->disconnectFromHost(); // after the queued bytes have gone
}

ScriptedFtpServer::ScriptedFtpServer() = default;

ScriptedFtpServer::~ScriptedFtpServer() {
    // The Engine and its sockets must be destroyed on their own thread while its event loop still
    // runs, so this waits for the deletion before quitting. Without a Start there is no Engine and
    // the thread has nothing to stop.
    if (engine_) QMetaObject::invokeMethod(engine_, [this] { delete engine_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool ScriptedFtpServer::Start() {
    engine_ = new Engine(this);
    engine_->moveToThread(&thread_);
    thread_.start();
    // Blocks until Listen has returned, so port_ is set before it is read below.
    QMetaObject::invokeMethod(engine_, [this] { port_ = engine_->Listen(); },
                              Qt::BlockingQueuedConnection);
    return port_ != 0;
}

void ScriptedFtpServer::Record(const QByteArray& line) {
    QMutexLocker lock(&mutex_);
    commands_.append(line);
}

QList<QByteArray> ScriptedFtpServer::Commands() const {
    QMutexLocker lock(&mutex_);
    return commands_;
}

/*
 * Keeps one receiving program per user and passes the arguments of later starts to it over a local
 * socket. CheckInstance runs first: under a file lock it tries to hand its argument over, and
 * tells the caller to end or to start. A start then calls CreateReceiver, which listens and lets
 * the lock go. From there the event loop drives the work: Accept admits a connection, Read gathers
 * its bytes up to the closing NUL and replies, and Deliver publishes the text and session for the
 * callback. MayReceive_ carries the outcome of the check over to CreateReceiver.
 */
#include "app/InstanceManager.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

void Say(const QString& text) {
    std::fprintf(stderr, "zarvo: %s\n", text.toLocal8Bit().constData());
}

// A folder that exists, is ours and is closed to everybody else.
bool MakePrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    // A folder that is already there is no failure; the checks below decide whether it can be
    // used.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link under this name is refused even when it
    // leads to a folder of this user.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Any right for group or others is taken away: 0755 leaves 055 under the mask and is changed
    // to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0) return false;
    return true;
}

// MSG_NOSIGNAL turns a connection closed by the other side into an error return; otherwise SIGPIPE
// could end the process.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Sends the message and waits for the one-byte reply; -1 when no program listens.
int SendToRunning(const QString& socketPath, const QByteArray& message) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un addr{};
    // An equal length is refused too, which leaves room for the closing NUL that the zeroed addr
    // supplies. A longer path would overrun sun_path in the copy below.
    if (size_t(path.size()) >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int reply = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // Once connected, a failure means a program that did not take the message, no longer an
        // absent one. A broken send, a timeout or a closed connection therefore gives 0, and
        // CheckInstance relies on that difference.
        reply = 0;
        if (WriteAll(fd, message.constData(), size_t(message.size()))) {
            pollfd p{fd, POLLIN, 0};
            // the receiver answers as soon as it has the message
            if (::poll(&p, 1, 10000) == 1) {
                char byte = 0;
                // The cast keeps the reply from 0 to 255. With a signed char, the byte 0xFF would
                // become -1 and look like no program at all.
                if (::recv(fd, &byte, 1, 0) == 1) reply = static_cast<unsigned char>(byte);
            }
        }
    }
    ::close(fd);
    return reply;
}

} // namespace

TInstanceManager::TInstanceManager(QString folder) : Folder_(std::move(folder)) {}

TInstanceManager::~TInstanceManager() {
    ReleaseLock();
    if (Server_) Server_->close(); // removes the socket file
    InstanceText.clear();
}

// The temporary folder is used when the runtime folder is unset or does not exist. If the runtime
// folder exists but its zarvo folder cannot be made private, the result is empty and the temporary
// one is not tried.
QString TInstanceManager::InstanceFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString base = runtime.isEmpty() ? QString() : QFile::decodeName(runtime);
    QString folder;
    if (!base.isEmpty() && QDir(base).exists())
        folder = base + "/zarvo";
    else
        folder = QDir::tempPath() + "/zarvo-" + QString::number(::getuid());
    return MakePrivateFolder(folder) ? folder : QString();
}

// May be called again after the lock is gone: LockFd_ is set to -1 and a further call does
// nothing.
void TInstanceManager::ReleaseLock() {
    if (LockFd_ < 0) return;
    ::flock(LockFd_, LOCK_UN);
    ::close(LockFd_);
    LockFd_ = -1;
}

// Call it before CreateReceiver. The lock spans both calls on a start: released earlier, it would
// let a second start find no listener yet and become a program too.
TInstanceManager::TCheck TInstanceManager::CheckInstance(const QByteArray& argument,
                                                         int lockWaitMs) {
    if (Folder_.isEmpty()) {
        Say("no private folder for the single-instance socket; starting on its own");
        MayReceive_ = false;
        return Start;
    }
    // O_NOFOLLOW refuses a symbolic link in place of the lock file. O_CLOEXEC keeps a program
    // started from here from inheriting the descriptor, which could keep the lock held.
    LockFd_ = ::open(QFile::encodeName(LockPath()).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (LockFd_ < 0) {
        MayReceive_ = false;
        return Start;
    }
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(lockWaitMs);
    // The lock is tried before the time is looked at, so a wait of 0 still gets one attempt.
    // Trying without blocking is what makes the time limit possible.
    while (::flock(LockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (Clock::now() >= until) {
            // Whoever holds it is busy; this start gives up, as if it had handed over.
            ::close(LockFd_);
            LockFd_ = -1;
            return HandedOver;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An empty argument is sent as a lone NUL, which the receiver reads as an empty text.
    const int reply = SendToRunning(SocketPath(), argument + '\0');
    if (reply > 0) {
        ReleaseLock();
        return HandedOver;
    }
    // No program listens (-1), or one that did not take the message (0): start, and
    // listen only in the first case.
    MayReceive_ = reply < 0;
    return Start;
}

// Relies on the lock and the finding of CheckInstance: removing the socket file under a listening
// program would cut it off from later starts. A file left in place would make listen fail.
bool TInstanceManager::CreateReceiver() {
    if (MayReceive_ && !Folder_.isEmpty()) {
        Server_ = std::make_unique<QLocalServer>();
        // Created in a private place with mode 0600, then moved to its name.
        Server_->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(SocketPath()); // left by a program that died
        if (Server_->listen(SocketPath())) {
            // connecting needs write access only
            ::chmod(QFile::encodeName(SocketPath()).constData(), 0600);
            connect(Server_.get(), &QLocalServer::newConnection, this, [this] { Accept(); });
        } else {
            Say("cannot listen on " + SocketPath() + ": " + Server_->errorString());
            // Dropped so that the result below and IsReceiver both report that nothing is
            // received.
            Server_.reset();
        }
    }
    // Let go after listening has been settled, whether it worked or not, so that a start waiting
    // for the lock finds the socket ready if there is one.
    ReleaseLock();
    return Server_ != nullptr;
}

bool TInstanceManager::IsReceiver() const {
    return Server_ && Server_->isListening();
}

// Takes connections until none is pending, since several may be waiting by the time the signal is
// handled.
void TInstanceManager::Accept() {
    while (QLocalSocket* socket = Server_->nextPendingConnection()) {
        // The folder keeps others out; the peer's user is checked all the same.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) !=
                0 ||
            cred.uid != ::getuid()) {
            Say("refused a hand-off from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The timer is a child of the socket and is deleted with it. It is not restarted when
        // bytes arrive, so the limit covers the whole delivery and a slow trickle cannot prolong
        // it.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            Say("a hand-off message did not arrive in time and was dropped");
            socket->abort();
        });
        timer->start(ReceiveTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before readyRead was connected might bring no further signal, so they
        // are read here.
        if (socket->bytesAvailable() > 0) Read(socket);
    }
}

namespace {

// The session form: NUL, JSON, NUL. False when it is not one that can be used.
bool ParseSession(const QByteArray& json, QString& url, TBrowserSession& session) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    const QJsonObject object = document.object();
    if (object.value("v").toInt(0) != 1 || !object.value("url").isString()) return false;
    url = object.value("url").toString();
    session.Referrer = object.value("referrer").toString();
    session.Cookies = object.value("cookies").toString();
    session.UserAgent = object.value("userAgent").toString();
    session.FileName = object.value("fileName").toString();
    // these become header lines of requests
    for (const QString* value : {&session.Referrer, &session.Cookies, &session.UserAgent})
        if (value->contains('\r') || value->contains('\n') || value->contains(QChar(0))) return false;
    return !url.isEmpty();
}

} // namespace

// Runs for each arrival of bytes. An unfinished message is kept in a property of its own socket,
// so senders that overlap do not mix.
void TInstanceManager::Read(QLocalSocket* socket) {
    QByteArray buffer = socket->property("handOff").toByteArray();
    buffer += socket->readAll();
    // A NUL followed by more bytes starts a session, so the search for the closing NUL begins at
    // 1. A lone NUL is the empty argument: the search begins at 0 and finds it at once.
    const bool isSession = buffer.size() > 1 && buffer.startsWith('\0');
    const int limit = isSession ? MaxSessionMessage : MaxMessage;
    const qsizetype end = buffer.indexOf('\0', isSession ? 1 : 0);
    if (end < 0) {
        // Without a closing NUL, 32768 bytes of an argument are still kept, and one more is
        // refused. This bounds what a sender can make the program store.
        if (buffer.size() > limit) {
            Say("a hand-off message longer than " + QString::number(limit) +
                " bytes was refused");
            socket->abort();
            return;
        }
        socket->setProperty("handOff", buffer);
        return;
    }
    socket->setProperty("handOff", QVariant());
    // Tested again because a whole overlong message can arrive with its NUL in a single read and
    // never pass the test above.
    if (end > limit) {
        Say("a hand-off message longer than " + QString::number(limit) + " bytes was refused");
        socket->abort();
        return;
    }
    if (isSession) {
        QString url;
        TBrowserSession session;
        // Cuts off both NULs: with the closing one at index 40, the 39 bytes from 1 to 39 are
        // parsed.
        const bool ok = ParseSession(buffer.mid(1, end - 1), url, session);
        // The length is given because "\x00" read as a C string would be empty and send nothing.
        // Parsing comes before the reply here, so that an unusable session is answered with 0.
        socket->write(ok ? "\x01" : "\x00", 1);
        socket->flush();
        socket->disconnectFromServer();
        if (!ok) {
            Say("a hand-off message with a browser session that cannot be read was ignored");
            return;
        }
        Deliver(url, std::move(session));
        return;
    }
    const QByteArray bytes = buffer.left(end);
    // Stateless makes a character cut off at the end count as an error instead of being held for
    // more input. Decoding happens when the result is turned into a QString, so hasError must be
    // asked after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    const bool isText = !utf8.hasError();
    // The sender is answered first: it must never wait on what the address leads to.
    socket->write("\x01", 1);
    socket->flush();
    socket->disconnectFromServer();
    if (!isText) {
        Say("a hand-off message that is not text was ignored");
        return;
    }
    // The empty session marks this as a plain argument.
    Deliver(text, {});
}

// The callback takes no parameters and reads both members, so they are set before it runs. The
// session is emptied even without a callback, so that cookies are neither kept nor attached to the
// next address.
void TInstanceManager::Deliver(const QString& text, TBrowserSession session) {
    InstanceText = text;
    InstanceSession = std::move(session);
    if (InstanceCallback) InstanceCallback();
    InstanceSession = {};
}

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// What a browser knew about the request of an address it hands over. Cookies are secrets:
// never printed or logged.
struct TBrowserSession {
    QString Referrer, Cookies, UserAgent, FileName;
    bool IsEmpty() const {
        return Referrer.isEmpty() && Cookies.isEmpty() && UserAgent.isEmpty() && FileName.isEmpty();
    }
};

// One running program per user. The first start listens on a local socket named
// "Download Manager" in a folder only the user can enter (0700; the socket itself 0600) and
// admits only connections of the same user. A later start hands its first argument to it:
// the argument's bytes followed by one NUL, answered by the single byte 1; then it ends.
// A lock file beside the socket ("Download Manager.lock") serialises the check and the
// hand-off of starting processes; a start waits at most 5 seconds for it.
// The catcher library hands an address with the browser's session in a second form that no
// argument can take: a NUL byte, a JSON object {"v":1,"url":...,"referrer":...,"cookies":...,
// "userAgent":...,"fileName":...}, a NUL byte; answered 1 when it was read, else 0. Its
// sender writes it in one piece, so that a lone NUL byte is always the empty argument.
class TInstanceManager : public QObject {
public:
    enum TCheck {
        HandedOver, // the argument went to the running program (or the lock stayed taken)
        Start       // start as the program; CreateReceiver makes this one the receiver
    };

    // folder: where the socket and the lock live; InstanceFolder() by default.
    explicit TInstanceManager(QString folder = InstanceFolder());
    ~TInstanceManager() override;

    // Runs before the application object exists (plain POSIX calls). On Start the lock is
    // still held until CreateReceiver.
    TCheck CheckInstance(const QByteArray& argument, int lockWaitMs = 5000);
    // Listens (replacing a socket left by a program that died) unless a running program
    // answered 0, then releases the lock. False when this process receives nothing.
    bool CreateReceiver();
    bool IsReceiver() const;

    // The text last received, and who is told about it (the main window's CheckInstances).
    // A text that arrives while no callback is set is dropped; the sender still ends.
    QString InstanceText;
    // The session that came with InstanceText; empty for a plain argument. Cleared once the
    // callback has returned.
    TBrowserSession InstanceSession;
    std::function<void()> InstanceCallback;

    QString SocketPath() const { return Folder_ + "/Download Manager"; }
    QString LockPath() const { return Folder_ + "/Download Manager.lock"; }

    // The longest argument handed over, in bytes.
    static constexpr int MaxMessage = 32 * 1024;
    // The longest session message, in bytes (cookies can be long).
    static constexpr int MaxSessionMessage = 256 * 1024;
    // How long a sender may take to deliver its message before it is dropped.
    static constexpr int ReceiveTimeoutMs = 5000;

    // $XDG_RUNTIME_DIR/zarvo, else <temp>/zarvo-<uid>; created with mode 0700. Empty when
    // the folder cannot be made private to this user (then nothing is shared).
    static QString InstanceFolder();

private:
    void Accept();
    void Read(QLocalSocket* socket);
    void ReleaseLock();
    void Deliver(const QString& text, TBrowserSession session);

    QString Folder_;
    int LockFd_ = -1;
    bool MayReceive_ = true; // false when a running program answered 0
    std::unique_ptr<QLocalServer> Server_;
};

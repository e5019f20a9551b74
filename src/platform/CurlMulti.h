#pragma once

#include "platform/CurlEasy.h"

#include <QElapsedTimer>
#include <QObject>

#include <curl/curl.h>

#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>

class QSocketNotifier;
class QTimer;

// The process's one libcurl multi handle, driven by the event loop of its own transfer
// thread: a socket notifier per socket and direction, one single-shot timer for libcurl's
// time-outs. Every libcurl callback, and every write of a body into its file, runs on that
// thread, so the user-interface thread never waits for the network or the disk; the clients
// hear of it through the events CurlEasy posts. All requests share the connection cache, so
// HTTP keep-alive connections and FTP control connections are reused across requests.
//
// The thread starts with the first request and stops when the application object goes.
class CurlMulti : public QObject {
public:
    static void InitLibcurl();

    // Starts the transfer of a configured request (client's thread).
    static void Start(std::shared_ptr<CurlEasy> easy);
    // Takes a request out of its client's hands: it reports nothing more and writes no
    // more bytes from the return on; it leaves libcurl on the transfer thread (closing its
    // connection when the transfer was not complete) and is freed once nobody holds it.
    // Safe at any moment, also after the transfer thread has stopped.
    static void Release(std::shared_ptr<CurlEasy> easy);
    // Lets a request that paused its body go on (any thread).
    static void Resume(std::shared_ptr<CurlEasy> easy);

    // Asks for the quick sweep while the transfer is in a phase in which libcurl may leave
    // it without a socket to watch or a time-out (see the sweep in the constructor); off
    // again once it is past that phase. Before Start, or on the transfer thread.
    static void SetQuickSweep(CurlEasy& easy, bool quick);

    // All transfers together receive at most this many bytes per second (0: no limit),
    // shared in turn among the transfers that want more. Any thread, at any moment.
    static void SetSpeedLimit(qint64 bytesPerSecond);
    static qint64 SpeedLimit();
    // Transfer thread: true when the body must wait before these bytes are taken; the
    // request is then told (CurlEasy::ThrottleLifted) when its turn has come.
    static bool Throttle(CurlEasy& easy, size_t bytes);

    ~CurlMulti() override;

private:
    CurlMulti();
    static CurlMulti* Instance();
    static void Shutdown();
    void Cleanup();
    void Attach(const std::shared_ptr<CurlEasy>& easy);
    void Detach(CurlEasy* easy);
    static int SocketCallback(CURL* easy, curl_socket_t socket, int what, void* userp,
                              void* socketp);
    static int TimerCallback(CURLM* multi, long timeoutMs, void* userp);
    void WatchSocket(curl_socket_t socket, int what);
    void Drive(curl_socket_t socket, int eventMask);
    void Sweep();
    void ReportFinished();
    // Takes the request out of libcurl and tells its client how it ended.
    void Finish(std::shared_ptr<CurlEasy> easy, CURLcode result);
    void CountQuickSweep(int change);
    void Refill(qint64 limit);
    void LiftWaiting();

    struct SocketWatch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    CURLM* multi_ = nullptr;
    QTimer* timer_;
    QTimer* sweep_;
    QTimer* lift_;
    int quickSweeps_ = 0; // attached transfers that asked for the quick sweep
    std::unordered_map<CurlEasy*, std::shared_ptr<CurlEasy>> attached_;
    std::unordered_map<curl_socket_t, SocketWatch> sockets_;

    // The speed limit's budget: bytes that may be taken now, refilled with time.
    double tokens_ = 0;
    QElapsedTimer refilled_;
    std::deque<std::weak_ptr<CurlEasy>> waiting_; // in the order they asked
    std::unordered_set<CurlEasy*> granted_;       // lifted, and owed one piece
};

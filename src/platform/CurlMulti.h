#pragma once

#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <memory>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

// Receives the end of a transfer from the shared multi handle.
class CurlClient {
public:
    // The transfer of easy has ended with result; easy has already left the multi handle.
    virtual void CurlTransferDone(class CurlEasy* easy, CURLcode result) = 0;

protected:
    ~CurlClient() = default;
};

// One libcurl easy handle, used for one request. It is the user data of every libcurl
// callback of its request, so a callback can tell that its client has gone: owner is
// cleared when the client cancels the request or is destroyed, and the handle itself stays
// alive until libcurl has returned (see CurlMulti::Release).
class CurlEasy {
public:
    explicit CurlEasy(CurlClient* client);
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* Handle() const { return handle_; }
    CurlClient* Owner() const { return owner_; }
    void Disown() { owner_ = nullptr; }

    // libcurl's text for the last failure of this handle (empty when it gave none).
    const char* ErrorBuffer() const { return errorBuffer_; }

    // Header or command lists must live as long as the handle; it takes them over.
    void KeepList(curl_slist* list);

private:
    friend class CurlMulti;
    CURL* handle_ = nullptr;
    CurlClient* owner_ = nullptr;
    bool attached_ = false;
    bool quickSweep_ = false;
    std::vector<curl_slist*> lists_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

// The process's one libcurl multi handle, driven by the Qt event loop of the thread that
// created it (the UI thread): a socket notifier per socket and direction, one single-shot
// timer for libcurl's time-outs. All requests share its connection cache, so HTTP
// keep-alive connections and FTP control connections are reused across requests.
//
// libcurl forbids adding, removing or cleaning up handles from inside its callbacks, and
// the clients' events run inside them. So while libcurl is running, Start and Release are
// queued and carried out as soon as the current libcurl call has returned, before any
// completion is reported.
class CurlMulti : public QObject {
public:
    // The shared instance, created on first use as a child of the application object.
    static CurlMulti& Shared();

    // Starts the transfer of a configured easy handle.
    void Start(CurlEasy* easy);

    // Takes a request out of its client's hands: it will report nothing more, leaves the
    // multi handle (closing its connection when the transfer was not complete) and is freed.
    // Safe at any moment, inside libcurl's callbacks too, and after the shared instance
    // has gone.
    static void Release(std::unique_ptr<CurlEasy> easy);

    // Asks for the quick sweep while the transfer is in a phase in which libcurl may leave
    // it without a socket to watch or a time-out (see the sweep in the constructor); off
    // again once it is past that phase. Safe inside libcurl's callbacks.
    static void SetQuickSweep(CurlEasy* easy, bool quick);

    ~CurlMulti() override;

private:
    CurlMulti();
    static int SocketCallback(CURL* easy, curl_socket_t socket, int what, void* userp,
                              void* socketp);
    static int TimerCallback(CURLM* multi, long timeoutMs, void* userp);
    void WatchSocket(curl_socket_t socket, int what);
    void SocketActivity(curl_socket_t socket, int eventMask);
    void Drive(curl_socket_t socket, int eventMask);
    void Sweep();
    void RunQueuedWork();
    void ReportFinished();
    void Detach(CurlEasy* easy);
    void CountQuickSweep(int change);

    struct SocketWatch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    CURLM* multi_ = nullptr;
    QTimer timer_;
    QTimer sweep_;
    int attached_ = 0;
    int quickSweeps_ = 0; // attached transfers that asked for the quick sweep
    std::unordered_map<curl_socket_t, SocketWatch> sockets_;
    int insideLibcurl_ = 0;
    std::vector<CurlEasy*> toStart_;
    std::vector<std::unique_ptr<CurlEasy>> toRelease_;
};

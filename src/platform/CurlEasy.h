#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

// The side of a request that lives on the thread of its client (the user-interface thread).
// The transfer thread never calls it directly: it posts events, which reach the client in
// the order they were posted, and only while the request is the client's current one.
class CurlClient {
public:
    // New bytes are in the file (see CurlEasy::Written).
    virtual void CurlBodyWritten() = 0;
    // The file holds the whole write limit; the transfer waits (or has ended, see ArmFile).
    virtual void CurlWriteLimitReached() = 0;
    // A piece of the body of a request that keeps its body in memory; position counts from
    // the start position given to it.
    virtual void CurlBodyData(qint64 position, const QByteArray& data) = 0;
    // The transfer has ended with result and libcurl's words for a failure.
    virtual void CurlTransferDone(CURLcode result, const QString& text) = 0;

protected:
    ~CurlClient() = default;
};

using CurlEvent = std::function<void(CurlClient*)>;

// One libcurl easy handle, used for one request, shared between the client's thread and the
// transfer thread. The client configures it, hands it to the transfer thread and from then
// on only reads what this class makes safe to read; libcurl's callbacks run on the transfer
// thread and reach the client through Post.
//
// The body goes either to memory (each piece posted to the client) or straight into a file
// on the transfer thread. A request for a file starts waiting: its first body bytes pause
// the transfer until the client has seen the response head and armed the file (or chosen to
// discard the body), so no byte of an error page or a relocation lands in a part file.
class CurlEasy : public std::enable_shared_from_this<CurlEasy> {
public:
    enum class Body { Memory, File };

    explicit CurlEasy(Body body = Body::Memory);
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* Handle() const { return handle_; }
    quint64 Id() const { return id_; }
    // libcurl's text for the last failure of this handle (empty when it gave none).
    const char* ErrorBuffer() const { return errorBuffer_; }
    // Header or command lists must live as long as the handle; it takes them over.
    void KeepList(curl_slist* list);

    // --- the client's thread ----------------------------------------------------------
    // Routes this request's events to client until Disown.
    void Register(CurlClient* client);
    // The request is no longer wanted: no event reaches the client and no byte is written
    // after this returns; libcurl's callbacks tell libcurl to stop.
    void Disown();
    // Writes the body into fd (duplicated) from position on, at most limit bytes (-1: no
    // limit). At the limit the transfer pauses for a new limit, or, with endAtLimit, ends
    // at once as failed with CURLE_WRITE_ERROR (an FTP server's closing reply is then not
    // waited for). False when fd cannot be duplicated.
    bool ArmFile(int fd, qint64 position, qint64 limit, bool endAtLimit);
    // The body of a waiting file request is not wanted: it is read and dropped.
    void DiscardBody();
    void SetWriteLimit(qint64 limit, bool endAtLimit);
    // Bytes this request has written into the file.
    qint64 Written() const { return written_.load(std::memory_order_acquire); }
    // Why writing failed (empty: it did not). Once it failed, no later piece is written.
    QString WriteError() const;
    // The position of the first body byte, for memory requests.
    void SetMemoryPosition(qint64 position) { memoryPosition_ = position; }

    // --- the transfer thread -----------------------------------------------------------
    bool Wanted() const { return wanted_.load(std::memory_order_acquire); }
    // What libcurl's write callback returns for this piece of the body.
    size_t DeliverBody(const char* data, size_t size);
    // Queues event for the client's thread.
    void Post(CurlEvent event) const;
    // The pause the body asked for has been lifted by the throttle.
    void ThrottleLifted();
    bool QuickSweep() const { return quickSweep_; }
    void SetQuickSweepFlag(bool quick) { quickSweep_ = quick; }
    bool Attached() const { return attached_; }
    void SetAttached(bool attached) { attached_ = attached; }

    // The object the events are queued on; created on the client's thread.
    static void SetEventReceiver(QObject* receiver);

private:
    enum Pause : unsigned { NotArmed = 1, AtLimit = 2, Throttled = 4 };
    enum class Mode { Memory, Waiting, File, Discard };

    size_t DeliverToFile(const char* data, size_t size);
    void ResumeIfFree(); // with mutex_ held
    void NotifyWritten();

    CURL* handle_ = nullptr;
    quint64 id_;
    const bool memory_;
    std::vector<curl_slist*> lists_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::atomic<bool> wanted_{true};
    bool quickSweep_ = false;
    bool attached_ = false;
    qint64 memoryPosition_ = 0;
    qint64 delivered_ = 0; // memory bodies: bytes posted

    mutable std::mutex mutex_; // the file state below; held while writing
    Mode mode_;
    int fd_ = -1;
    qint64 position_ = 0;
    qint64 limit_ = -1;
    bool endAtLimit_ = false;
    qint64 limitTold_ = -1;  // the limit last reported reached
    size_t redelivered_ = 0; // bytes at the head of the next piece already written
    unsigned paused_ = 0;    // Pause bits
    bool resumeWanted_ = false; // libcurl was told to pause and waits to be resumed
    QString writeError_;
    std::atomic<qint64> written_{0};
    std::atomic<bool> notifyPending_{false};
};

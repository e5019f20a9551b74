#pragma once

#include "platform/CurlMulti.h"
#include "platform/RequestOutcome.h"

#include <QObject>

#include <memory>

// What the HTTP and FTP clients share: one request at a time on the shared multi handle,
// cancelling, the body written into a file on the transfer thread, and the end of a request
// as one event. Every event runs on the client's thread, from its event loop, in the order
// the transfer produced it; never inside a call of the client.
//
// Abort stops a request at once, inside the client's own event handlers too: from its
// return on, the request raises no event except one "cancelled" end, which arrives from
// the event loop (never inside Abort), and writes nothing more into its file. A new request
// started before that end arrives replaces it, and the cancelled end is dropped.
// The client may be destroyed at any moment outside its own handlers; inside them, use
// deleteLater.
class TCurlClientBase : public QObject, public CurlClient {
public:
    ~TCurlClientBase() override;

    bool Busy() const { return request_ != nullptr; }
    void Abort();

    // For a request whose body goes to a file: from the head's end on, the body is written
    // into fd from position on, at most limit bytes (-1: no limit); at the limit the transfer
    // waits for SetWriteLimit, or with endAtLimit ends at once (a failure the owner reads as
    // the limit reached). False when there is no such request or fd cannot be used.
    bool ArmFile(int fd, qint64 position, qint64 limit, bool endAtLimit = false);
    // The body of this response is not wanted: read and dropped.
    void DiscardBody();
    void SetWriteLimit(qint64 limit, bool endAtLimit = false);
    // Bytes the current or last request wrote into its file.
    qint64 Written() const { return written_; }

protected:
    TCurlClientBase() = default;

    // libcurl's receive buffer: the largest piece of a body one callback hands over.
    static constexpr long kReceiveBufferSize = 64 * 1024;

    // A fresh libcurl handle for the next request (an earlier one must have ended).
    CurlEasy* NewRequest(CurlEasy::Body body = CurlEasy::Body::Memory);
    // Hands the configured request to the transfer thread.
    void Launch();
    // Ends the current request with a failure found before it reached libcurl.
    void FailSoon(int curlCode, const QString& text);

    // The request ended: raise the client's own end event.
    virtual void RequestEnded(const TRequestOutcome& outcome, CURLcode result) = 0;
    // The file holds more bytes (Written); the whole limit.
    virtual void FileWritten() {}
    virtual void FileLimitReached() {}
    // A piece of a body kept in memory.
    virtual void MemoryBody(qint64, const QByteArray&) {}

    // Transfer thread: false when the request behind a callback's user data was cancelled
    // or its client has gone (the callback then tells libcurl to stop).
    static bool Wanted(void* userdata) { return static_cast<CurlEasy*>(userdata)->Wanted(); }
    // Transfer thread: runs handler on the client's thread, while the request is current.
    template <class Client, class Handler>
    static void Later(void* userdata, Handler handler) {
        static_cast<CurlEasy*>(userdata)->Post(
            [handler = std::move(handler)](CurlClient* client) { handler(static_cast<Client*>(client)); });
    }

    CurlEasy* Request() const { return request_.get(); }

private:
    void CurlBodyWritten() override;
    void CurlWriteLimitReached() override;
    void CurlBodyData(qint64 position, const QByteArray& data) override;
    void CurlTransferDone(CURLcode result, const QString& text) override;
    void EndSoon(const TRequestOutcome& outcome);
    void SyncWritten();

    std::shared_ptr<CurlEasy> request_;
    quint64 generation_ = 0;
    qint64 written_ = 0;
};

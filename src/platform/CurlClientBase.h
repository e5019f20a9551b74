#pragma once

#include "platform/CurlMulti.h"
#include "platform/RequestOutcome.h"

#include <QObject>

#include <memory>

// What the HTTP and FTP clients share: one request at a time on the shared multi handle,
// cancelling, and the end of a request as one event.
//
// Abort stops a request at once, inside the client's own event handlers too: from its
// return on, the request raises no event except one "cancelled" end, which arrives from
// the event loop (never inside Abort). A new request started before that end arrives
// replaces it, and the cancelled end is dropped.
// The client may be destroyed at any moment outside its own handlers; inside them, use
// deleteLater.
class TCurlClientBase : public QObject, public CurlClient {
public:
    ~TCurlClientBase() override;

    bool Busy() const { return request_ != nullptr; }
    void Abort();

protected:
    TCurlClientBase() = default;

    // libcurl's receive buffer. While data keeps arriving, libcurl reads up to 100 buffers
    // in one socket event before it returns to the event loop, so this also bounds how long
    // one event holds the UI thread: 64 KB gives some 6 MB per event, about 10 ms on
    // loopback, at the same speed as 128 KB (bench/README.md).
    static constexpr long kReceiveBufferSize = 64 * 1024;

    // A fresh libcurl handle for the next request (an earlier one must have ended).
    CurlEasy* NewRequest();
    // Hands the configured request to the multi handle.
    void Launch();
    // Ends the current request with a failure found before it reached libcurl.
    void FailSoon(int curlCode, const QString& text);

    // The request ended: raise the client's own end event.
    virtual void RequestEnded(const TRequestOutcome& outcome, CURLcode result) = 0;

    // The client of a libcurl callback's user data, or null when the request was
    // cancelled or its client has gone (the callback then tells libcurl to stop).
    template <class Client>
    static Client* ClientOf(void* userdata) {
        return static_cast<Client*>(static_cast<CurlEasy*>(userdata)->Owner());
    }
    // True when the request behind userdata is still wanted after an event handler ran.
    static bool StillWanted(void* userdata) {
        return static_cast<CurlEasy*>(userdata)->Owner() != nullptr;
    }

    CurlEasy* Request() const { return request_.get(); }

private:
    void CurlTransferDone(CurlEasy* easy, CURLcode result) override;
    void EndSoon(const TRequestOutcome& outcome);

    std::unique_ptr<CurlEasy> request_;
    quint64 generation_ = 0;
};

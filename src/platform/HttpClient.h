#pragma once

#include "platform/CurlClientBase.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// One GET request of THttpCli.
struct THttpRequest {
    QString url;                  // http:// or https:// address
    qint64 rangeStart = -1;       // >= 0: "Range: bytes=<rangeStart>-"; -1: no Range header
    QString user, password;       // sent as Basic authorisation when user is not empty
    QString proxyHost;            // HTTP proxy; empty: direct, whatever the environment says
    quint16 proxyPort = 8080;
    QString proxyUser, proxyPassword; // Basic proxy authorisation when proxyUser is not empty
    QString extraCaFile;          // PEM authorities trusted beside the system's (https)
    int idleTimeoutSeconds = 0;   // fail when nothing arrives for this long; 0: no limit
    QString cookies;              // "Cookie:" value; empty: none (never logged)
    QString referrer;             // "Referer:" value; empty: none
    QString userAgent;            // replaces kUserAgent when not empty
    bool bodyToFile = false;      // the body waits for ArmFile or DiscardBody after the head
};

// The head of a response, as the header-end event reports it.
struct THttpResponse {
    int status = 0;
    QString reasonPhrase;
    qint64 contentLength = -1;     // -1 when the server named none
    QString location;              // relocation address, as sent
    QString acceptRanges;          // Accept-Ranges value, as sent
    qint64 contentRangeStart = -1; // first byte of a Content-Range, -1 without one
    qint64 contentRangeEnd = -1;   // its last byte, -1 when not given
    qint64 contentRangeTotal = -1; // the whole size it names, -1 when not given or "*"
    QString authChallenge;         // the first WWW-Authenticate value
};

// Asynchronous HTTP/HTTPS client on the shared libcurl multi handle. It does only what it
// is told: no redirect is followed, no proxy is taken from the environment, nothing is
// resumed on its own, bodies are passed on as they arrive (no decoding). Connections are
// kept alive between requests. Every event runs on the client's event loop; see
// TCurlClientBase for cancelling, destruction and bodies written into files. A body meant
// for a file that the header-end handler neither armed nor cancelled is dropped.
class THttpCli : public TCurlClientBase {
public:
    THttpCli() = default;

    // The connection (and TLS or proxy tunnel) is ready and the request is about to go out.
    std::function<void()> OnSessionConnected;
    // Each line of the response head, without its line end, the status line included.
    std::function<void(const QByteArray& line)> OnHeaderData;
    // The head of a final response (not of 1xx ones) is complete.
    std::function<void(const THttpResponse& response)> OnHeaderEnd;
    // A piece of the body, of any status (requests whose body stays in memory).
    std::function<void(QByteArrayView data)> OnDocumentData;
    // The armed file holds written bytes of the body in all; it holds the whole limit.
    std::function<void(qint64 written)> OnFileWritten;
    std::function<void()> OnFileLimit;
    // The request has ended; exactly once per started request.
    std::function<void(const TRequestOutcome& outcome)> OnRequestDone;

    // Forgets every event handler (the owner is letting the client go).
    void ClearEvents() {
        OnSessionConnected = nullptr;
        OnHeaderData = nullptr;
        OnHeaderEnd = nullptr;
        OnDocumentData = nullptr;
        OnFileWritten = nullptr;
        OnFileLimit = nullptr;
        OnRequestDone = nullptr;
    }

    // Starts a GET. Returns false, and raises nothing, while a request is running.
    bool Get(const THttpRequest& request);

    // The head of the last response, complete once the header-end event has fired.
    const THttpResponse& Response() const { return response_; }

    static constexpr const char* kUserAgent = "Zarvo/1.45";

private:
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* userdata);
    static size_t BodyCallback(char* data, size_t size, size_t count, void* userdata);
    static int ConnectedCallback(void* userdata, char*, char*, int, int);
    void HeaderLine(QByteArray line);
    void RequestEnded(const TRequestOutcome& outcome, CURLcode result) override;
    void FileWritten() override;
    void FileLimitReached() override;
    void MemoryBody(qint64 position, const QByteArray& data) override;

    THttpResponse response_;
};

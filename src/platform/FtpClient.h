#pragma once

#include "platform/CurlClientBase.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// One file retrieval of TFtpClient: login, binary mode, change of folder, SIZE, a passive
// or active data connection, REST and RETR, in that order on a new connection. A control
// connection left open by an earlier complete retrieval from the same server and user is
// used again without a new login.
struct TFtpRequest {
    QString host;
    quint16 port = 21;
    QString user;                 // empty: "anonymous"
    QString password;
    QString directory;            // folder of the file as in the address, absolute on the
                                  // server; empty: the server's root folder
    QString fileName;
    qint64 restartOffset = -1;    // >= 0: REST with it before RETR; -1: no REST
    qint64 localPosition = 0;     // where the first byte received belongs in the local file
    bool passive = true;          // false: active (PORT/EPRT) data connections
    // An FTP proxy of the "USER user@host:port" kind: the client connects to the proxy
    // and names the real server in its login. Always passive.
    QString proxyHost;
    quint16 proxyPort = 21;
    int idleTimeoutSeconds = 0;   // fail when the server stays silent this long; 0: no limit
    bool bodyToFile = false;      // the data waits for ArmFile (see OnRetrieving)
    qint64 expectedSize = 0;      // > 0: a file SIZE names larger is not retrieved at all
};

// Why a retrieval failed, as far as the transfer above needs to tell.
enum class TFtpFailure {
    None,
    CouldNotConnect, // no connection, no greeting, or lost before login
    LoginRefused,    // the server refused the login (530)
    FileNotFound,    // the folder or the file is not there (550 and the like)
    RestRefused,     // the server would not restart at the offset
    TransferFailed,  // anything later: lost connection, time-out, data connection failure
    TooLarge,        // SIZE named more than the expected size: RETR was never sent
};

struct TFtpOutcome : TRequestOutcome {
    TFtpFailure failure = TFtpFailure::None;
};

// Asynchronous FTP client on the shared libcurl multi handle; see TCurlClientBase for
// cancelling and destruction. Sizes and offsets are 64-bit.
class TFtpClient : public TCurlClientBase {
public:
    TFtpClient() = default;

    // The server greeted a new control connection.
    std::function<void()> OnSessionConnected;
    // Logged in (or on a kept connection) and about to set up the transfer.
    std::function<void()> OnLoggedIn;
    // Each reply line from the server, without its line end; code is 0 for a line that
    // does not start with one.
    std::function<void(int code, const QByteArray& line)> OnReply;
    // SIZE was answered with the file's size. A server without SIZE raises nothing and the
    // retrieval goes on with the size unknown.
    std::function<void(qint64 size)> OnFileSize;
    // The server answered REST: true when it accepted the restart offset.
    std::function<void(bool accepted)> OnRestartReply;
    // RETR has gone out: every reply before it (SIZE, REST) has been raised. A request whose
    // data goes to a file arms it here, once the size has been judged.
    std::function<void()> OnRetrieving;
    // A piece of the file; localPosition is where it belongs in the local file (requests
    // whose data stays in memory).
    std::function<void(qint64 localPosition, QByteArrayView data)> OnDocumentData;
    // The armed file holds written bytes of the data in all; it holds the whole limit.
    std::function<void(qint64 written)> OnFileWritten;
    std::function<void()> OnFileLimit;
    // The request has ended; exactly once per started request.
    std::function<void(const TFtpOutcome& outcome)> OnRequestDone;

    // Forgets every event handler (the owner is letting the client go).
    void ClearEvents() {
        OnSessionConnected = nullptr;
        OnLoggedIn = nullptr;
        OnReply = nullptr;
        OnFileSize = nullptr;
        OnRestartReply = nullptr;
        OnRetrieving = nullptr;
        OnDocumentData = nullptr;
        OnFileWritten = nullptr;
        OnFileLimit = nullptr;
        OnRequestDone = nullptr;
    }

    // Starts a retrieval. Returns false, and raises nothing, while a request is running.
    bool Retrieve(const TFtpRequest& request);

    // Size from the last SIZE reply of the current or last request; -1 when unknown.
    qint64 FileSize() const { return fileSize_; }
    // Bytes received by the current or last request.
    qint64 BytesReceived() const { return received_ + Written(); }

    // The login name that makes a "USER user@host:port" proxy log in to host:port.
    static QString ProxyLoginName(const QString& user, const QString& host, quint16 port);

private:
    static int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* userdata);
    static size_t BodyCallback(char* data, size_t size, size_t count, void* userdata);
    static int LoggedInCallback(void* userdata, char*, char*, int, int);
    void CommandSent(const QByteArray& text);
    void ReplyLine(const QByteArray& line);
    void RequestEnded(const TRequestOutcome& outcome, CURLcode result) override;
    void FileWritten() override;
    void FileLimitReached() override;
    void MemoryBody(qint64 position, const QByteArray& data) override;


    qint64 fileSize_ = -1;
    qint64 received_ = 0;
    QByteArray lastCommand_;
    int lastReply_ = 0;
    bool loggedIn_ = false;
};

#pragma once

#include "engine/Unit_PartDownloader.h"
#include "platform/HttpClient.h"

#include <QFile>

// The HTTP client under the name the engine creates its clients with.
class TZVHttpCli : public THttpCli {};

// A part transfer over HTTP or HTTPS. It asks for "Range: bytes=<next byte>-" with no upper
// bound and enforces the range end itself (the body is written on the transfer thread,
// which stops at the end and waits to hear whether the range grew); it follows relocations itself (at most
// kMaxRelocations per request), and keeps no byte of a redirect, challenge or error body.
class THTTPPartDownloader : public TPartDownloader {
public:
    static constexpr int kMaxRelocations = 20;

    using TPartDownloader::TPartDownloader;
    ~THTTPPartDownloader() override;

    void Get() override;
    void Abort() override;
    void Pause() override;
    void Stop() override;
    void Release() override;
    void SetEndB(qint64 value) override;

    bool Relocated = false;
    const TZVHttpCli* HttpCli() const { return client_.get(); }

private:
    void StartRequest();
    void SessionConnected();
    void HeaderEnd(const THttpResponse& response);
    void FileWritten(qint64 written);
    void FileLimit();
    // What the current response may still write: up to the range's end.
    qint64 WriteLimit() const;
    void RequestDone(const TRequestOutcome& outcome);
    // The request-done logic. failed: no connection or no answer; broken: the request
    // ended in a failure at any point.
    void FinishRequest(bool failed, bool broken);
    bool RequestRunning() const { return partFile_.isOpen(); }
    void DropClient();

    std::unique_ptr<TZVHttpCli> client_;
    QFile partFile_;
    QString requested_;  // the address of the current request
    QString pendingLocation_; // where the current response relocates to
    int relocations_ = 0;
    QString originHost_;     // where the transfer was sent before any relocation
    bool leftSessionOrigin_ = false; // a relocation led away from the cookies' origin
    bool originSecure_ = false;
    qint64 requestStartBytes_ = 0; // bytes on disk when the current request went out
    qint64 armedAt_ = -1;    // where the response's body goes in the part file; -1: nowhere
    bool capped_ = false;    // the response serves less of the range than was asked
    int inClientEvent_ = 0; // the client may not be deleted while it is calling us
};

#pragma once

#include "foundation/RequestSession.h"

#include "engine/TransferStates.h"
#include "foundation/Unit_Url.h"

#include <QString>

#include <functional>
#include <memory>

// One byte range of a remote file fetched into one local part file. A transfer resumes by
// itself: it appends to what its part file holds and asks only for the missing bytes. It
// reports its progress as a sequence of states through OnChange; the owner may, inside
// the handler, move EndB and set State back to pdDownloading (the range is extended).
class TPartDownloader {
public:
    // FileName without a "." becomes FileName + "." + StartB (the part naming of a
    // download's base name).
    TPartDownloader(const QString& Url, const QString& FileName, qint64 StartB, qint64 EndB);
    virtual ~TPartDownloader();
    TPartDownloader(const TPartDownloader&) = delete;
    TPartDownloader& operator=(const TPartDownloader&) = delete;

    qint64 StartB;
    qint64 EndB; // inclusive; 0: up to the end of the file
    QString FileName;
    std::unique_ptr<TUrl> Url;
    std::function<void(TPartDownloader* Part, TPartDownloaderState State)> OnChange;
    qint64 FileSize = 0;    // whole remote size as the first response announced it
    qint64 BytesOnDisk = 0; // bytes of this range in the part file
    bool Aborted = false;
    bool Paused = false;
    TFileMirrorError ErrorState = fmeNone;
    QString ErrorText;
    QString ErrorDetail; // the network library's words for a failure, when there are any
    TResumeSupport ResumeSupport = rsUnknown;
    QString ResumeText;
    qint64 LastActivity = 0; // TickCount() of the last network event
    QString Realm;
    bool Authenticated = false;
    TPartDownloaderState State = pdContacting;
    TRequestSessionPtr Session; // what the browser sent with the address; may be null

    virtual void Get() = 0;
    virtual void Abort() { Aborted = true; }
    virtual void Pause() { Paused = true; }
    virtual void Stop() = 0;
    // The transfer is let go: its request is cancelled and reports nothing more, and from
    // the return on nothing more is written into the part file, which stays as it is.
    virtual void Release() = 0;
    // Moves the range's end; a running transfer stops at the new end (when it has already
    // written past it, it stops at once: bytes past the end are cut by the slot or the join).
    virtual void SetEndB(qint64 value) { EndB = value; }

    // Range length L = EndB - StartB + 1 (only meaningful while EndB > 0).
    qint64 RangeLength() const { return EndB - StartB + 1; }
    // The part file holds the whole range (a range without an end is never full).
    bool RangeFull() const { return EndB > 0 && BytesOnDisk >= RangeLength(); }

protected:
    void SetState(TPartDownloaderState state) { State = state; }
    void Report();                           // OnChange with the current state
    void ReportState(TPartDownloaderState state);
    void SetError(TFileMirrorError error, const QString& text);
    void Touch();                            // LastActivity := now
    void SetResume(bool canResume);
};

// Counts a network client's calls into its transfer while they run, so that the client is
// never deleted under itself (inside its own event it goes at the next loop turn).
class EventScope {
public:
    explicit EventScope(int& depth) : depth_(depth) { ++depth_; }
    ~EventScope() { --depth_; }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    int& depth_;
};

// Lets a transfer's network client go: its events are cut off and its request cancelled;
// it is deleted at once, or at the next loop turn when it is the one calling us now.
template <class Client> void ReleaseClient(std::unique_ptr<Client>& client, int inClientEvent) {
    if (!client) return;
    client->ClearEvents();
    client->Abort();
    if (inClientEvent > 0)
        client.release()->deleteLater();
    else
        client.reset();
}

// The part file's size, 0 when it does not exist.
qint64 PartFileSize(const QString& fileName);

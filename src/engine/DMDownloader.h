#pragma once

#include "engine/ConnectionSpeeds.h"
#include "engine/TransferSpeed.h"
#include "engine/Unit_PartDownloadSlots.h"
#include "mirrors/Unit_FileMirror.h"
#include "mirrors/Unit_MirrorPing.h"

#include <QTimer>

#include <functional>
#include <memory>

class TLocalDownloadinfo;
class TDownloader;

using TDownloaderEvent = std::function<void(TDownloader*)>;
using TDownloaderSlotEvent = std::function<void(TDownloader*, TPartDownloadSlot*)>;

// Fetches one file: learns its size and range support from the first connection, splits
// it into parts over several slots and mirrors, divides the remaining range of a running
// part when a connection is free or its mirror is slow, moves failing parts to other
// mirrors, lets a fast part take over the range of one that has not begun, resumes from
// the part files on disk, and tells the download system through its events.
class TDownloader {
public:
    // pinger measures the mirrors (tests give fixed times).
    TDownloader(TLocalDownloadinfo* DownloadInfo, int SplitParts, bool TryLocalMirrorlist,
                bool SearchMirrors, bool CanStartNow, bool ContactNow,
                TPinger pinger = DefaultPinger());
    ~TDownloader();
    TDownloader(const TDownloader&) = delete;
    TDownloader& operator=(const TDownloader&) = delete;

    TPartDownloadSlots Slots;
    TLocalDownloadinfo* DownloadInfo; // not owned
    TResumeSupport ResumeSupport = rsUnknown;
    QString ResumeText;
    TMirrorList Mirrors;

    TDownloaderEvent OnFileSizeRequestDone;
    TDownloaderSlotEvent OnAuthenticationRequired;
    TDownloaderEvent OnStartDownload;
    TDownloaderEvent OnDownloadError;
    TDownloaderEvent OnUpdate;
    TDownloaderEvent OnAllPartsDone;
    std::function<void(TDownloader*, TFileMirror*, int)> OnPingedMirror;
    std::function<void(TDownloader*, const QString& host, qint64 bytesPerSecond)> OnPartSpeed;
    TDownloaderEvent OnAbort;
    TDownloaderEvent OnPause;
    TDownloaderEvent OnResume;
    TDownloaderSlotEvent OnSlotChange;
    TDownloaderSlotEvent OnSlotDelete;

    bool Aborted = false;
    bool Paused = false;
    bool CanStartNow;
    TTransferSpeed Speed{200};
    QString LastError;
    int NumParts;
    bool TryLocalMirrorlist;
    std::unique_ptr<TPingSystem> PingSystem;
    int RestartCount = 0;

    void StartDownload(int SplitParts = 0);
    // The download system stops the progress reports once all parts are done.
    void StopProgressTimer() { Timer.stop(); }
    void RestartDownload();
    void Abort();
    void Pause();
    void CheckSlotsForTimeOut(qint64 CurrentTick);
    qint64 TransferCount() const;
    QString TransferRate() const { return Speed.RateText(); }
    QString TimeLeft() const;
    bool AllPartsDone() const;
    // Fetched in its one part, never divided: no part file but the first can be on disk.
    bool FetchedInOnePart() const;
    // Some slot's transfer is still on the network (its part file may still change).
    bool TransferRunning() const;
    TFileMirror* ChooseMirror() const;
    // The usable mirror whose connections were measured fastest in this download; the
    // ping order (ChooseMirror) while none has been measured. When every usable mirror
    // measured is slow against one measured before (that failed since), the mirror not
    // measured yet with the shortest ping comes first.
    TFileMirror* ChooseFastestMirror() const;
    // Measured below a third of the fastest usable mirror.
    bool IsSlow(const TFileMirror* mirror) const;
    // Bytes per second of one connection to the mirror's address; 0 while not measured.
    qint64 MirrorSpeed(const TFileMirror* mirror) const;

    void CreateParts();

    // The base name of the part files (the record's temporary name).
    QString Base() const;

private:
    void SlotChange(TPartDownloadSlot* Slot, TPartDownloaderState State);
    void TryToChangeSlotMirror(TPartDownloadSlot* Slot);
    bool MoveSlot(TPartDownloadSlot* Slot); // false when it had to go idle
    void FailDownload(TPartDownloadSlot* Slot);
    TPartDownloadSlot* GetNextIdleSlot() const;
    void PingedMirror(TFileMirror* mirror);
    void AbsorbNext(TPartDownloadSlot* Slot);
    void SplitAfterFirstConnection();
    void MeasureConnections();
    // Starts far ranges of running parts on new connections while the connection budget
    // allows; freed (a finished part's transfer, which used freedMirror) serves the first
    // of them when it goes to the same mirror. Gives freed back when unused.
    std::unique_ptr<TPartDownloader> SplitRanges(std::unique_ptr<TPartDownloader> freed = {},
                                                 const TFileMirror* freedMirror = nullptr);
    TPartDownloadSlot* SplitSlot(TPartDownloadSlot* running, qint64 newStart, TFileMirror* mirror,
                                 std::unique_ptr<TPartDownloader> reuse);
    void RejectFileSize(TPartDownloader* part);
    void SetRecordStatus(const QString& status, int imageIndex);
    // Calls an event handler; while the constructor runs, at the next loop turn instead.
    void Fire(TDownloaderEvent TDownloader::*event);
    void MarkIfUnusable(TFileMirror* mirror);

    QTimer Timer;
    bool Building_ = true;
    int Connections_; // the connections the user asked for (NumParts counts parts)
    TConnectionSpeeds Speeds_;
};

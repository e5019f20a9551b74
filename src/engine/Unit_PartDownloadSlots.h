#pragma once

#include "engine/Unit_PartDownloader.h"
#include "mirrors/Unit_FileMirror.h"
#include "platform/DateTime.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class TPartDownloadSlot;
using TSlotChange = std::function<void(TPartDownloadSlot* Slot, TPartDownloaderState State)>;

// One connection of a download: a byte range, its part file, the mirror it fetches from and
// at most one transfer. It turns the transfer's states into a status text, keeps the
// figures shown per connection, marks failing mirrors, and passes every state on.
class TPartDownloadSlot {
public:
    TPartDownloadSlot();
    ~TPartDownloadSlot();
    TPartDownloadSlot(const TPartDownloadSlot&) = delete;
    TPartDownloadSlot& operator=(const TPartDownloadSlot&) = delete;

    qint64 StartB() const { return StartB_; }
    void SetStartB(qint64 value); // only while there is no transfer
    qint64 EndB() const { return EndB_; }
    void SetEndB(qint64 value); // a running transfer sees the new end at once

    TDateTime StartTime = 0;
    qint64 BytesAtStart = 0;
    qint64 AverageSpeed = 0; // bytes per second of the last completed transfer
    TFileMirror* Mirror = nullptr; // not owned
    QString FileName;
    QString StatusText;
    qint64 FileSize = 0; // set before Start: the size every answer has to name
    TSlotChange OnChange;
    qint64 DoneBytes = 0;
    QString Realm;
    bool Authenticated = false;
    bool Failed = false;
    TRequestSessionPtr Session; // given to every transfer of the slot

    TPartDownloader* PartDownloader() const { return PartDownloader_.get(); }

    // Starts or restarts the range on mirror (or on the current mirror). The time-out is
    // checked by the downloader, not here.
    void Start(TFileMirror* mirror = nullptr, int timeOutMs = 0);
    void Pause();
    void Abort();
    // Cuts the part file to exactly the range length (bytes written past the end go).
    void ResizePartFile();
    // Fails the slot as if its transfer had ended in this error, shown as "Couldn't login".
    void SetErrorState(TFileMirrorError ErrorState);
    // Bytes counted as done: the transfer's bytes on disk, at most the range length.
    qint64 TransferCount() const;

    // Hands the transfer over (for another slot to take) or takes one.
    std::unique_ptr<TPartDownloader> TakePartDownloader();
    void SetPartDownloader(std::unique_ptr<TPartDownloader> part);
    // The transfer goes; it is destroyed once the current event is over.
    void DropPartDownloader();

    void OnPartdownloaderChange(TPartDownloader* Part, TPartDownloaderState State);

private:
    void Connect(TPartDownloader* part);
    void ExpectFileSize(TPartDownloader* part) const;

    qint64 StartB_ = 0;
    qint64 EndB_ = 0;
    std::unique_ptr<TPartDownloader> PartDownloader_;
};

// The slots of one download: the active ones in range order, and those deleted from the
// download, which stay valid objects until the collection goes.
class TPartDownloadSlots {
public:
    TPartDownloadSlots() = default;
    ~TPartDownloadSlots();
    TPartDownloadSlots(const TPartDownloadSlots&) = delete;
    TPartDownloadSlots& operator=(const TPartDownloadSlots&) = delete;

    // Given to every slot made from now on.
    TRequestSessionPtr Session;

    TPartDownloadSlot* NewSlot();
    // A new slot at index (0 to Count()): a range that begins inside the one before it.
    TPartDownloadSlot* InsertSlot(int index);
    void DeleteSlot(int index);
    // Destroys the transfer (once the current event is over) and leaves its slot without one.
    void RemovePartDownloader(TPartDownloader* PartDownloader);
    TPartDownloadSlot* GetSlot(int index) const;
    int Count() const { return int(Slots.size()); }
    int IndexOf(const TPartDownloadSlot* slot) const;
    void AbortAll();
    void PauseAll();
    // Every active slot that has a transfer has it in State (no transfer: not considered).
    bool AllInState(TPartDownloaderState State) const;
    bool AllIdle() const { return AllInState(pdIdle); }
    bool AllPaused() const { return AllInState(pdPaused); }
    int NumberOfSlotsUsingFileMirror(const TFileMirror* FileMirror) const;

private:
    std::vector<std::unique_ptr<TPartDownloadSlot>> Slots;
    std::vector<std::unique_ptr<TPartDownloadSlot>> Deleted;
};

// Lets a transfer go at once (its request cancelled, no more writes or events) and destroys
// it at the next turn of the event loop: it may be the one whose event is running now.
void RetirePartDownloader(std::unique_ptr<TPartDownloader> part);

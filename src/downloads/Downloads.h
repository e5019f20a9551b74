#pragma once

#include "downloads/DownloadListModel.h"
#include "downloads/DownloadUi.h"
#include "downloads/Unit_LocalDownloadInfo.h"
#include "platform/DiskFlusher.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

class TCategory;
class TDownloader;
class TFileMirror;
class TPartDownloadSlot;

// One downloader and the windows that belong to it. Destroying the holder destroys them,
// never the downloader's record.
class TDownloadForms {
public:
    explicit TDownloadForms(std::unique_ptr<TDownloader> downloader);
    ~TDownloadForms();
    TDownloadForms(const TDownloadForms&) = delete;
    TDownloadForms& operator=(const TDownloadForms&) = delete;

    std::unique_ptr<TSaveAsWindow> DownloadFileInfo;
    std::unique_ptr<TProgressWindow> DownloadWindow;
    std::unique_ptr<TCompleteWindow> DownloadComplete;
    std::unique_ptr<TDownloader> Downloader;
    bool Released = false; // destroyed at the next tick of the free timer

    // Tells holders apart in callbacks that may outlive them (the join of the parts).
    const quint64 Serial;
};

// The one controller of all downloads: owns every record, creates a downloader per download
// being worked on, limits how many transfer at once, retries failures after a delay,
// receives every downloader event, joins finished parts, keeps the list rows in step and
// carries out the actions after the last download.
class TDownloadSystem : public QObject {
public:
    // Loads the download list from the partial downloads folder (UpdateGridInfo) and takes
    // the list's sort order from the options.
    explicit TDownloadSystem(TDownloadUi& ui, QObject* parent = nullptr);
    ~TDownloadSystem() override;

    std::vector<std::unique_ptr<TDownloadForms>> DownloadFormsList;
    TLDIList Downloads;            // the download list, in load and add order
    QList<TDownloader*> Downloaders; // the active downloaders

    TDownloadListModel& List() { return List_; }

    // Takes ownership of a record that is not in the list yet.
    TLocalDownloadinfo* Adopt(std::unique_ptr<TLocalDownloadinfo> record);
    // A new download: adopts the record, then AddDownload. A link the user chose to ignore
    // is dropped (nothing is written): nullptr.
    TLocalDownloadinfo* AddDownload(std::unique_ptr<TLocalDownloadinfo> record);
    // Starts working on a record of this system (new, or in the list and not active).
    void AddDownload(TLocalDownloadinfo* record);
    void TryToStartDownload(TDownloader* Downloader);
    void DownloadNextInQueue();
    // Before the program ends: pauses every running download (their records are saved as
    // paused) and starts no queued one any more. Joins go on until the program ends.
    void PauseAll();
    // The end of the scheduler's time window: every queued and every running download
    // becomes "Scheduled", and none starts or goes on until the next window.
    void ScheduleAllActive();
    int NumberOfDownloading() const;
    TDownloader* AssociatedDownloader(const TLocalDownloadinfo* record) const;
    TDownloadForms* GetDownloadForms(const TDownloader* Downloader) const;
    void ShowDownloadForm(TDownloader* Downloader);
    void HideDownloadForm(TDownloader* Downloader);
    void AllowFree(TDownloadForms* holder);
    bool FileNameInUse(const QString& strFileName) const;
    // Full paths of the record files in the partial downloads folder.
    static QStringList GetDatFileNames();
    void UpdateGridInfo();
    // Takes the "MaxDownloadSpeed" option (kB/s, 0: none) for every transfer; again after
    // the options change.
    static void ApplySpeedLimit();
    void CheckAllForTimeOut();
    void OnAllDownloadsComplete();
    void SlotAuthenticated(TDownloader* Downloader, TPartDownloadSlot* Slot);
    void AbortSlotAuthenticated(TDownloader* Downloader, TPartDownloadSlot* Slot);
    void OnFilesCombined(TDownloader* Downloader);
    void OnRetryTimer(QTimer* timer);

    // Puts a record of this system into the list (when absent) and shows its row; used
    // when a download is scheduled from its save-as dialog.
    void AddToList(TLocalDownloadinfo* record);
    // The main window's delete without warning: a running download is aborted (its abort
    // comes back here); any other record loses its record file and part files, leaves the
    // list and the view and is freed. Finished files are never deleted.
    void DeleteDownloads(const TLDIList& records);
    // A category that goes: no record of this system refers to it any more, whether in
    // the list, waiting on its save-as dialog or deleted while its downloader goes.
    void ForgetCategory(const TCategory* category);
    // Whether the record is in the download list.
    bool InList(const TLocalDownloadinfo* record) const;
    // Sets a record's status and icon, saves it soon (SaveSoon) and updates its row.
    void SetRecordStatus(TLocalDownloadinfo* record, const QString& status, int imageIndex);
    // A record changed in a way no resume depends on (its status, its progress): it is
    // written at the latest a second later, once however often it changed meanwhile, and
    // before this object goes. A save of it before then (SaveNow) takes its place. One
    // whose file lacks its address or file name is written (and flushed) at once.
    void SaveSoon(TLocalDownloadinfo* record);
    // Writes a record at once (atomically; without waiting for the disk) and drops its
    // pending save.
    void SaveNow(TLocalDownloadinfo* record);
    // Writes every pending save now.
    void SavePending();
    // Whether a save of the record is waiting.
    bool SavePendingFor(const TLocalDownloadinfo* record) const {
        return Pending_.contains(const_cast<TLocalDownloadinfo*>(record));
    }
    // How long a changed record waits at most before it is written.
    static constexpr int kSaveDelayMs = 1000;
    // The record's row (UpdateRow of the list).
    bool UpdateRow(TLocalDownloadinfo* ldi) { return List_.UpdateRow(ldi); }

    // The downloader events.
    void OnFileSizeRequestDone(TDownloader* Downloader);
    void OnAuthenticationRequired(TDownloader* Downloader, TPartDownloadSlot* Slot);
    void OnStartDownload(TDownloader* Downloader);
    void OnDownloadError(TDownloader* Downloader);
    void OnUpdate(TDownloader* Downloader);
    void OnAllPartsDone(TDownloader* Downloader);
    void OnPingedMirror(TDownloader* Downloader, TFileMirror* Mirror, int index);
    void OnPartSpeed(TDownloader* Downloader, const QString& host, qint64 bytesPerSecond);
    void OnAbort(TDownloader* Downloader);
    void OnPause(TDownloader* Downloader);
    void OnResume(TDownloader* Downloader);
    void OnSlotChange(TDownloader* Downloader, TPartDownloadSlot* Slot);
    void OnSlotDelete(TDownloader* Downloader, TPartDownloadSlot* Slot);

    // Where a new download is saved without asking: empty when the save-as dialog decides.
    // Sets the record's category by the file name.
    QString ChooseLocalFileName(TLocalDownloadinfo* record);
    // The address's file name as a plain name of a file in a folder: the text after the
    // last "/", "\" or ":", never "." or ".." or empty (then the translated "Unknown").
    static QString PlainFileName(const TUrl& url);
    // The name a new download's file gets: the browser's, when it handed one that is usable,
    // else the address's plain file name.
    static QString FileNameFor(const TLocalDownloadinfo& record);
    // The category the download's file name belongs to (by that same name); none when no
    // category takes it.
    static TCategory* CategoryFor(const TLocalDownloadinfo& record);

private:
    // The holder of an active downloader whose record is still alive; none otherwise.
    TDownloadForms* LiveForms(const TDownloader* Downloader) const;
    bool Owns(const TLocalDownloadinfo* record) const;
    void ConnectEvents(TDownloader* Downloader);
    void StopRetryTimer(TLocalDownloadinfo* record);
    // "Queued", saved, its row updated; DownloadNextInQueue starts it.
    void QueueRecord(TLocalDownloadinfo* record);
    void CloseProgress(TDownloadForms* holder);
    void LeaveDownloaders(TDownloader* Downloader);
    // Removes a record from the list and the view and frees it once no holder refers to it.
    void Retire(TLocalDownloadinfo* record);
    void FreeReleased();
    TDownloadForms* FormsBySerial(quint64 serial) const;
    void StartJoin(TDownloadForms* holder);
    // A join that could not finish: the download stops as paused and keeps its files.
    void JoinFailed(TDownloader* Downloader);

    TDownloadUi& Ui_;
    TDownloadListModel List_;
    QTimer FreeTimer_;
    std::vector<std::unique_ptr<TLocalDownloadinfo>> Records_;
    // Records deleted from the list while a downloader of theirs was still held.
    std::vector<std::unique_ptr<TLocalDownloadinfo>> Retired_;
    QList<quint64> Joining_; // holders whose parts are being joined
    QList<TLocalDownloadinfo*> Pending_; // records changed since their last save
    QTimer SaveTimer_;                         // writes them
    // The record of a new download is flushed to disk here, off the transfers' way.
    TDiskFlusher Flusher_;
    bool Closing_ = false;   // PauseAll was called: the queue stays as it is
};

#include "downloads/Downloads.h"

#include "downloads/IgnoredLinks.h"
#include "downloads/Unit_Categories.h"
#include "engine/DMDownloader.h"
#include "engine/PartFiles.h"
#include "engine/Unit_CombineParts.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "mirrors/Unit_ServerStats.h"
#include "platform/CurlMulti.h"
#include "platform/DateTime.h"
#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <climits>

namespace {

const QString kOptions = "Options";

quint64 NextSerial() {
    static quint64 serial = 0;
    return ++serial;
}

QString DefaultDownloadDirectory() {
    return ReadString(kOptions, "DefaultDownloadDirectory", UserDownloadFolder());
}

QString WithSlash(QString folder) {
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

int MaxSimultaneousDownloads() { return ReadInteger(kOptions, "MaxSimultaneousDownloads", 3); }

} // namespace

TDownloadForms::TDownloadForms(std::unique_ptr<TDownloader> downloader)
    : Downloader(std::move(downloader)), Serial(NextSerial()) {}

TDownloadForms::~TDownloadForms() {
    // The windows refer to the downloader, so they go first.
    DownloadFileInfo.reset();
    DownloadWindow.reset();
    DownloadComplete.reset();
}

TDownloadSystem::TDownloadSystem(TDownloadUi& ui, QObject* parent)
    : QObject(parent), Ui_(ui), List_(*this) {
    FreeTimer_.setInterval(100);
    connect(&FreeTimer_, &QTimer::timeout, this, [this] { FreeReleased(); });
    FreeTimer_.start();
    SaveTimer_.setSingleShot(true);
    SaveTimer_.setInterval(kSaveDelayMs);
    connect(&SaveTimer_, &QTimer::timeout, this, [this] { SavePending(); });
    ApplySpeedLimit();
    UpdateGridInfo();
    const TDownloadListModel::TStoredSort sort = TDownloadListModel::StoredSort();
    List_.sort(sort.column, sort.order);
}

void TDownloadSystem::ApplySpeedLimit() {
    // kB/s for all downloads together; 0 or less: no limit
    const qint64 limit = ReadInteger(kOptions, "MaxDownloadSpeed", 0);
    CurlMulti::SetSpeedLimit(limit > 0 ? limit * 1024 : 0);
}

TDownloadSystem::~TDownloadSystem() {
    FreeTimer_.stop();
    SavePending();
    TLocalDownloadinfo::WaitForSaves();
    ServerStats().SaveNow();
    Flusher_.Wait();
    for (const auto& r : Records_) r->RetryTimer.reset();
    // Downloaders refer to records and may report while they go: the list is emptied first
    // so that nothing reported reaches a handler.
    auto forms = std::move(DownloadFormsList);
    DownloadFormsList.clear();
    Downloaders.clear();
    forms.clear();
    Retired_.clear();
    Records_.clear();
    ReleaseSpareFiles(); // every record save is written (above)
}

bool TDownloadSystem::Owns(const TLocalDownloadinfo* record) const {
    return record && std::any_of(Records_.begin(), Records_.end(),
                                 [record](const auto& r) { return r.get() == record; });
}

bool TDownloadSystem::InList(const TLocalDownloadinfo* record) const {
    return std::find(Downloads.begin(), Downloads.end(), record) != Downloads.end();
}

TLocalDownloadinfo* TDownloadSystem::Adopt(std::unique_ptr<TLocalDownloadinfo> record) {
    TLocalDownloadinfo* raw = record.get();
    if (raw && !Owns(raw)) Records_.push_back(std::move(record));
    return raw;
}

TLocalDownloadinfo* TDownloadSystem::AddDownload(std::unique_ptr<TLocalDownloadinfo> record) {
    // Every new address comes this way: a link the user chose to ignore is not added again.
    if (record && record->URL && IsIgnoredLink(record->URL->Url)) {
        record->DeleteDatFile(); // a new record has no file yet; any other loses its own
        return nullptr;
    }
    TLocalDownloadinfo* raw = Adopt(std::move(record));
    AddDownload(raw);
    return raw;
}

QString TDownloadSystem::PlainFileName(const TUrl& url) {
    QString name = DecodeSpaces(url.FileName);
    const qsizetype cut =
        std::max({name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'), name.lastIndexOf(u':')});
    name = name.mid(cut + 1);
    name.remove(QChar(0));
    if (name.isEmpty() || name == "." || name == "..") name = Vocabulary().Unknown;
    return name;
}

QString TDownloadSystem::FileNameFor(const TLocalDownloadinfo& record) {
    if (!record.BrowserFileName.isEmpty()) return record.BrowserFileName;
    return record.URL ? PlainFileName(*record.URL) : QString();
}

TCategory* TDownloadSystem::CategoryFor(const TLocalDownloadinfo& record) {
    if (!record.BrowserFileName.isEmpty()) return Categories().GetByFileName(record.BrowserFileName);
    return record.URL ? Categories().GetByFileName(record.URL->FileName) : nullptr;
}

QString TDownloadSystem::ChooseLocalFileName(TLocalDownloadinfo* record) {
    const QString name = FileNameFor(*record);
    const TFileInUse inUse = [this](const QString& path) { return Downloads.FileInUse(path); };
    QString local;
    if (ReadBool(kOptions, "DateFolders", false)) {
        QString base = DefaultDownloadDirectory();
        if (base.endsWith('/')) base.chop(1);
        const QString folder = base + '/' + GetDateFolderName();
        QDir().mkpath(folder);
        local = UniqueFileName(folder + '/' + name, inUse);
    }
    record->Category = CategoryFor(*record);
    if (record->Category && record->Category->AutoSave) {
        // A category without a folder of its own saves into the default one rather than
        // into whatever the current folder happens to be.
        const QString folder = record->Category->SaveFolder.isEmpty()
                                   ? DefaultDownloadDirectory()
                                   : record->Category->SaveFolder;
        local = UniqueFileName(WithSlash(folder) + name, inUse);
    }
    if (local.isEmpty() && !ReadBool(kOptions, "ShowSaveDialog", true))
        local = UniqueFileName(WithSlash(DefaultDownloadDirectory()) + name, inUse);
    return local;
}

void TDownloadSystem::AddDownload(TLocalDownloadinfo* record) {
    try {
        // Only a record of ours with an address, and never twice at once: two downloaders
        // would write the same part files.
        if (!Owns(record) || !record->URL || AssociatedDownloader(record)) return;
        if (record->TempFileName.isEmpty())
            record->TempFileName = GetTempFileName(TLocalDownloadinfo::PartialDownloadsFolder());
        if (record->LocalFileName.isEmpty()) record->LocalFileName = ChooseLocalFileName(record);
        // Every place taken and the file's place known: the download waits in the queue
        // without a downloader. One made now would only ping its servers and open a request
        // to cancel it at once; DownloadNextInQueue makes its downloader when a place frees.
        const bool queue = !record->LocalFileName.isEmpty() &&
                           NumberOfDownloading() >= MaxSimultaneousDownloads();
        const bool placed = record->Placed();
        if (queue) {
            record->SetStatus(Vocabulary().Queued);
            record->ImageIndex = ImageIndex::Queued;
        }
        // Saved before its downloader makes the first part file: a record must be on disk
        // (with its address) whenever a part file of it is, or a crash would lose it. The
        // flush to the disk itself goes on beside the transfer: a batch of new downloads
        // waits for no disk before its first connection. One taken from the queue or
        // resumed is on disk already.
        if (!placed) {
            Pending_.removeAll(record);
            if (record->Save(false)) Flusher_.Flush(record->DatFileName());
        }
        if (queue) {
            // A new one's queued status went to disk with its address just now: a batch
            // queues without a second save of each record.
            if (!InList(record)) Downloads.Add(record);
            if (placed || !record->Placed()) SaveSoon(record);
            UpdateRow(record);
            return;
        }
        const int split = ReadInteger(kOptions, "SplitParts", 4);
        const bool tryLocal = ReadBool(kOptions, "TryLocalMirrorlist", true);
        const bool search = ReadBool(kOptions, "SearchMirrors", true);
        const bool canStartNow = NumberOfDownloading() < MaxSimultaneousDownloads();
        auto downloader =
            std::make_unique<TDownloader>(record, split, tryLocal, search, canStartNow, true);
        TDownloader* dl = downloader.get();
        Downloaders.append(dl);
        ConnectEvents(dl);
        DownloadFormsList.push_back(std::make_unique<TDownloadForms>(std::move(downloader)));
        TDownloadForms* holder = DownloadFormsList.back().get();

        if (!record->LocalFileName.isEmpty())
            TryToStartDownload(dl);
        else
            holder->DownloadFileInfo = Ui_.ShowSaveAs(*holder);
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.AddDownload(MainUrl : String)");
    }
}

void TDownloadSystem::ConnectEvents(TDownloader* d) {
    d->OnFileSizeRequestDone = [this](TDownloader* x) { OnFileSizeRequestDone(x); };
    d->OnAuthenticationRequired = [this](TDownloader* x, TPartDownloadSlot* s) {
        OnAuthenticationRequired(x, s);
    };
    d->OnStartDownload = [this](TDownloader* x) { OnStartDownload(x); };
    d->OnDownloadError = [this](TDownloader* x) { OnDownloadError(x); };
    d->OnUpdate = [this](TDownloader* x) { OnUpdate(x); };
    d->OnAllPartsDone = [this](TDownloader* x) { OnAllPartsDone(x); };
    d->OnPingedMirror = [this](TDownloader* x, TFileMirror* m, int i) { OnPingedMirror(x, m, i); };
    d->OnPartSpeed = [this](TDownloader* x, const QString& host, qint64 speed) {
        OnPartSpeed(x, host, speed);
    };
    d->OnAbort = [this](TDownloader* x) { OnAbort(x); };
    d->OnPause = [this](TDownloader* x) { OnPause(x); };
    d->OnResume = [this](TDownloader* x) { OnResume(x); };
    d->OnSlotChange = [this](TDownloader* x, TPartDownloadSlot* s) { OnSlotChange(x, s); };
    d->OnSlotDelete = [this](TDownloader* x, TPartDownloadSlot* s) { OnSlotDelete(x, s); };
}

void TDownloadSystem::TryToStartDownload(TDownloader* Downloader) {
    try {
        TDownloadForms* holder = GetDownloadForms(Downloader);
        if (!holder) return;
        TLocalDownloadinfo* record = Downloader->DownloadInfo;
        if (!InList(record)) Downloads.Add(record);
        if (!Downloaders.contains(Downloader)) {
            // A downloader made while every place was taken pauses itself once it knows the
            // file. Started from the dialog after that it counts nowhere: the record waits
            // in the queue like any other and gets a new downloader when a place frees.
            QueueRecord(record);
            if (!holder->DownloadFileInfo) AllowFree(holder);
            DownloadNextInQueue();
            return;
        }
        if (MaxSimultaneousDownloads() < NumberOfDownloading()) {
            LeaveDownloaders(Downloader);
            Downloader->OnPause = nullptr;
            Downloader->Pause();
            QueueRecord(record);
            // DownloadNextInQueue starts the record with a new downloader; this one is not
            // needed again, unless its save-as dialog is still running the start command.
            if (!holder->DownloadFileInfo) AllowFree(holder);
        } else {
            // Started from its save-as dialog: the file name the user chose is stored for
            // good at once, or a crash would drop the record as one never placed. Otherwise
            // it is saved as it starts (or as it ends, when every part is on disk already).
            if (holder->DownloadFileInfo) {
                Pending_.removeAll(record);
                record->Save();
            }
            UpdateRow(record);
            Downloader->StartDownload(ReadInteger(kOptions, "SplitParts", 4));
        }
    } catch (...) {
        ReportCurrentException("function TDownloadSystem.TryToStartDownload(Downloader : TDownloader) : Boolean");
    }
}

void TDownloadSystem::QueueRecord(TLocalDownloadinfo* record) {
    SetRecordStatus(record, Vocabulary().Queued, ImageIndex::Queued);
}

void TDownloadSystem::SetRecordStatus(TLocalDownloadinfo* record, const QString& status,
                                      int imageIndex) {
    record->SetStatus(status);
    record->ImageIndex = imageIndex;
    SaveSoon(record);
    UpdateRow(record);
}

void TDownloadSystem::SaveSoon(TLocalDownloadinfo* record) {
    if (!Owns(record)) return;
    if (!record->Placed()) {
        // An address or file name its file does not hold yet (chosen in the save-as
        // window, say) is stored for good at once: a crash must not lose where it goes.
        Pending_.removeAll(record);
        record->Save();
        return;
    }
    if (!Pending_.contains(record)) Pending_.append(record);
    if (!SaveTimer_.isActive()) SaveTimer_.start();
}

void TDownloadSystem::SaveNow(TLocalDownloadinfo* record) {
    Pending_.removeAll(record);
    record->Save(false);
}

void TDownloadSystem::SavePending() {
    SaveTimer_.stop();
    const QList<TLocalDownloadinfo*> pending = std::exchange(Pending_, {});
    for (TLocalDownloadinfo* record : pending)
        if (Owns(record)) record->SaveBeside();
}

void TDownloadSystem::LeaveDownloaders(TDownloader* Downloader) {
    if (Downloaders.removeAll(Downloader) > 0) Downloader->DownloadInfo->ForgetPartBytes();
}

void TDownloadSystem::PauseAll() {
    Closing_ = true;
    const QList<TDownloader*> active = Downloaders;
    for (TDownloader* dl : active)
        if (Downloaders.contains(dl)) dl->Pause(); // each record is saved as paused
}

void TDownloadSystem::ScheduleAllActive() {
    const TVocabulary& v = Vocabulary();
    // The queued ones first: each pause below frees a place, and the queue must have
    // nothing left to start in it.
    const TLDIList queued = Downloads.GetByStatus(v.Queued);
    for (TLocalDownloadinfo* record : queued)
        SetRecordStatus(record, v.Scheduled, ImageIndex::Scheduled);
    const QList<TDownloader*> running = Downloaders;
    for (TDownloader* dl : running) {
        if (!Downloaders.contains(dl)) continue;
        TLocalDownloadinfo* record = dl->DownloadInfo;
        // set before the pause, so that its handler keeps it scheduled; saved after it
        record->SetStatus(v.Scheduled);
        record->ImageIndex = ImageIndex::Scheduled;
        dl->Pause();
        SaveSoon(record);
        UpdateRow(record);
    }
}

void TDownloadSystem::DownloadNextInQueue() {
    if (Closing_) return;
    try {
        const TLDIList queued = Downloads.GetByStatus(Vocabulary().Queued);
        const int places = MaxSimultaneousDownloads();
        for (TLocalDownloadinfo* record : queued) {
            if (NumberOfDownloading() >= places) break;
            if (InList(record) && record->Status == Vocabulary().Queued) AddDownload(record);
        }
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.DownloadNextInQueue");
    }
}

int TDownloadSystem::NumberOfDownloading() const {
    int n = 0;
    for (const TDownloader* dl : Downloaders)
        if (!dl->DownloadInfo->Status.contains(Vocabulary().CombiningFiles)) ++n;
    return n;
}

TDownloader* TDownloadSystem::AssociatedDownloader(const TLocalDownloadinfo* record) const {
    for (TDownloader* dl : Downloaders)
        if (dl->DownloadInfo == record) return dl;
    return nullptr;
}

TDownloadForms* TDownloadSystem::GetDownloadForms(const TDownloader* Downloader) const {
    for (const auto& holder : DownloadFormsList)
        if (holder->Downloader.get() == Downloader) return holder.get();
    return nullptr;
}

TDownloadForms* TDownloadSystem::FormsBySerial(quint64 serial) const {
    for (const auto& holder : DownloadFormsList)
        if (holder->Serial == serial) return holder.get();
    return nullptr;
}

TDownloadForms* TDownloadSystem::LiveForms(const TDownloader* Downloader) const {
    // Events of a downloader that was set aside, released or whose record was deleted are
    // late news about a download that is no longer its business.
    if (!Downloaders.contains(const_cast<TDownloader*>(Downloader))) return nullptr;
    TDownloadForms* holder = GetDownloadForms(Downloader);
    if (!holder || holder->Released || !Owns(Downloader->DownloadInfo)) return nullptr;
    return holder;
}

void TDownloadSystem::ShowDownloadForm(TDownloader* Downloader) {
    try {
        TDownloadForms* holder = GetDownloadForms(Downloader);
        if (!holder) return;
        if (!holder->DownloadWindow) holder->DownloadWindow = Ui_.CreateProgress(*holder);
        if (holder->DownloadWindow) holder->DownloadWindow->ShowOnTop();
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.ShowDownloadForm(Downloader : TDownloader)");
    }
}

void TDownloadSystem::HideDownloadForm(TDownloader* Downloader) {
    TDownloadForms* holder = GetDownloadForms(Downloader);
    if (holder && holder->DownloadWindow) holder->DownloadWindow->Hide();
}

void TDownloadSystem::CloseProgress(TDownloadForms* holder) {
    if (holder->DownloadWindow) holder->DownloadWindow->Close();
}

void TDownloadSystem::AllowFree(TDownloadForms* holder) {
    if (!holder) return;
    holder->Released = true;
    LeaveDownloaders(holder->Downloader.get());
}

void TDownloadSystem::FreeReleased() {
    try {
        // Taken out of the list before they go: a downloader may still report while it is
        // destroyed, and its events must not find it.
        std::vector<std::unique_ptr<TDownloadForms>> released;
        for (auto it = DownloadFormsList.begin(); it != DownloadFormsList.end();) {
            if ((*it)->Released) {
                released.push_back(std::move(*it));
                it = DownloadFormsList.erase(it);
            } else {
                ++it;
            }
        }
        released.clear();
        std::erase_if(Retired_, [this](const std::unique_ptr<TLocalDownloadinfo>& record) {
            return std::none_of(DownloadFormsList.begin(), DownloadFormsList.end(),
                                [&record](const auto& holder) {
                                    return holder->Downloader->DownloadInfo == record.get();
                                });
        });
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.FreeTimerTimer(Sender: TObject)");
    }
}

bool TDownloadSystem::FileNameInUse(const QString& strFileName) const {
    return std::any_of(Downloads.begin(), Downloads.end(), [&](const TLocalDownloadinfo* r) {
        return r->LocalFileName == strFileName && r->Status != Vocabulary().Done;
    });
}

QStringList TDownloadSystem::GetDatFileNames() {
    QStringList paths;
    try {
        // Record files are always written as ".dat"; "X.DAT" would not load as X's record.
        const QDir folder(TLocalDownloadinfo::PartialDownloadsFolder());
        for (const QString& name :
             folder.entryList({"*.dat"}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive,
                              QDir::Unsorted))
            paths.append(folder.filePath(name));
    } catch (...) {
        ReportCurrentException("function TDownloadSystem.GetDatFileNames : TStringList");
    }
    return paths;
}

void TDownloadSystem::UpdateGridInfo() {
    try {
        const TVocabulary& v = Vocabulary();
        // Off unless the user asks for it: a finished download whose file was moved or
        // deleted keeps its row (opening it says the file is gone) until the user removes it.
        const bool removeMissing = ReadBool(kOptions, "RemoveUnexistingFilesFromList", false);
        // One listing of the folder for all records: the list may be long.
        const QHash<QString, TPartSummary> parts =
            SummarisePartFiles(TLocalDownloadinfo::PartialDownloadsFolder());
        for (const QString& path : GetDatFileNames()) {
            auto record = std::make_unique<TLocalDownloadinfo>(nullptr, path.chopped(4));
            const TPartSummary onDisk = parts.value(QFileInfo(record->TempFileName).fileName());
            record->SetPartBytes(onDisk.bytes);
            // A join that delivered the file and stopped before the download was marked
            // done: every part is gone and the output has the whole size. The status stored
            // last may be any of the download's (its changes are written a moment later);
            // a known size says that it had parts.
            const QFileInfo output(record->LocalFileName);
            const bool delivered =
                record->Status != v.Done && !record->LocalFileName.isEmpty() && onDisk.files == 0 &&
                (record->FileSize > 0 || (record->FileSize == 0 && record->Status == v.CombiningFiles)) &&
                output.isFile() && output.size() == record->FileSize;
            // Stored done as its join began, which stopped before the file was in place:
            // the first part is still there.
            const bool joinCutShort = record->Status == v.Done && onDisk.files > 0 &&
                                      QFileInfo(record->TempFileName + ".0").isFile();
            // A download that never got a part file is dropped; one that has parts on disk
            // never is, whatever stopped it.
            const bool discard =
                record->LocalFileName.isEmpty() ||
                (removeMissing && record->Status == v.Done && !joinCutShort &&
                 !QFile::exists(record->LocalFileName)) ||
                (record->Status == v.Downloading && onDisk.files == 0 && !delivered);
            if (discard) {
                record->DeleteDatFile();
                continue;
            }
            if (delivered) {
                record->SetStatus(v.Done);
                record->ImageIndex = ImageIndex::Done;
                record->Save();
            }
            // No download restarts by itself after a restart of the program; an interrupted
            // join goes on when the download is resumed.
            if (record->Status == v.Downloading || record->Status == v.Queued ||
                record->Status == v.CombiningFiles || joinCutShort) {
                record->SetStatus(v.Paused);
                record->ImageIndex = ImageIndex::Paused;
                record->Save();
            }
            Downloads.Add(record.get());
            Records_.push_back(std::move(record));
        }
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.UpdateGridInfo");
    }
}

void TDownloadSystem::CheckAllForTimeOut() {
    try {
        // A time-out may end a download and so change the list while it is walked.
        const QList<TDownloader*> active = Downloaders;
        for (TDownloader* dl : active)
            if (Downloaders.contains(dl) && dl->DownloadInfo->ImageIndex != ImageIndex::Failed)
                dl->CheckSlotsForTimeOut(TickCount());
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.CheckAllForTimeOut");
    }
}

void TDownloadSystem::OnAllDownloadsComplete() {
    try {
        // What follows may end the program or power the machine off: every record saved
        // by the worker (the last one's "Done" among them) is on disk first.
        TLocalDownloadinfo::WaitForSaves();
        if (ReadBool(kOptions, "ConnectUsingDialUp", false) &&
            ReadBool(kOptions, "DisconnectAfterDownload", false))
            Ui_.HangUp();
        if (Ui_.ShutdownAfterDownloading()) {
            Ui_.ShutDown();
            return;
        }
        if (ReadBool(kOptions, "AutoCloseAfterDownloads", false)) Ui_.ExitProgram();
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.OnAllDownloadsComplete");
    }
}

void TDownloadSystem::SlotAuthenticated(TDownloader* Downloader, TPartDownloadSlot* Slot) {
    try {
        if (!GetDownloadForms(Downloader) || Downloader->Slots.IndexOf(Slot) < 0) return;
        Slot->Authenticated = true;
        Slot->Start(nullptr, ReadInteger(kOptions, "TimeOutTime", 30000));
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.SlotAuthenticated(Downloader : TDownloader; Slot : TPartDownloadSlot)");
    }
}

void TDownloadSystem::AbortSlotAuthenticated(TDownloader* Downloader, TPartDownloadSlot* Slot) {
    try {
        if (!GetDownloadForms(Downloader) || Downloader->Slots.IndexOf(Slot) < 0) return;
        Slot->Authenticated = true;
        Slot->SetErrorState(fmeLoginFailed);
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.AbortSlotAuthenticated(Downloader : TDownloader; Slot : TPartDownloadSlot)");
    }
}

void TDownloadSystem::StopRetryTimer(TLocalDownloadinfo* record) {
    if (!record->RetryTimer) return;
    // It may be the timer whose tick is running now.
    QTimer* timer = record->RetryTimer.release();
    timer->stop();
    timer->deleteLater();
}

void TDownloadSystem::OnRetryTimer(QTimer* timer) {
    try {
        TLocalDownloadinfo* record = nullptr;
        for (const auto& r : Records_)
            if (timer && r->RetryTimer.get() == timer) record = r.get();
        if (!record) return;
        record->RetryCountdown -= 1;
        TDownloader* dl = AssociatedDownloader(record);
        TDownloadForms* holder = dl ? GetDownloadForms(dl) : nullptr;
        if (record->RetryCountdown <= 0) {
            StopRetryTimer(record);
            if (dl) {
                dl->RestartDownload();
                if (holder && holder->DownloadWindow)
                    holder->DownloadWindow->ShowStatus(Vocabulary().ContactingHost,
                                                       StatusColor(record->ImageIndex));
            }
        } else if (holder && holder->DownloadWindow) {
            holder->DownloadWindow->ShowStatus(
                record->Status + " (" + QString::number(record->RetryCountdown) + ")",
                StatusColor(record->ImageIndex));
        }
        UpdateRow(record);
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.OnRetryTimer(Sender : TObject)");
    }
}

void TDownloadSystem::AddToList(TLocalDownloadinfo* record) {
    if (!Owns(record)) return;
    if (!InList(record)) Downloads.Add(record);
    UpdateRow(record);
}

void TDownloadSystem::ForgetCategory(const TCategory* category) {
    for (const auto* records : {&Records_, &Retired_})
        for (const auto& r : *records)
            if (r->Category == category) r->Category = nullptr;
}

void TDownloadSystem::Retire(TLocalDownloadinfo* record) {
    StopRetryTimer(record);
    Pending_.removeAll(record);
    Downloads.Remove(record);
    List_.UpdateRow(record); // no longer in the list: its row goes
    const auto it = std::find_if(Records_.begin(), Records_.end(),
                                 [record](const auto& r) { return r.get() == record; });
    if (it == Records_.end()) return;
    Retired_.push_back(std::move(*it));
    Records_.erase(it);
}

void TDownloadSystem::DeleteDownloads(const TLDIList& records) {
    try {
        std::vector<TDownloader*> aside;
        for (TLocalDownloadinfo* record : records) {
            if (!Owns(record)) continue;
            if (TDownloader* dl = AssociatedDownloader(record)) {
                aside.push_back(dl);
                Downloads.Remove(record);
                UpdateRow(record);
            } else {
                Pending_.removeAll(record); // a late save would bring the record back
                record->DeleteDatFile();
                record->DeletePartFiles();
                Retire(record);
            }
        }
        // Each abort comes back here through OnAbort, then without a downloader.
        for (TDownloader* dl : aside)
            if (Downloaders.contains(dl)) dl->Abort();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.DeleteItems(L : TLDIList; DeleteWarning : Boolean)");
    }
}

void TDownloadSystem::OnFileSizeRequestDone(TDownloader* Downloader) {
    TDownloadForms* holder = LiveForms(Downloader);
    if (!holder) return;
    TLocalDownloadinfo* record = Downloader->DownloadInfo;
    // Stored with the next changes: a divided download is stored at once as it divides,
    // a download in one part ends with its record stored done before its file is in
    // place, and a resume before either asks its first part from its end, which the
    // server answers with the size.
    SaveSoon(record);
    if (holder->DownloadFileInfo)
        holder->DownloadFileInfo->ShowSize(BytesToPresentableString(record->FileSize));
}

void TDownloadSystem::OnAuthenticationRequired(TDownloader* Downloader, TPartDownloadSlot* Slot) {
    if (LiveForms(Downloader)) Ui_.AskCredentials(Downloader, Slot);
}

void TDownloadSystem::OnStartDownload(TDownloader* Downloader) {
    if (!LiveForms(Downloader)) return;
    // The record with its address was saved for good when the download was added; its
    // status as it starts is written with the next changes.
    SaveSoon(Downloader->DownloadInfo);
    if (ReadBool(kOptions, "ShowDownloadWindow", true)) ShowDownloadForm(Downloader);
}

void TDownloadSystem::OnDownloadError(TDownloader* Downloader) {
    try {
        TDownloadForms* holder = LiveForms(Downloader);
        if (!holder) return;
        TLocalDownloadinfo* record = Downloader->DownloadInfo;
        const TVocabulary& v = Vocabulary();
        if (record->Status == v.Scheduled) return;
        if (holder->DownloadFileInfo && holder->DownloadFileInfo->IsVisible())
            holder->DownloadFileInfo->ShowError(Translate("Error:") + " " + Downloader->LastError,
                                                StatusColor(record->ImageIndex));
        if (holder->DownloadWindow && holder->DownloadWindow->IsVisible()) {
            holder->DownloadWindow->SetCaption(Downloader->LastError + ": " +
                                               QFileInfo(record->LocalFileName).fileName());
            holder->DownloadWindow->ShowStatus(record->Status, StatusColor(record->ImageIndex));
            record->SetStatus(v.CouldntConnect);
            record->ImageIndex = ImageIndex::Failed;
        }
        SaveSoon(record);
        UpdateRow(record);

        if (Downloader->RestartCount >= ReadInteger(kOptions, "RetryTimes", 10)) {
            // Given up: the record keeps its error status until the user resumes it.
            Ui_.DownloadEnded(record->LocalFileName,
                              Downloader->LastError.isEmpty() ? record->Status : Downloader->LastError,
                              false);
            LeaveDownloaders(Downloader);
            CloseProgress(holder);
            AllowFree(holder);
            DownloadNextInQueue();
            if (Downloaders.isEmpty()) OnAllDownloadsComplete();
            return;
        }
        if (!record->RetryTimer) {
            record->RetryTimer = std::make_unique<QTimer>();
            QTimer* timer = record->RetryTimer.get();
            timer->setInterval(1000);
            connect(timer, &QTimer::timeout, this, [this, timer] { OnRetryTimer(timer); });
            record->RetryCountdown = ReadInteger(kOptions, "RetryDelay", 30);
            timer->start();
            UpdateRow(record);
        }
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.OnDownloadError(Downloader : TDownloader)");
    }
}

void TDownloadSystem::OnUpdate(TDownloader* Downloader) {
    TDownloadForms* holder = LiveForms(Downloader);
    if (!holder) return;
    if (holder->DownloadWindow && holder->DownloadWindow->IsVisible())
        holder->DownloadWindow->UpdateInfo();
    UpdateRow(Downloader->DownloadInfo);
}

void TDownloadSystem::OnResume(TDownloader* Downloader) {
    TDownloadForms* holder = LiveForms(Downloader);
    if (!holder) return;
    if (holder->DownloadWindow) holder->DownloadWindow->UpdateInfo();
    UpdateRow(Downloader->DownloadInfo);
}

void TDownloadSystem::OnSlotChange(TDownloader* Downloader, TPartDownloadSlot* Slot) {
    TDownloadForms* holder = LiveForms(Downloader);
    if (holder && holder->DownloadWindow) holder->DownloadWindow->UpdateSlot(Slot);
}

void TDownloadSystem::OnSlotDelete(TDownloader* Downloader, TPartDownloadSlot* Slot) {
    TDownloadForms* holder = LiveForms(Downloader);
    if (holder && holder->DownloadWindow && holder->DownloadWindow->IsVisible())
        holder->DownloadWindow->RemoveSlot(Slot);
}

void TDownloadSystem::OnPingedMirror(TDownloader*, TFileMirror* Mirror, int) {
    if (Mirror) ServerStats().AddPing(Mirror->Url.Host, Mirror->PingTime);
}

void TDownloadSystem::OnPartSpeed(TDownloader*, const QString& host, qint64 bytesPerSecond) {
    ServerStats().AddSpeed(host, int(std::min<qint64>(bytesPerSecond, INT_MAX)));
}

void TDownloadSystem::OnAllPartsDone(TDownloader* Downloader) {
    try {
        TDownloadForms* holder = LiveForms(Downloader);
        if (!holder || Joining_.contains(holder->Serial)) return;
        Downloader->StopProgressTimer();
        CloseProgress(holder);
        TLocalDownloadinfo* record = Downloader->DownloadInfo;
        if (!record->LocalFileName.isEmpty()) {
            record->SetStatus(Vocabulary().CombiningFiles);
            record->ImageIndex = ImageIndex::Done;
            // The record is stored done before the join puts the file in place, which it
            // waits for, and not written again at the end when nothing else changed. A
            // crash during the join resumes it whatever the stored status says: the parts
            // on disk still cover the file (the first one grown over the next ones), and a
            // record stored done beside its first part is a join that did not end (see
            // UpdateGridInfo). Without a known size the end decides it and stores it.
            Pending_.removeAll(record);
            if (record->FileSize > 0)
                record->SaveBesideAsDone();
            else
                SaveSoon(record);
            StartJoin(holder);
        } else {
            SaveNow(record);
        }
        UpdateRow(record);
        DownloadNextInQueue(); // a joining download no longer takes a place
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.OnAllPartsDone(Downloader : TDownloader)");
    }
}

void TDownloadSystem::StartJoin(TDownloadForms* holder) {
    const TLocalDownloadinfo* record = holder->Downloader->DownloadInfo;
    const quint64 serial = holder->Serial;
    Joining_.append(serial);
    // The join may outlive the holder (an abort meanwhile) and even this object.
    const QPointer<TDownloadSystem> self(this);
    const auto live = [self, serial]() -> TDownloader* {
        if (!self) return nullptr;
        TDownloadForms* h = self->FormsBySerial(serial);
        return h ? h->Downloader.get() : nullptr;
    };
    TCombineParts::THandlers handlers;
    handlers.OnStatus = [self, live](const QString& status) {
        TDownloader* dl = live();
        if (!dl || !self->LiveForms(dl)) return;
        dl->DownloadInfo->SetStatus(status);
        self->UpdateRow(dl->DownloadInfo);
    };
    handlers.OnMessage = [self](const QString& message) {
        if (self) self->Ui_.ShowMessage(message);
    };
    handlers.OnFilesCombined = [self, serial, live](bool complete) {
        if (!self) return;
        self->Joining_.removeAll(serial);
        if (TDownloader* dl = live()) {
            if (complete)
                self->OnFilesCombined(dl);
            else
                self->JoinFailed(dl);
        }
    };
    TCombineParts::TJob job;
    job.TmpFileName = record->TempFileName;
    job.LclFileName = record->LocalFileName;
    job.RemoteFSize = record->FileSize;
    job.SinglePart = holder->Downloader->FetchedInOnePart();
    job.BeforeDelivery = [dat = record->DatFileName()] { TLocalDownloadinfo::WaitForSavesOf(dat); };
    TCombineParts::Start(job, std::move(handlers));
}

void TDownloadSystem::JoinFailed(TDownloader* Downloader) {
    TDownloadForms* holder = LiveForms(Downloader);
    if (!holder) return;
    // The join has told the user what it could not open. Calling the download done would
    // hide that; as paused, resuming it joins the parts left on disk again.
    AllowFree(holder);
    SetRecordStatus(Downloader->DownloadInfo, Vocabulary().Paused, ImageIndex::Paused);
}

void TDownloadSystem::OnFilesCombined(TDownloader* Downloader) {
    try {
        TDownloadForms* holder = LiveForms(Downloader);
        if (!holder) return;
        TLocalDownloadinfo* record = Downloader->DownloadInfo;
        if (record->FileSize == -1) record->FileSize = QFileInfo(record->LocalFileName).size();
        record->SetStatus(Vocabulary().Done);
        record->ImageIndex = ImageIndex::Done;
        LeaveDownloaders(Downloader);
        UpdateRow(record);
        if (!record->LocalFileName.isEmpty() && !holder->DownloadComplete) {
            const bool show = record->Category ? record->Category->ShowCompleteDialog
                                               : ReadBool(kOptions, "ShowCompletedDialog", true);
            if (show) {
                // The dialog hands the holder to AllowFree when it closes.
                holder->DownloadComplete = Ui_.CreateComplete(*holder);
                if (holder->DownloadComplete) holder->DownloadComplete->Show();
            } else {
                AllowFree(holder);
            }
            Ui_.DownloadEnded(record->LocalFileName, QString(), holder->DownloadComplete != nullptr);
        }
        if (ReadBool(kOptions, "RemoveSuccessfulDownloadFromList", false)) {
            TLDIList done;
            done.Add(record);
            DeleteDownloads(done); // the finished file stays
        } else if (!record->StoredDone()) {
            // Written beside the next transfers: a crash before it lands leaves the record
            // as it was during the join, which the next start finishes again.
            Pending_.removeAll(record);
            record->SaveBeside();
        }
        if (Downloaders.isEmpty()) OnAllDownloadsComplete();
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.OnFilesCombined(Downloader : TDownloader)");
    }
}

void TDownloadSystem::OnAbort(TDownloader* Downloader) {
    try {
        TDownloadForms* holder = LiveForms(Downloader);
        if (!holder) return;
        TLocalDownloadinfo* record = Downloader->DownloadInfo;
        StopRetryTimer(record);
        LeaveDownloaders(Downloader);
        TLDIList aborted;
        aborted.Add(record);
        DeleteDownloads(aborted);
        CloseProgress(holder);
        AllowFree(holder);
        DownloadNextInQueue();
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.OnAbort(Downloader : TDownloader)");
    }
}

void TDownloadSystem::OnPause(TDownloader* Downloader) {
    try {
        TDownloadForms* holder = LiveForms(Downloader);
        // a join is not paused: it ends in moments, and cut short it resumes at the next start
        if (!holder || Joining_.contains(holder->Serial)) return;
        TLocalDownloadinfo* record = Downloader->DownloadInfo;
        StopRetryTimer(record);
        LeaveDownloaders(Downloader);
        CloseProgress(holder);
        if (!(holder->DownloadFileInfo && holder->DownloadFileInfo->IsVisible())) AllowFree(holder);
        if (record->Status != Vocabulary().Scheduled)
            SetRecordStatus(record, Vocabulary().Paused, ImageIndex::Paused);
        else
            UpdateRow(record);
        DownloadNextInQueue();
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.OnPause(Downloader : TDownloader)");
    }
}

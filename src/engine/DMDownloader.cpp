#include "engine/DMDownloader.h"

#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/PartFiles.h"
#include "engine/RangeSplit.h"
#include "engine/Unit_SiteManager.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "mirrors/Unit_GetMirrorList.h"
#include "mirrors/Unit_ServerStats.h"
#include "platform/ErrorReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const char* const kSlotChange =
    "procedure TDownloader.SlotChange(Slot : TPartDownloadSlot;State : TPartDownloaderState)";

// A far range is never smaller: below this the part file, the record save and the
// request a new range costs outweigh what it can save.
constexpr qint64 kSmallestResplit = 512 * 1024;

// A transfer between its request and its end: it holds a connection.
bool HoldsConnection(TPartDownloaderState state) {
    switch (state) {
    case pdContacting:
    case pdConnected:
    case pdGotFileSize:
    case pdGotResumeInfo:
    case pdDownloading:
    case pdRangeEnd: return true;
    default: return false;
    }
}

} // namespace

TDownloader::TDownloader(TLocalDownloadinfo* info, int SplitParts, bool tryLocalMirrorlist,
                         bool, bool canStartNow, bool ContactNow, TPinger pinger)
    : DownloadInfo(info), ResumeText(::ResumeText(rsUnknown)), CanStartNow(canStartNow),
      NumParts(std::max(1, SplitParts)), TryLocalMirrorlist(tryLocalMirrorlist),
      Connections_(std::max(1, SplitParts)) {
    try {
        Slots.Session = DownloadInfo->Session;
        Timer.setInterval(100);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            Speed.Update(TransferCount());
            MeasureConnections();
            RetirePartDownloader(SplitRanges());
            Fire(&TDownloader::OnUpdate);
        });
        SetRecordStatus(Vocabulary().ContactingHost, ImageIndex::Contacting);

        TFileMirror* main = Mirrors.Add(std::make_unique<TFileMirror>(DownloadInfo->URL->Url));
        MarkIfUnusable(main);
        PingSystem = std::make_unique<TPingSystem>(8, std::move(pinger));
        PingSystem->OnPingedMirror = [this](TFileMirror* m) { PingedMirror(m); };
        PingSystem->AddMirror(main);

        TFileMirror* first = main;
        if (TryLocalMirrorlist) {
            auto found = GetMirrors(DownloadInfo->URL->Url);
            ServerStats().SortMirrors(*found);
            std::vector<TFileMirror*> added;
            while (found->Count() > 0) {
                TFileMirror* m = Mirrors.Add(found->Take(found->Get(0)));
                MarkIfUnusable(m);
                added.push_back(m);
                if (m->Url.Url == DownloadInfo->URL->Url) first = m;
            }
            for (TFileMirror* m : added)
                if (m->ErrorState == fmeNone) PingSystem->AddMirror(m);
        }

        TPartDownloadSlot* slot0 = Slots.NewSlot();
        slot0->FileName = Base() + ".0";
        slot0->Mirror = first;
        slot0->OnChange = [this](TPartDownloadSlot* s, TPartDownloaderState st) { SlotChange(s, st); };

        if ((ContactNow || CanStartNow) && !(AllPartsDone() && !DownloadInfo->LocalFileName.isEmpty())) {
            // Without a part on disk there is nothing to resume: the download starts over,
            // and the first connection learns the size again.
            if (DownloadInfo->NumOfParts != -1 && PartFiles(Base()).empty()) {
                DownloadInfo->NumOfParts = -1;
                DownloadInfo->FileSize = 0;
            }
            if (DownloadInfo->NumOfParts == -1)
                slot0->Start();
            else
                CreateParts();
        }
        // With every part on disk nothing is fetched: StartDownload goes on to the join.
    } catch (...) {
        ReportCurrentException("constructor TDownloader.Create");
    }
    Building_ = false;
}

void TDownloader::Fire(TDownloaderEvent TDownloader::*event) {
    if (Building_) {
        // The owner sets the handlers once the constructor has returned: what happened
        // meanwhile (a part file that cannot be opened) is told at the next loop turn.
        QMetaObject::invokeMethod(&Timer, [this, event] {
            if (this->*event) (this->*event)(this);
        }, Qt::QueuedConnection);
        return;
    }
    if (this->*event) (this->*event)(this);
}

void TDownloader::MarkIfUnusable(TFileMirror* mirror) {
    // An address of another kind (a mirror list line without "http://") is never chosen.
    if (mirror && !IsFetchableUrl(mirror->Url)) mirror->ErrorState = fmeCouldNotConnect;
}

TDownloader::~TDownloader() {
    Timer.stop();
    PingSystem.reset(); // late ping answers are dropped before the mirrors go
}

QString TDownloader::Base() const { return DownloadInfo->TempFileName; }

void TDownloader::SetRecordStatus(const QString& status, int imageIndex) {
    DownloadInfo->SetStatus(status);
    DownloadInfo->ImageIndex = quint8(imageIndex);
}

void TDownloader::StartDownload(int) {
    try {
        if (AllPartsDone() && !DownloadInfo->LocalFileName.isEmpty()) {
            DownloadInfo->ImageIndex = ImageIndex::Done;
            Fire(&TDownloader::OnAllPartsDone);
            return;
        }
        if (!Mirrors.GetMirror(DownloadInfo->URL->Url))
            Mirrors.Add(std::make_unique<TFileMirror>(DownloadInfo->URL->Url));
        Timer.start();
        Fire(&TDownloader::OnStartDownload);
    } catch (...) {
        ReportCurrentException("procedure TDownloader.StartDownload(SplitParts : Integer)");
    }
}

void TDownloader::RestartDownload() {
    ++RestartCount;
    SetRecordStatus(Vocabulary().ContactingHost, ImageIndex::Contacting);
    for (int i = 0; i < Slots.Count(); ++i) {
        TPartDownloadSlot* slot = Slots.GetSlot(i);
        if (slot->StatusText == Vocabulary().Done) continue;
        slot->Authenticated = false;
        slot->Start();
    }
}

void TDownloader::Abort() {
    Aborted = true;
    Slots.AbortAll();
    Fire(&TDownloader::OnAbort);
}

void TDownloader::Pause() {
    Paused = true;
    Slots.PauseAll();
    Fire(&TDownloader::OnPause);
}

qint64 TDownloader::TransferCount() const {
    qint64 sum = 0;
    for (int i = 0; i < Slots.Count(); ++i) sum += Slots.GetSlot(i)->TransferCount();
    return sum;
}

QString TDownloader::TimeLeft() const {
    if (DownloadInfo->FileSize <= 0) return "N/A";
    return Speed.TimeLeft(DownloadInfo->FileSize - TransferCount());
}

bool TDownloader::TransferRunning() const {
    for (int i = 0; i < Slots.Count(); ++i) {
        const TPartDownloader* part = Slots.GetSlot(i)->PartDownloader();
        if (part && HoldsConnection(part->State)) return true;
    }
    return false;
}

bool TDownloader::AllPartsDone() const {
    // An unknown size is only ever known to be complete when its one part has ended.
    const qint64 size = DownloadInfo->FileSize;
    if (size <= 0) return false;
    // The slots' own files first, one look at each; the folder (which holds every download
    // of a batch) is listed only when they leave a gap that part files of an earlier
    // division may fill. More part files can only cover more.
    std::vector<TPartFile> own;
    for (int i = 0; i < Slots.Count(); ++i) {
        const TPartDownloadSlot* slot = Slots.GetSlot(i);
        const QFileInfo file(slot->FileName);
        if (file.isFile()) own.push_back({slot->StartB(), file.filePath(), file.size()});
    }
    std::sort(own.begin(), own.end(),
              [](const TPartFile& a, const TPartFile& b) { return a.start < b.start; });
    return PartsCover(own, size) || PartsCover(PartFiles(Base()), size);
}

bool TDownloader::FetchedInOnePart() const {
    return Slots.Count() == 1 && DownloadInfo->NumOfParts == 1;
}

TFileMirror* TDownloader::ChooseMirror() const {
    std::vector<TFileMirror*> candidates;
    for (const auto& m : Mirrors)
        if (m->ErrorState == fmeNone) candidates.push_back(m.get());
    if (candidates.empty()) return nullptr;
    const auto weight = [this](const TFileMirror* m) {
        return qint64(Slots.NumberOfSlotsUsingFileMirror(m) + 1) * m->PingTime;
    };
    for (size_t i = 0; i + 1 < candidates.size(); ++i)
        if (weight(candidates[i]) <= weight(candidates[i + 1])) return candidates[i];
    return candidates.back();
}

qint64 TDownloader::MirrorSpeed(const TFileMirror* mirror) const {
    return mirror ? Speeds_.MirrorSpeed(mirror->Url.Url) : 0;
}

TFileMirror* TDownloader::ChooseFastestMirror() const {
    TFileMirror* fastest = nullptr;
    qint64 best = 0, ever = 0; // ever: also mirrors that failed since
    for (const auto& m : Mirrors) {
        const qint64 speed = MirrorSpeed(m.get());
        ever = std::max(ever, speed);
        if (m->ErrorState == fmeNone && speed > best) {
            fastest = m.get();
            best = speed;
        }
    }
    if (ever == 0) return ChooseMirror();
    if (fastest && best * 3 >= ever) return fastest;
    // What is left was measured slow: a mirror not measured yet may do better.
    TFileMirror* untried = nullptr;
    for (const auto& m : Mirrors)
        if (m->ErrorState == fmeNone && MirrorSpeed(m.get()) == 0 &&
            (!untried || m->PingTime < untried->PingTime))
            untried = m.get();
    return untried ? untried : fastest;
}

bool TDownloader::IsSlow(const TFileMirror* mirror) const {
    const qint64 speed = MirrorSpeed(mirror);
    if (speed <= 0) return false;
    for (const auto& m : Mirrors)
        if (m->ErrorState == fmeNone && MirrorSpeed(m.get()) > 3 * speed) return true;
    return false;
}

void TDownloader::CreateParts() {
    try {
        if (AllPartsDone() && !DownloadInfo->LocalFileName.isEmpty()) {
            DownloadInfo->ImageIndex = ImageIndex::Done;
            Fire(&TDownloader::OnAllPartsDone);
            return;
        }
        const qint64 size = DownloadInfo->FileSize;
        std::vector<TPartFile> parts = PartFiles(Base());
        TPartDownloadSlot* slot0 = Slots.GetSlot(0);
        const auto handler = [this](TPartDownloadSlot* s, TPartDownloaderState st) { SlotChange(s, st); };

        if (parts.empty() || DownloadInfo->NumOfParts == -1) {
            const qint64 threshold = qint64(ReadInteger("Options", "SmallestSplitSize", 100)) * 1024;
            if (threshold >= size) return; // fetched by slot 0 alone
            const int n = NumParts;
            const qint64 c = slot0->TransferCount();
            const qint64 q = qint64(std::nearbyint(double(size - c) / double(n)));
            if (q <= 0) return;
            std::vector<TPartDownloadSlot*> created;
            for (int k = 1; k < n; ++k) {
                TPartDownloadSlot* slot = Slots.NewSlot();
                slot->OnChange = handler;
                const qint64 start = c + k * q;
                slot->SetStartB(start);
                slot->SetEndB(k == n - 1 ? size - 1 : c + (k + 1) * q - 1);
                slot->FileName = Base() + "." + QString::number(start);
                slot->FileSize = size;
                QFile partFile(slot->FileName);
                if (!partFile.exists() && !partFile.open(QIODevice::WriteOnly))
                    ReportError("procedure TDownloader.CreateParts", "Couldn't open part file.");
                slot->Mirror = ChooseMirror();
                created.push_back(slot);
            }
            slot0->SetEndB(c + q - 1);
            for (TPartDownloadSlot* slot : created) slot->Start();
            return;
        }

        // Resume from the part files on disk. The first part always starts at byte 0, also
        // when its file is gone; every other part file is one more slot.
        const qint64 firstSize = parts.front().start == 0 ? parts.front().size : 0;
        std::erase_if(parts, [size](const TPartFile& p) { return p.start == 0 || p.start >= size; });
        NumParts = int(parts.size()) + 1;
        for (size_t i = 0; i < parts.size(); ++i) {
            TPartDownloadSlot* slot = Slots.NewSlot();
            slot->OnChange = handler;
            slot->SetStartB(parts[i].start);
            slot->SetEndB(i + 1 < parts.size() ? parts[i + 1].start - 1 : size - 1);
            slot->FileName = parts[i].path;
            slot->DoneBytes = parts[i].size;
        }
        if (size > 0)
            for (int i = 0; i < Slots.Count(); ++i)
                Slots.GetSlot(i)->FileSize = size;
        if (Slots.Count() > 1)
            slot0->SetEndB(Slots.GetSlot(1)->StartB() - 1);
        else if (size > 0)
            slot0->SetEndB(size - 1);
        slot0->DoneBytes = firstSize;
        for (int i = 0; i < Slots.Count(); ++i) {
            TPartDownloadSlot* slot = Slots.GetSlot(i);
            const qint64 onDisk = PartFileSize(slot->FileName);
            const bool last = i + 1 == Slots.Count();
            const qint64 next = last ? size : Slots.GetSlot(i + 1)->StartB();
            if (next > 0 && slot->StartB() + onDisk >= next) { // bytes past the range are cut by the join
                slot->StatusText = Vocabulary().Done;
                if (!last) slot->Mirror = nullptr;
                continue;
            }
            slot->Mirror = ChooseMirror();
            slot->Start();
        }
    } catch (...) {
        ReportCurrentException("procedure TDownloader.CreateParts");
    }
}

void TDownloader::SplitAfterFirstConnection() {
    // A file below the smallest size split stays in its one part: nothing on disk to look
    // at (a listing of the folder costs the more, the more downloads it holds).
    const qint64 threshold = qint64(ReadInteger("Options", "SmallestSplitSize", 100)) * 1024;
    if (DownloadInfo->NumOfParts != -1 || threshold < DownloadInfo->FileSize) CreateParts();
    DownloadInfo->NumOfParts = Slots.Count();
    // A file fetched in one part resumes from its one part file whatever the count says:
    // it is stored with the record's next save. Parts divided are stored at once.
    if (Slots.Count() > 1) DownloadInfo->Save();
}

TPartDownloadSlot* TDownloader::GetNextIdleSlot() const {
    for (int i = 0; i < Slots.Count(); ++i) {
        TPartDownloadSlot* slot = Slots.GetSlot(i);
        if (slot->PartDownloader() && slot->PartDownloader()->State == pdIdle) return slot;
    }
    return nullptr;
}

void TDownloader::FailDownload(TPartDownloadSlot* Slot) {
    LastError = Slot->StatusText;
    SetRecordStatus(LastError, ImageIndex::Failed);
    Fire(&TDownloader::OnDownloadError);
}

bool TDownloader::MoveSlot(TPartDownloadSlot* Slot) {
    if (TFileMirror* mirror = ChooseFastestMirror()) {
        Slot->DropPartDownloader();
        Slot->Start(mirror);
        return true;
    }
    if (Slot->PartDownloader()) Slot->PartDownloader()->State = pdIdle;
    return false;
}

void TDownloader::TryToChangeSlotMirror(TPartDownloadSlot* Slot) {
    if (!Slot->Failed) {
        FailDownload(Slot);
        return;
    }
    TFileMirror* former = Slot->Mirror;
    if (!MoveSlot(Slot) && Slots.AllIdle()) {
        FailDownload(Slot);
        return;
    }
    const TVocabulary& v = Vocabulary();
    for (int i = 0; i < Slots.Count(); ++i) {
        TPartDownloadSlot* other = Slots.GetSlot(i);
        if (other == Slot || other->Mirror != former) continue;
        if (other->StatusText == v.Done || other->StatusText == v.Downloading ||
            other->StatusText == v.GettingFileInfo)
            continue;
        if (!MoveSlot(other) && Slots.AllIdle()) {
            FailDownload(Slot); // the error that ended it, not the status of a slot moved along
            return;
        }
    }
}

void TDownloader::AbsorbNext(TPartDownloadSlot* Slot) {
    const int index = Slots.IndexOf(Slot);
    TPartDownloadSlot* next = Slots.GetSlot(index + 1);
    const TVocabulary& v = Vocabulary();
    // A part on a slow mirror leaves a range whose connection is on its way alone: that
    // range was handed over to a faster mirror.
    const bool handedOver = next && next->PartDownloader() &&
                            HoldsConnection(next->PartDownloader()->State) && IsSlow(Slot->Mirror);
    if (next && next->StatusText != v.Done && next->StatusText != v.Downloading &&
        next->TransferCount() == 0 && !handedOver) {
        next->DropPartDownloader();
        if (QFile::exists(next->FileName)) QFile::remove(next->FileName);
        Slot->SetEndB(next->EndB());
        if (OnSlotDelete) OnSlotDelete(this, next);
        Speeds_.Forget(next);
        Slots.DeleteSlot(index + 1);
        NumParts = std::max(1, NumParts - 1);
        DownloadInfo->NumOfParts = Slots.Count();
        DownloadInfo->Save();
    }
    if (Slot->PartDownloader()) Slot->PartDownloader()->State = pdDownloading;
}

void TDownloader::SlotChange(TPartDownloadSlot* Slot, TPartDownloaderState) {
    try {
        TPartDownloader* part = Slot->PartDownloader();
        if (!part) return;
        const TVocabulary& v = Vocabulary();
        switch (part->State) {
        case pdContacting:
            Speeds_.RequestSent(Slot, TickCount());
            if (DownloadInfo->ImageIndex != ImageIndex::Transferring)
                SetRecordStatus(v.ContactingHost, ImageIndex::Contacting);
            break;
        case pdConnected:
            if (DownloadInfo->ImageIndex != ImageIndex::Transferring)
                SetRecordStatus(v.GettingFileInfo, ImageIndex::Contacting);
            break;
        case pdAuthRequired:
            if (OnAuthenticationRequired) {
                SiteManager().AddWaitingSlot(Slot->Mirror->Url, Slot->Realm, Slot);
                OnAuthenticationRequired(this, Slot);
            }
            break;
        case pdGotFileSize:
            if (DownloadInfo->FileSize > 0 && part->FileSize > 0 &&
                part->FileSize != DownloadInfo->FileSize) {
                RejectFileSize(part);
                return;
            }
            // 0: not asked yet; -1: a server that named no length (asked again on resume)
            if (DownloadInfo->FileSize <= 0) {
                DownloadInfo->FileSize = Slot->FileSize;
                if (Slots.IndexOf(Slot) == 0) Fire(&TDownloader::OnFileSizeRequestDone);
                if (ResumeSupport != rsUnknown && !CanStartNow) {
                    Pause();
                    return;
                }
                if (ResumeSupport == rsYes && Slots.Count() < NumParts) SplitAfterFirstConnection();
            }
            break;
        case pdGotResumeInfo:
            if (ResumeSupport == rsUnknown) {
                ResumeSupport = part->ResumeSupport;
                ResumeText = part->ResumeText;
                Fire(&TDownloader::OnResume);
                if (DownloadInfo->FileSize != 0 && !CanStartNow) {
                    Pause();
                    return;
                }
                if (ResumeSupport == rsYes && Slots.Count() < NumParts && Slot->FileSize > 0)
                    SplitAfterFirstConnection();
            }
            break;
        case pdDownloading:
            if (Slot->Mirror) Speeds_.FirstByte(Slot, Slot->Mirror->Url.Url, TickCount());
            RestartCount = 0;
            if (DownloadInfo->ImageIndex != ImageIndex::Transferring)
                SetRecordStatus(v.Downloading, ImageIndex::Transferring);
            break;
        case pdPartDone: {
            if (!Aborted && !Paused && Slot->AverageSpeed > 0 && OnPartSpeed && Slot->Mirror)
                OnPartSpeed(this, Slot->Mirror->Url.Host, Slot->AverageSpeed);
            Slot->ResizePartFile();
            // A server that named no length: the one part, ended properly, is the file.
            if (DownloadInfo->FileSize <= 0 && Slot->EndB() == 0 && Slots.IndexOf(Slot) == 0)
                DownloadInfo->FileSize = PartFileSize(Slot->FileName);
            // an open-ended first part is the whole file, whatever its length
            const bool wholeFile = Slots.IndexOf(Slot) == 0 && Slot->EndB() == 0;
            if (TPartDownloadSlot* idle = GetNextIdleSlot()) {
                idle->SetPartDownloader(Slot->TakePartDownloader());
                idle->Start(Slot->Mirror);
            } else {
                // The connection is free: it may take the far range of a part still running.
                RetirePartDownloader(SplitRanges(Slot->TakePartDownloader(), Slot->Mirror));
                // A transfer still running may yet write or cut its part file: the join waits
                // for its end, even when the files on disk already cover the whole file.
                if ((wholeFile || AllPartsDone()) && !TransferRunning() &&
                    !DownloadInfo->LocalFileName.isEmpty()) {
                    DownloadInfo->ImageIndex = ImageIndex::Done;
                    if (OnSlotChange) OnSlotChange(this, Slot);
                    Fire(&TDownloader::OnAllPartsDone);
                    return;
                }
            }
            break;
        }
        case pdRangeEnd:
            AbsorbNext(Slot);
            break;
        case pdError:
            if (ResumeSupport == rsYes && part->ErrorState == fmeResumeNotSupported &&
                Slots.GetSlot(0)->Mirror && part->Url->Host == Slots.GetSlot(0)->Mirror->Url.Host) {
                ResumeSupport = part->ResumeSupport;
                ResumeText = part->ResumeText;
                if (ResumeSupport == rsNo) Fire(&TDownloader::OnResume);
            }
            if (DownloadInfo->FileSize != 0)
                TryToChangeSlotMirror(Slot);
            else
                FailDownload(Slot);
            break;
        case pdPaused:
            if (Slots.AllPaused()) Fire(&TDownloader::OnPause);
            break;
        default:
            break;
        }
        if (OnSlotChange) OnSlotChange(this, Slot);
    } catch (...) {
        ReportCurrentException(kSlotChange);
    }
}

void TDownloader::RejectFileSize(TPartDownloader* part) {
    // Another file under the same name: none of its bytes is kept, and its mirror is
    // marked so that the part moves elsewhere.
    part->ErrorState = fmeFileSizeMismatch;
    part->ErrorText = Vocabulary().FilesizeMismatch;
    part->State = pdError;
    part->Stop();
}

void TDownloader::MeasureConnections() {
    const qint64 now = TickCount();
    for (int i = 0; i < Slots.Count(); ++i) {
        TPartDownloadSlot* slot = Slots.GetSlot(i);
        const TPartDownloader* part = slot->PartDownloader();
        if (part && slot->Mirror && (part->State == pdDownloading || part->State == pdRangeEnd))
            Speeds_.Sample(slot, part, slot->Mirror->Url.Url, now, part->BytesOnDisk);
        else
            Speeds_.Forget(slot);
    }
}

// The connection budget: at most Connections_ connections run on mirrors not measured
// slow, and never more than twice that in all. A connection on a slow mirror keeps the
// near piece of its range, sized to end about when the whole download does, and stops
// counting, so that the far piece goes to a new connection on the fastest mirror; once its
// piece is done it is not replaced. A part that finishes hands its connection to the new
// range when that goes to the same mirror (its slot keeps its place in range order, done).
std::unique_ptr<TPartDownloader> TDownloader::SplitRanges(std::unique_ptr<TPartDownloader> freed,
                                                          const TFileMirror* freedMirror) {
    if (Aborted || Paused || ResumeSupport != rsYes || DownloadInfo->FileSize <= 0 ||
        DownloadInfo->NumOfParts < 1 || Connections_ < 2)
        return freed;
    try {
        int counted = 0, running = 0;
        for (int i = 0; i < Slots.Count(); ++i) {
            const TPartDownloadSlot* slot = Slots.GetSlot(i);
            const TPartDownloader* part = slot->PartDownloader();
            if (!part || !HoldsConnection(part->State)) continue;
            ++running;
            if (!IsSlow(slot->Mirror)) ++counted;
        }
        if (counted >= Connections_ || running >= 2 * Connections_) return freed;
        // A far range is worth its connection when it takes at least four times what
        // opening one took on that mirror (measured: connect, request, first byte), and
        // never less than 512 KiB or the smallest size a download is split at.
        const qint64 smallest = qint64(ReadInteger("Options", "SmallestSplitSize", 100)) * 1024;
        const TVocabulary& v = Vocabulary();
        while (counted < Connections_ && running < 2 * Connections_) {
            TFileMirror* target = ChooseFastestMirror();
            if (!target) break;
            RangeSplit::TRequest request;
            request.newSpeed = MirrorSpeed(target);
            request.newSetupMs = Speeds_.SetupTime(target->Url.Url);
            request.minRange = std::max(
                {kSmallestResplit, smallest, request.newSpeed * 4 * request.newSetupMs / 1000});
            std::vector<TPartDownloadSlot*> candidates;
            bool allMeasured = request.newSpeed > 0;
            qint64 allSpeed = 0;
            for (int i = 0; i < Slots.Count(); ++i) {
                TPartDownloadSlot* slot = Slots.GetSlot(i);
                if (slot->StatusText != v.Done && slot->EndB() > 0)
                    request.bytesLeft += std::max<qint64>(0, slot->EndB() - slot->StartB() + 1 -
                                                                 slot->TransferCount());
                const TPartDownloader* part = slot->PartDownloader();
                if (!part || !HoldsConnection(part->State)) continue;
                qint64 speed = Speeds_.ConnectionSpeed(slot);
                if (speed <= 0) speed = MirrorSpeed(slot->Mirror);
                if (speed > 0)
                    allSpeed += speed;
                else
                    allMeasured = false;
                if (part->State != pdDownloading || slot->EndB() <= 0 ||
                    part->StartB != slot->StartB())
                    continue;
                candidates.push_back(slot);
                request.parts.push_back({slot->StartB() + part->BytesOnDisk, slot->EndB(), speed});
            }
            if (allMeasured)
                request.allSpeed = allSpeed + (Connections_ - counted) * request.newSpeed;
            const auto choice = RangeSplit::Choose(request);
            if (!choice) break;
            std::unique_ptr<TPartDownloader> reuse;
            if (freed && freedMirror == target) reuse = std::move(freed);
            if (!SplitSlot(candidates[size_t(choice->part)], choice->newStart, target,
                           std::move(reuse)))
                break;
            ++counted;
            ++running;
        }
    } catch (...) {
        ReportCurrentException("procedure TDownloader.SplitRanges");
    }
    return freed;
}

TPartDownloadSlot* TDownloader::SplitSlot(TPartDownloadSlot* running, qint64 newStart,
                                          TFileMirror* mirror,
                                          std::unique_ptr<TPartDownloader> reuse) {
    // The new part file marks the new range on disk before anything else changes: killed
    // from here on, a resume finds the ranges as they are now (the running part may hold
    // bytes past the new end for a moment; the join cuts them).
    const QString name = Base() + "." + QString::number(newStart);
    QFile partFile(name);
    if (!partFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ReportError("procedure TDownloader.SplitSlot", "Couldn't open part file.");
        RetirePartDownloader(std::move(reuse));
        return nullptr;
    }
    partFile.close();
    const qint64 end = running->EndB();
    running->SetEndB(newStart - 1);
    TPartDownloadSlot* slot = Slots.InsertSlot(Slots.IndexOf(running) + 1);
    slot->OnChange = [this](TPartDownloadSlot* s, TPartDownloaderState st) { SlotChange(s, st); };
    slot->SetStartB(newStart);
    slot->SetEndB(end);
    slot->FileName = name;
    slot->FileSize = DownloadInfo->FileSize;
    DownloadInfo->NumOfParts = Slots.Count();
    DownloadInfo->Save();
    if (reuse) slot->SetPartDownloader(std::move(reuse));
    slot->Start(mirror);
    return slot;
}

void TDownloader::CheckSlotsForTimeOut(qint64 CurrentTick) {
    try {
        const int single = ReadInteger("Options", "TimeOutTime", 30000);
        const int mirror = ReadInteger("Options", "MirrorTimeOutTime", 10000);
        for (int i = 0; i < Slots.Count(); ++i) {
            TPartDownloader* part = Slots.GetSlot(i)->PartDownloader();
            if (!part) continue;
            qint64 limit = -1;
            // A server that accepted the connection and never answers is as silent as one
            // that never accepted it.
            if (part->State == pdContacting || part->State == pdConnected)
                limit = Slots.Count() == 1 ? single : mirror;
            // Once the server has answered, every state but the user's and the final ones
            // waits on the network: headers followed by silence end like a stalled body.
            if (part->State == pdGotFileSize || part->State == pdGotResumeInfo ||
                part->State == pdDownloading || part->State == pdRangeEnd)
                limit = single;
            if (limit < 0 || CurrentTick - part->LastActivity <= limit) continue;
            part->State = pdError;
            part->ErrorState = fmeLostConnection;
            part->ErrorText = Vocabulary().Timeout;
            part->Stop();
        }
    } catch (...) {
        ReportCurrentException("procedure TDownloader.CheckSlotsForTimeOut(CurrentTick : Cardinal)");
    }
}

void TDownloader::PingedMirror(TFileMirror* mirror) {
    auto taken = Mirrors.Take(mirror);
    if (!taken) return;
    TFileMirror* placed = Mirrors.InsertSorted(std::move(taken));
    int index = 0;
    for (const auto& m : Mirrors) {
        if (m.get() == placed) break;
        ++index;
    }
    if (OnPingedMirror) OnPingedMirror(this, placed, index);
}

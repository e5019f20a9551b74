/*
 * Drives the byte ranges of a download, one per slot. A slot creates or reuses a transfer that
 * suits its mirror's protocol, hands it the range, session and expected size, and then starts it.
 * The transfer's state changes come back through OnPartdownloaderChange, which updates the slot's
 * texts, sizes and speed before the slot's own OnChange is called. A slot owns its transfer until
 * it is retired or taken over by a caller, and TPartDownloadSlots owns the slots in their order.
 */
#include "engine/Unit_PartDownloadSlots.h"

#include "engine/FTPPartDownloader.h"
#include "engine/HTTPPartDownloader.h"
#include "engine/Unit_SiteManager.h"
#include "foundation/Unit_Constants.h"
#include "platform/ErrorReport.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

bool IsHttp(const QString& protocol) { return protocol == "http" || protocol == "https"; }

// Looks at the object's real class, since the slot holds only a base pointer; http and https share
// one. An unknown protocol matches nothing, so Start retires the old transfer before it gives up
// on the address.
bool SameKind(const TPartDownloader* part, const QString& protocol) {
    if (IsHttp(protocol)) return dynamic_cast<const THTTPPartDownloader*>(part) != nullptr;
    if (protocol == "ftp") return dynamic_cast<const TFTPPartDownloader*>(part) != nullptr;
    return false;
}

} // namespace

// Silences a transfer, stops it and puts off its destruction. The callback goes first, so that
// nothing Release sets off can reach a slot that may be in the middle of its own destructor.
void RetirePartDownloader(std::unique_ptr<TPartDownloader> part) {
    if (!part) return;
    part->OnChange = nullptr;
    // Its request stops now: a replacement may open the same part file in this very turn.
    part->Release();
    std::shared_ptr<TPartDownloader> shared(std::move(part));
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return; // shared goes out of scope: destroyed now, no event is running then
    // The empty call exists only to hold the last reference: the transfer dies when the event loop
    // gets to it, after the current call stack, which may include the transfer's own code, has
    // unwound.
    QMetaObject::invokeMethod(app, [shared] {}, Qt::QueuedConnection);
}

TPartDownloadSlot::TPartDownloadSlot() : StatusText(Vocabulary().Idle) {}

TPartDownloadSlot::~TPartDownloadSlot() {
    SiteManager().ForgetSlot(this);
    RetirePartDownloader(std::move(PartDownloader_));
}

// The start is fixed while a transfer exists, because its byte count is measured from there; a new
// value is then ignored.
void TPartDownloadSlot::SetStartB(qint64 value) {
    if (!PartDownloader_) StartB_ = value;
}

// Unlike the start, the end may move while the transfer runs, so it is passed on at once. An end
// of 0 stands for not known yet.
void TPartDownloadSlot::SetEndB(qint64 value) {
    EndB_ = value;
    if (PartDownloader_) PartDownloader_->SetEndB(value);
}

// The callback holds a bare pointer to this slot, so it has to be cleared before the transfer
// outlives or leaves the slot, as RetirePartDownloader and TakePartDownloader do.
void TPartDownloadSlot::Connect(TPartDownloader* part) {
    part->OnChange = [this](TPartDownloader* p, TPartDownloaderState s) {
        OnPartdownloaderChange(p, s);
    };
}

// A null mirror means going on with the present one. A transfer of the right kind is reused with
// fresh address, range and flags, all set before Get, which starts work with them.
void TPartDownloadSlot::Start(TFileMirror* mirror, int) {
    try {
        if (mirror) Mirror = mirror;
        if (!Mirror) return;
        const QString protocol = Mirror->Url.Protocol;
        const QString address = ComposeUrl(Mirror->Url);
        // A transfer of the other protocol cannot go on on this mirror: it is replaced.
        if (PartDownloader_ && !SameKind(PartDownloader_.get(), protocol))
            RetirePartDownloader(std::move(PartDownloader_));
        if (PartDownloader_) {
            TPartDownloader* part = PartDownloader_.get();
            part->Authenticated = Authenticated;
            part->Session = Session;
            part->Url = std::make_unique<TUrl>(address);
            part->State = pdContacting;
            part->FileName = FileName;
            part->StartB = StartB_;
            part->EndB = EndB_;
            Connect(part);
            part->Aborted = false;
            part->Paused = false;
            ExpectFileSize(part);
            part->Get();
        } else {
            if (IsHttp(protocol))
                PartDownloader_ = std::make_unique<THTTPPartDownloader>(address, FileName, StartB_, EndB_);
            else if (protocol == "ftp")
                PartDownloader_ = std::make_unique<TFTPPartDownloader>(address, FileName, StartB_, EndB_);
            else
                return; // an address the engine cannot fetch: the slot stays as it is
            // The name is read back from the transfer because Abort needs it once the transfer is
            // gone, and a later Start passes it on.
            FileName = PartDownloader_->FileName;
            PartDownloader_->Authenticated = Authenticated;
            PartDownloader_->Session = Session;
            Connect(PartDownloader_.get());
            ExpectFileSize(PartDownloader_.get());
            PartDownloader_->Get();
        }
        StatusText = Vocabulary().ContactingHost;
        if (PartDownloader_) {
            DoneBytes = PartDownloader_->BytesOnDisk;
            // Bytes kept from an earlier run are noted here so that the average speed can leave
            // them out.
            BytesAtStart = PartDownloader_->BytesOnDisk;
        }
        AverageSpeed = 0;
        StartTime = Now();
    } catch (...) {
        ReportCurrentException("procedure TPartDownloadslot.Start(Mirror : TFileMirror)");
    }
}

void TPartDownloadSlot::ExpectFileSize(TPartDownloader* part) const {
    // A server whose answer names another size is then refused before a byte of it is kept.
    if (FileSize > 0 && part->FileSize <= 0) part->FileSize = FileSize;
}

void TPartDownloadSlot::Pause() {
    if (PartDownloader_) PartDownloader_->Pause();
}

// Without a transfer there is nothing to stop, so the slot deletes the part file itself.
void TPartDownloadSlot::Abort() {
    if (PartDownloader_)
        PartDownloader_->Abort();
    else if (!FileName.isEmpty())
        QFile::remove(FileName);
}

void TPartDownloadSlot::ResizePartFile() {
    try {
        if (!PartDownloader_ || PartDownloader_->EndB <= 0) return;
        // Both ends belong to the range: 100 to 199 makes 100 bytes.
        const qint64 length = PartDownloader_->EndB - PartDownloader_->StartB + 1;
        QFile file(PartDownloader_->FileName);
        // only ever cut: a short file is never padded with bytes nobody received
        if (file.exists() && file.size() > length && !file.resize(length))
            ReportError("procedure TPartDownloadSlot.ResizePartFile", file.errorString());
    } catch (...) {
        ReportCurrentException("procedure TPartDownloadSlot.ResizePartFile");
    }
}

// With a transfer, the error takes the same path as one the transfer reports itself, so the mirror
// is marked and OnChange is called there. Without one, the lines at the end do those steps
// directly.
void TPartDownloadSlot::SetErrorState(TFileMirrorError ErrorState) {
    if (PartDownloader_) {
        PartDownloader_->ErrorState = ErrorState;
        PartDownloader_->ErrorText = Vocabulary().CouldntLogin;
        PartDownloader_->State = pdError;
        OnPartdownloaderChange(PartDownloader_.get(), pdError);
        return;
    }
    Failed = true;
    if (Mirror) Mirror->ErrorState = ErrorState;
    StatusText = Vocabulary().CouldntLogin;
    if (OnChange) OnChange(this, pdError);
}

qint64 TPartDownloadSlot::TransferCount() const {
    if (!PartDownloader_) return DoneBytes;
    const qint64 onDisk = PartDownloader_->BytesOnDisk;
    // The file may hold more than the range, for example after its end was moved back: 120 bytes
    // on disk for the range 0 to 99 count as 100. With no known end nothing is capped.
    return EndB_ > 0 ? std::min(onDisk, EndB_ - StartB_ + 1) : onDisk;
}

// Ownership goes to the caller, and the slot hears nothing more from the transfer.
// SetPartDownloader on another slot connects it again.
std::unique_ptr<TPartDownloader> TPartDownloadSlot::TakePartDownloader() {
    if (PartDownloader_) PartDownloader_->OnChange = nullptr;
    return std::move(PartDownloader_);
}

void TPartDownloadSlot::SetPartDownloader(std::unique_ptr<TPartDownloader> part) {
    RetirePartDownloader(std::move(PartDownloader_));
    PartDownloader_ = std::move(part);
    if (PartDownloader_) Connect(PartDownloader_.get());
}

void TPartDownloadSlot::DropPartDownloader() { RetirePartDownloader(std::move(PartDownloader_)); }

void TPartDownloadSlot::OnPartdownloaderChange(TPartDownloader* Part, TPartDownloaderState State) {
    try {
        const TVocabulary& v = Vocabulary();
        switch (State) {
        case pdContacting: StatusText = v.ContactingHost; break;
        case pdConnected: StatusText = v.GettingFileInfo; break;
        case pdAuthRequired: Realm = Part->Realm; break;
        case pdGotFileSize:
            FileSize = Part->FileSize;
            // A range without an end takes the whole file: a size of 1000 sets the end to 999.
            // SetEndB is used so that the transfer learns it as well.
            if (EndB_ == 0 && FileSize > 0) SetEndB(FileSize - 1);
            break;
        case pdDownloading: StatusText = v.Downloading; break;
        case pdPartDone: {
            const qint64 length = EndB_ > 0 ? EndB_ - StartB_ + 1 : 0;
            DoneBytes = length;
            // Now() counts in days, hence the 86400. For a range of 5000 bytes with 1000 present
            // at the start, 4 seconds give 1000 bytes per second; below one second the speed stays
            // as it was.
            const qint64 seconds = qint64((Now() - StartTime) * 86400.0);
            if (seconds >= 1)
                AverageSpeed = qint64(std::nearbyint(double(length - BytesAtStart) / double(seconds)));
            StatusText = v.Done;
            break;
        }
        case pdError:
            Failed = true;
            if (Mirror) Mirror->ErrorState = Part->ErrorState;
            StatusText = Part->ErrorText;
            Part->Authenticated = false;
            break;
        default: break;
        }
        if (OnChange) OnChange(this, Part->State);
    } catch (...) {
        ReportCurrentException(
            "procedure TPartDownloadSlot.OnPartdownloaderChange(Part : TPartDownloader; State : "
            "TPartDownloaderState)");
    }
}

TPartDownloadSlots::~TPartDownloadSlots() = default;

// The pointer stays valid when the list grows or shifts, because the list holds owning pointers
// and not the slots themselves.
TPartDownloadSlot* TPartDownloadSlots::NewSlot() {
    Slots.push_back(std::make_unique<TPartDownloadSlot>());
    Slots.back()->Session = Session;
    return Slots.back().get();
}

TPartDownloadSlot* TPartDownloadSlots::InsertSlot(int index) {
    // An index out of range is pulled to the nearest end, so Count() or more appends.
    index = std::clamp(index, 0, Count());
    TPartDownloadSlot* slot =
        Slots.insert(Slots.begin() + index, std::make_unique<TPartDownloadSlot>())->get();
    slot->Session = Session;
    return slot;
}

void TPartDownloadSlots::DeleteSlot(int index) {
    if (index < 0 || index >= Count()) return;
    // The slot is moved to Deleted and not destroyed, so a pointer to it held further up the call
    // stack still points to a live object.
    Deleted.push_back(std::move(Slots[size_t(index)]));
    Slots.erase(Slots.begin() + index);
}

// A null argument matches the slots without a transfer, where dropping does nothing.
void TPartDownloadSlots::RemovePartDownloader(TPartDownloader* PartDownloader) {
    for (const auto& slot : Slots)
        if (slot->PartDownloader() == PartDownloader) slot->DropPartDownloader();
}

TPartDownloadSlot* TPartDownloadSlots::GetSlot(int index) const {
    return index >= 0 && index < Count() ? Slots[size_t(index)].get() : nullptr;
}

int TPartDownloadSlots::IndexOf(const TPartDownloadSlot* slot) const {
    for (int i = 0; i < Count(); ++i)
        if (Slots[size_t(i)].get() == slot) return i;
    return -1;
}

void TPartDownloadSlots::AbortAll() {
    for (const auto& slot : Slots) slot->Abort();
}

void TPartDownloadSlots::PauseAll() {
    for (const auto& slot : Slots) slot->Pause();
}

// Slots without a transfer are passed over, so the answer is also true when there are no transfers
// at all.
bool TPartDownloadSlots::AllInState(TPartDownloaderState State) const {
    for (const auto& slot : Slots)
        if (slot->PartDownloader() && slot->PartDownloader()->State != State) return false;
    return true;
}

// Mirrors are compared by address, not by content; null counts the slots that have none.
int TPartDownloadSlots::NumberOfSlotsUsingFileMirror(const TFileMirror* FileMirror) const {
    int n = 0;
    for (const auto& slot : Slots)
        if (slot->Mirror == FileMirror) ++n;
    return n;
}

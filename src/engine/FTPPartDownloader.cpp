/*
 * Fetches one byte range of a file over FTP into a part file and resumes from whatever that file
 * already holds. Get builds the client once, opens the part file and sends the request; the
 * client's events then judge the size, arm the file for writing, count the bytes and report
 * states. When a retrieval ends, RequestDone reports an error, starts a further retrieval or lets
 * the part file's size decide whether the range is complete. InitialSize ties these steps
 * together: request offset, write limit and progress are all computed from it, so it must be set
 * before Retrieve.
 */
#include "engine/FTPPartDownloader.h"

#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"

#include <algorithm>

namespace {

const char* const kRequestDone =
    "procedure TFTPPartDownloader.FtpClientRequestDone(Sender: TObject; RqType: TFtpRequest; "
    "Error: Word)";

} // namespace

TFTPPartDownloader::~TFTPPartDownloader() { DropClient(); }

// The counter tells ReleaseClient whether a client callback is still running, since OnFileSize and
// RequestDone drop the client from inside its own events.
void TFTPPartDownloader::DropClient() {
    if (partFile_.isOpen()) partFile_.close();
    ReleaseClient(client_, inClientEvent_);
}

void TFTPPartDownloader::Fail(TFileMirrorError error, const QString& text) {
    SetError(error, text);
    Report();
}

void TFTPPartDownloader::Get() {
    try {
        Touch();
        if (!client_) {
            client_ = std::make_unique<TFtpClient>();
            client_->OnSessionConnected = [this] {
                EventScope scope(inClientEvent_);
                Touch();
                ReportState(pdConnected);
            };
            client_->OnLoggedIn = [this] {
                EventScope scope(inClientEvent_);
                Touch();
                // A session that has just connected was already reported by OnSessionConnected;
                // the state check keeps the login from reporting it twice.
                if (State == pdContacting) ReportState(pdConnected);
            };
            // Needs no EventScope: it only marks activity for the time-out check and cannot lead
            // to the client being released.
            client_->OnReply = [this](int, const QByteArray&) { Touch(); };
            client_->OnFileSize = [this](qint64 size) {
                EventScope scope(inClientEvent_);
                Touch();
                // A FileSize of 0 or below counts as not known yet, so the first size named is
                // accepted.
                if (FileSize > 0 && size != FileSize) {
                    // another file under this name: not one byte of it is taken
                    DropClient();
                    Fail(fmeFileSizeMismatch, Vocabulary().FilesizeMismatch);
                    return;
                }
                FileSize = size;
                ReportState(pdGotFileSize);
            };
            client_->OnRestartReply = [this](bool accepted) {
                EventScope scope(inClientEvent_);
                RestartReply(accepted);
            };
            client_->OnRetrieving = [this] {
                EventScope scope(inClientEvent_);
                Retrieving();
            };
            client_->OnFileWritten = [this](qint64 written) {
                EventScope scope(inClientEvent_);
                FileWritten(written);
            };
            client_->OnFileLimit = [this] {
                EventScope scope(inClientEvent_);
                FileLimit();
            };
            client_->OnRequestDone = [this](const TFtpOutcome& outcome) {
                EventScope scope(inClientEvent_);
                RequestDone(outcome);
            };
            // server, folder and file are fixed with the client
            if (ReadBool("Options", "UseFTPProxy", UseProxySettings())) {
                request_.proxyHost = ReadString("Options", "FTPProxyAddress", "");
                const uint port = ReadString("Options", "FTPProxyPort", "").toUInt();
                // The range is tested before the narrowing: 70000 would otherwise wrap to 4464. An
                // empty or non-numeric setting converts to 0 and so gives 21.
                request_.proxyPort = quint16(port > 0 && port < 65536 ? port : 21);
            }
            request_.host = Url->Host;
            request_.port = quint16(Url->Port > 0 && Url->Port < 65536 ? Url->Port : 21);
            request_.user = Url->User;
            request_.password = Url->Password;
            request_.directory = Url->Dir;
            request_.fileName = Url->FileName;
        }
        // Read at each Get, unlike the address above, so a changed option applies from the next
        // request. With a proxy the mode is passive whatever the option says.
        request_.passive = !request_.proxyHost.isEmpty() || ReadBool("Options", "PassiveMode", true);

        if (partFile_.isOpen()) partFile_.close();
        partFile_.setFileName(FileName);
        // ReadWrite creates a missing file but keeps the contents of an existing one, which the
        // resume depends on.
        if (!partFile_.open(QIODevice::ReadWrite)) {
            ErrorDetail = partFile_.errorString();
            Fail(fmeCouldNotConnect, Translate("Couldn't open") + " " + FileName);
            return;
        }
        InitialSize = partFile_.size();
        BytesOnDisk = InitialSize;
        fromStartAgain_ = false;
        if (client_->Busy()) return; // the time-out check ends a transfer that cannot go on
        // Asks for the first missing byte: with StartB 1000 and 200 bytes on disk, the offset is
        // 1200.
        Retrieve(StartB + InitialSize);
        // Retrieve may have failed and reported already; pdContacting must not replace that error.
        if (State != pdError) ReportState(pdContacting);
    } catch (...) {
        ReportCurrentException("procedure TFTPPartDownloader.Get");
    }
}

void TFTPPartDownloader::Retrieve(qint64 restartOffset) {
    request_.restartOffset = restartOffset;
    request_.localPosition = InitialSize;
    request_.bodyToFile = true;
    // Belongs to a single retrieval: left set, it would make RequestDone take a broken transfer
    // for a deliberate end.
    limitEnded_ = false;
    request_.expectedSize = FileSize > 0 ? FileSize : 0;
    if (!client_->Retrieve(request_)) Fail(fmeCouldNotConnect, Vocabulary().CouldntConnect);
}

void TFTPPartDownloader::Retrieving() {
    // The size the server named has been judged by now: a transfer still wanted takes the
    // data into its part file.
    if (!client_ || !client_->Busy() || State == pdError || Aborted || Paused) return;
    if (!client_->ArmFile(partFile_.handle(), InitialSize, WriteLimit(), EndsBeforeTheFile())) {
        client_->Abort();
        ErrorDetail = partFile_.errorString();
        SetError(fmeLostConnection, Translate("Couldn't write") + " " + FileName);
    }
}

// Counts from InitialSize, not from the bytes written so far: a range of 500 bytes with 200 on
// disk at the request gives 300. An open-ended range gives -1, and a part file longer than its
// range gives 0.
qint64 TFTPPartDownloader::WriteLimit() const {
    if (EndB <= 0) return -1;
    return std::max<qint64>(0, RangeLength() - InitialSize);
}

// EndB is the last byte's index: in a file of 1000 bytes, 499 ends early and 999 does not. With
// the file size unknown, a set end counts as early.
bool TFTPPartDownloader::EndsBeforeTheFile() const {
    return EndB > 0 && (FileSize <= 0 || EndB + 1 < FileSize);
}

void TFTPPartDownloader::SetEndB(qint64 value) {
    // Stored first, because both values passed to the running client are computed from it.
    EndB = value;
    if (client_) client_->SetWriteLimit(WriteLimit(), EndsBeforeTheFile());
}

void TFTPPartDownloader::RestartReply(bool accepted) {
    Touch();
    SetResume(accepted);
    ReportState(pdGotResumeInfo);
}

void TFTPPartDownloader::FileWritten(qint64 written) {
    try {
        Touch();
        // The client counts from the start of this retrieval, so 50 written after an InitialSize
        // of 200 makes 250.
        BytesOnDisk = InitialSize + written;
        // Reports the first write only, and a late count does not take a part back from
        // pdRangeEnd.
        if (State != pdDownloading && State != pdRangeEnd) ReportState(pdDownloading);
    } catch (...) {
        ReportCurrentException("procedure TFTPPartDownloader.FtpClientProgress");
    }
}

void TFTPPartDownloader::FileLimit() {
    try {
        Touch();
        // A limit the range has grown past since it was reached is no end any more.
        if (!RangeFull()) return;
        // Stays false when the range reaches the file's end, so a failure there still counts as
        // broken.
        limitEnded_ = EndsBeforeTheFile();
        ReportState(pdRangeEnd); // the owner may move the end: the retrieval goes on from there
    } catch (...) {
        ReportCurrentException("procedure TFTPPartDownloader.FtpClientProgress");
    }
}

void TFTPPartDownloader::RequestDone(const TFtpOutcome& outcome) {
    try {
        Touch();
        if (partFile_.isOpen()) partFile_.flush();
        if (outcome.fileWriteFailed) {
            // a full disk or a vanished folder: what was written before stays
            ErrorDetail = outcome.text;
            Fail(fmeLostConnection, Translate("Couldn't write") + " " + FileName);
            return;
        }
        // An error set while the transfer ran, as in Retrieving, is reported here and not
        // overwritten by the outcome of the abort.
        if (State == pdError) {
            Report();
            return;
        }
        switch (outcome.failure) {
        case TFtpFailure::LoginRefused:
            Fail(fmeLoginFailed, Vocabulary().CouldntLogin);
            DropClient(); // the connection goes (after this event, never inside it)
            return;
        case TFtpFailure::CouldNotConnect:
            ErrorDetail = outcome.text;
            Fail(fmeCouldNotConnect, Vocabulary().CouldntConnect);
            DropClient();
            return;
        case TFtpFailure::FileNotFound:
            Fail(fmeFileNotFound, Vocabulary().FileNotFound);
            return;
        case TFtpFailure::TooLarge:
            Fail(fmeFileSizeMismatch, Vocabulary().FilesizeMismatch);
            return;
        case TFtpFailure::RestRefused:
            SetResume(false);
            ReportState(pdGotResumeInfo);
            // Only a part that begins at byte 0 can use a whole-file answer. The flag allows this
            // once per Get, so a second refusal ends in the error below.
            if (StartB == 0 && !fromStartAgain_) {
                // the first part is fetched whole from its first byte instead
                fromStartAgain_ = true;
                partFile_.resize(0);
                // Must be zero before Retrieve, which copies it into the request as the local
                // write position.
                InitialSize = 0;
                BytesOnDisk = 0;
                Retrieve(-1);
                return;
            }
            Fail(fmeResumeNotSupported, Vocabulary().ResumeNotSupported);
            return;
        case TFtpFailure::TransferFailed:
        case TFtpFailure::None:
            break;
        }
        if (outcome.Cancelled() && (Aborted || Paused)) return; // reported by Abort or Pause
        // Ended at the range's end, which moved on meanwhile: the rest is asked for.
        if (limitEnded_ && EndB > 0 && PartFileSize(FileName) < RangeLength() && !Aborted && !Paused) {
            // Example: a range of 500 bytes was cut at its end while the owner extended it to 800;
            // the next request starts at StartB + 500.
            InitialSize = PartFileSize(FileName);
            BytesOnDisk = InitialSize;
            Retrieve(StartB + InitialSize);
            return;
        }
        // Cutting the data connection at the range's end can itself come back as TransferFailed,
        // so that case is not passed on as broken.
        CompletionCheck(outcome.failure == TFtpFailure::TransferFailed && !limitEnded_);
    } catch (...) {
        ReportCurrentException(kRequestDone);
    }
}

void TFTPPartDownloader::CompletionCheck(bool broken) {
    const qint64 size = partFile_.isOpen() ? partFile_.size() : PartFileSize(FileName);
    // An open-ended range needs at least one byte, so an empty part file never passes as done.
    // With a known end the size alone decides: 500 of 500 bytes is done even after a broken
    // transfer, 499 is a lost connection.
    const qint64 length = EndB > 0 ? RangeLength() : 1;
    // An open-ended range is complete only when the retrieval ended properly.
    if (size < length || (broken && EndB <= 0))
        SetError(fmeLostConnection, Vocabulary().LostConnection);
    else
        State = pdPartDone;
    if (partFile_.isOpen()) partFile_.close();
    Report();
}

void TFTPPartDownloader::Abort() {
    // Set before the client goes, so that a cancelled outcome arriving in RequestDone returns
    // without a second report.
    Aborted = true;
    // Also closes the part file, which has to happen before it is removed.
    DropClient();
    if (QFile::exists(FileName)) QFile::remove(FileName);
    ReportState(pdAborted);
}

// Keeps the part file, unlike Abort, so a later Get can continue from its size.
void TFTPPartDownloader::Pause() {
    Paused = true;
    DropClient();
    ReportState(pdPaused);
}

// Reports the state as it stands, setting neither an error nor a flag; Release drops the client
// without any report.
void TFTPPartDownloader::Stop() {
    DropClient();
    Report();
}

void TFTPPartDownloader::Release() { DropClient(); }

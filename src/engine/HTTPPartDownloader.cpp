#include "engine/HTTPPartDownloader.h"

#include "engine/Unit_SiteManager.h"
#include "foundation/ProxyOptions.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"

#include <QUrl>

#include <algorithm>

namespace {

// The realm of a challenge such as: Basic realm="Members only"
QString RealmOf(const QString& challenge) {
    const qsizetype eq = challenge.indexOf('=');
    if (eq < 0) return {};
    const qsizetype start = eq + 2; // after "=" and the character that follows it
    const qsizetype end = challenge.indexOf('"', start);
    return end < 0 ? challenge.mid(start) : challenge.mid(start, end - start);
}

// Whether a request to url, after relocations, goes to another host than the first one or
// from https down to plain http.
bool LeavesFirstServer(const TUrl& url, int relocations, const QString& firstHost,
                       bool firstSecure) {
    return relocations > 0 && (url.Host.compare(firstHost, Qt::CaseInsensitive) != 0 ||
                               (firstSecure && url.Protocol != "https"));
}

} // namespace

THTTPPartDownloader::~THTTPPartDownloader() { DropClient(); }

void THTTPPartDownloader::DropClient() { ReleaseClient(client_, inClientEvent_); }

void THTTPPartDownloader::Get() {
    relocations_ = 0;
    originHost_ = Url->Host;
    originSecure_ = Url->Protocol == "https";
    leftSessionOrigin_ = false;
    StartRequest();
}

void THTTPPartDownloader::StartRequest() {
    try {
        Relocated = false;
        if (!client_) {
            client_ = std::make_unique<TZVHttpCli>();
            client_->OnSessionConnected = [this] {
                EventScope scope(inClientEvent_);
                SessionConnected();
            };
            client_->OnHeaderData = [this](const QByteArray&) {
                EventScope scope(inClientEvent_);
                Touch();
            };
            client_->OnHeaderEnd = [this](const THttpResponse& r) {
                EventScope scope(inClientEvent_);
                HeaderEnd(r);
            };
            client_->OnFileWritten = [this](qint64 written) {
                EventScope scope(inClientEvent_);
                FileWritten(written);
            };
            client_->OnFileLimit = [this] {
                EventScope scope(inClientEvent_);
                FileLimit();
            };
            client_->OnRequestDone = [this](const TRequestOutcome& outcome) {
                EventScope scope(inClientEvent_);
                RequestDone(outcome);
            };
        }
        if (partFile_.isOpen()) partFile_.close();
        client_->Abort(); // an earlier request of this object ends here

        THttpRequest request;
        request.bodyToFile = true;
        armedAt_ = -1;
        requested_ = Url->Url;
        request.url = requested_;

        // Credentials: those of the address; else, on the request that follows this
        // server's 401 (the state is still pdAuthRequired), those given for its origin and
        // that realm; nothing else goes out unasked. A relocation to another host, or from
        // https to plain http, gets none: they were given for the first server over the
        // first kind of connection.
        if (LeavesFirstServer(*Url, relocations_, originHost_, originSecure_)) {
            Url->User.clear();
            Url->Password.clear();
        } else if (!Url->User.isEmpty()) {
            SiteManager().SetCredentials(*Url, Realm, Url->Password, Url->User);
        } else if (State == pdAuthRequired) {
            Url->User = SiteManager().GetUser(*Url, Realm);
            Url->Password = SiteManager().GetPassword(*Url, Realm);
        }
        request.user = Url->User;
        request.password = Url->Password;

        // The browser's cookies go to their own origin only, and not at all once a
        // relocation has led elsewhere (also when a later one leads back).
        if (Session) {
            if (!Session->CookiesFor(*Url)) leftSessionOrigin_ = true;
            if (!leftSessionOrigin_) request.cookies = Session->Cookies;
            request.referrer = Session->Referrer;
            request.userAgent = Session->UserAgent;
        }

        ApplyHttpProxyOptions(request);
        request.extraCaFile = ReadString("Options", "TrustedCAFile", "");

        partFile_.setFileName(FileName);
        if (!partFile_.open(QIODevice::ReadWrite)) {
            SetError(fmeCouldNotConnect, Translate("Couldn't open") + " " + FileName);
            ErrorDetail = partFile_.errorString();
            Report();
            return;
        }
        BytesOnDisk = partFile_.size();
        request.rangeStart = StartB + BytesOnDisk;
        requestStartBytes_ = BytesOnDisk;
        capped_ = false;
        Touch();
        if (!client_->Get(request)) {
            partFile_.close();
            SetError(fmeCouldNotConnect, Vocabulary().CouldntConnect);
            Report();
            return;
        }
        ReportState(pdContacting);
    } catch (...) {
        ReportCurrentException("procedure THTTPPartDownloader.Get");
    }
}

void THTTPPartDownloader::SessionConnected() {
    Touch();
    ReportState(pdConnected);
}

void THTTPPartDownloader::HeaderEnd(const THttpResponse& r) {
    try {
        Touch();
        if (r.status >= 300 && r.status < 400 && !r.location.isEmpty()) {
            // Relative addresses are resolved against the one requested.
            const QString target = QUrl(requested_).resolved(QUrl(r.location)).toString();
            if (target != requested_) {
                Relocated = true;
                pendingLocation_ = target;
                return;
            }
        }
        if (r.status == 200 || r.status == 206) {
            qint64 offset = BytesOnDisk + StartB;
            // a whole file in answer to a range: whatever Accept-Ranges says, no ranges
            const bool rangeIgnored = r.status == 200 && offset > 0;
            if (rangeIgnored && StartB == 0 && partFile_.isOpen()) {
                // A server without ranges sends the whole file again: the first part
                // starts over from its first byte with this very response.
                partFile_.resize(0);
                BytesOnDisk = 0;
                requestStartBytes_ = 0;
                offset = 0;
            }
            // A 206 for another byte than the one asked for is as good as no range support.
            const bool rightRange = r.status != 206 || r.contentRangeStart == offset;
            const bool canResume =
                (r.status == 206 && rightRange) ||
                (r.status == 200 && offset == 0 && !rangeIgnored &&
                 r.acceptRanges.toLower().contains("bytes"));
            SetResume(canResume);
            if ((!canResume && offset > 0) || !rightRange) {
                SetError(fmeResumeNotSupported, Vocabulary().ResumeNotSupported);
                Stop();
                return;
            }
            // A server may send less than asked (a range cut short on purpose): the rest
            // is asked for again when this response has ended.
            capped_ = r.status == 206 && r.contentRangeEnd >= 0 &&
                      (r.contentRangeTotal < 0 || r.contentRangeEnd + 1 < r.contentRangeTotal);
            ReportState(pdGotResumeInfo);
            if (State != pdGotResumeInfo && State != pdDownloading) return;
            // The size is the total a Content-Range names; without one, what is left plus
            // what is on disk; -1 when the server names no length at all.
            qint64 whole = -1;
            if (r.status == 206 && r.contentRangeTotal > 0)
                whole = r.contentRangeTotal;
            else if (r.contentLength >= 0)
                whole = offset + r.contentLength;
            if (FileSize == 0) {
                FileSize = whole;
                ReportState(pdGotFileSize);
            } else if (whole >= 0 && FileSize > 0 && whole != FileSize) {
                SetError(fmeFileSizeMismatch, Vocabulary().FilesizeMismatch);
                Report();
                Stop();
            }
            // The body goes into the part file unless the request was let go meanwhile.
            if (client_ && client_->Busy() && partFile_.isOpen()) {
                armedAt_ = BytesOnDisk;
                if (!client_->ArmFile(partFile_.handle(), armedAt_, WriteLimit())) {
                    armedAt_ = -1;
                    SetError(fmeLostConnection, Translate("Couldn't write") + " " + FileName);
                    Stop();
                }
            }
            return;
        }
        if (r.status == 416 && StartB == 0 && FileSize == 0 && BytesOnDisk > 0 &&
            r.contentRangeTotal == BytesOnDisk) {
            // The first part asked from its end while its size was not known yet (the size
            // learnt is stored with the record's next save, which a crash may have
            // forestalled): the server says the file ends there, so the part holds it all.
            FileSize = BytesOnDisk;
            ReportState(pdGotFileSize);
            client_->Abort(); // its end reports the part done
            return;
        }
        if (r.status == 401) {
            State = pdAuthRequired;
            Realm = RealmOf(r.authChallenge);
            ErrorText = r.reasonPhrase;
            // Asked without having sent any: the request goes again, once, with what was
            // given for this server and realm, before anyone is asked.
            if (Url->User.isEmpty() &&
                !LeavesFirstServer(*Url, relocations_, originHost_, originSecure_) &&
                !SiteManager().GetUser(*Url, Realm).isEmpty()) {
                Relocated = true;
                pendingLocation_ = requested_;
            }
            client_->Abort();
            return;
        }
        SetError(fmeFileNotFound, r.status == 404 ? Vocabulary().FileNotFound : r.reasonPhrase);
        if (ErrorText.isEmpty()) ErrorText = Vocabulary().FileNotFound;
        client_->Abort();
    } catch (...) {
        ReportCurrentException("procedure THTTPPartDownloader.HttpCliHeaderEnd(Sender : TObject)");
    }
}

qint64 THTTPPartDownloader::WriteLimit() const {
    if (EndB <= 0 || armedAt_ < 0) return -1;
    return std::max<qint64>(0, RangeLength() - armedAt_);
}

void THTTPPartDownloader::SetEndB(qint64 value) {
    EndB = value;
    if (client_ && armedAt_ >= 0) client_->SetWriteLimit(WriteLimit());
}

void THTTPPartDownloader::FileWritten(qint64 written) {
    try {
        Touch();
        if (armedAt_ < 0) return;
        BytesOnDisk = armedAt_ + written;
        if (State != pdDownloading && State != pdRangeEnd) ReportState(pdDownloading);
    } catch (...) {
        ReportCurrentException("procedure THTTPPartDownloader.HttpCliDocData(Sender : TObject)");
    }
}

void THTTPPartDownloader::FileLimit() {
    try {
        Touch();
        // A limit the range has grown past since it was reached is no end any more.
        if (!RangeFull()) return;
        ReportState(pdRangeEnd);
        if (RangeFull()) Stop();
    } catch (...) {
        ReportCurrentException("procedure THTTPPartDownloader.HttpCliDocData(Sender : TObject)");
    }
}

void THTTPPartDownloader::RequestDone(const TRequestOutcome& outcome) {
    // A connection that breaks while data flows is a lost connection, found below by the
    // part being short; a failure before any data is a failure to connect.
    const bool broken = outcome.error == TRequestError::Failed;
    if (broken) ErrorDetail = outcome.text;
    if (outcome.fileWriteFailed) {
        // a full disk or a vanished folder: what was written before stays
        SetError(fmeLostConnection, Translate("Couldn't write") + " " + FileName);
        FinishRequest(false, true);
        return;
    }
    FinishRequest(broken && State != pdDownloading, broken);
}

void THTTPPartDownloader::FinishRequest(bool failed, bool broken) {
    try {
        if (failed) SetError(fmeCouldNotConnect, Vocabulary().CouldntConnect);
        Touch();
        // A request let go before its last bytes were reported: count what it wrote, so
        // that no byte it put on disk is cut below.
        if (client_ && armedAt_ >= 0) BytesOnDisk = std::max(BytesOnDisk, armedAt_ + client_->Written());
        qint64 size = BytesOnDisk;
        if (partFile_.isOpen()) {
            partFile_.flush();
            size = partFile_.size();
            if (Relocated || State == pdAuthRequired || State == pdError || Aborted) {
                partFile_.resize(BytesOnDisk);
                size = BytesOnDisk;
            }
            partFile_.close();
        }
        if (Aborted) {
            QFile::remove(FileName);
            ReportState(pdAborted);
            return;
        }
        if (Paused) {
            ReportState(pdPaused);
            return;
        }
        if (Relocated) {
            Relocated = false;
            if (++relocations_ > kMaxRelocations) {
                SetError(fmeFileNotFound, Vocabulary().FileNotFound);
                ErrorDetail = "too many relocations";
                Report();
                return;
            }
            Url = std::make_unique<TUrl>(pendingLocation_);
            StartRequest();
            return;
        }
        const qint64 length = EndB > 0 ? RangeLength() : 1;
        // A capped range that arrived whole and brought something: the rest is asked for.
        if (!broken && capped_ && State == pdDownloading && size < length &&
            BytesOnDisk > requestStartBytes_) {
            StartRequest();
            return;
        }
        // An open-ended range is only complete when its response ended properly.
        if (State == pdDownloading && (size < length || (broken && EndB <= 0))) {
            SetError(fmeLostConnection, Vocabulary().LostConnection);
        } else if (State != pdError && State != pdAuthRequired && size >= length) {
            State = pdPartDone;
        } else if (State == pdError || (State == pdAuthRequired && !Authenticated)) {
            // the error stands, or credentials will be asked for
        } else if (Authenticated) {
            SetError(fmeLoginFailed, Vocabulary().CouldntLogin);
        } else {
            SetError(fmeCouldNotConnect, Vocabulary().CouldntConnect);
        }
        Report();
    } catch (...) {
        ReportCurrentException(
            "procedure THTTPPartDownloader.HttpCliRequestDone(Sender : TObject; RqType : "
            "THttpRequest; Error : Word)");
    }
}

void THTTPPartDownloader::Abort() {
    Aborted = true;
    if (RequestRunning())
        client_->Abort(); // the cancelled end deletes the file and reports
    else
        FinishRequest(false, false);
}

void THTTPPartDownloader::Pause() {
    Paused = true;
    if (RequestRunning())
        client_->Abort();
    else
        FinishRequest(false, false); // nothing runs: paused at once
}

void THTTPPartDownloader::Stop() {
    if (client_) client_->Abort();
}

void THTTPPartDownloader::Release() {
    DropClient();
    if (partFile_.isOpen()) partFile_.close();
}

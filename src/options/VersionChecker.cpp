#include "options/VersionChecker.h"

#include "foundation/ProxyOptions.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "platform/ErrorReport.h"
#include "platform/HttpClient.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// One field ended by "#", taken from the front of rest.
QString TakeField(QString& rest) {
    const qsizetype end = rest.indexOf('#');
    if (end < 0) {
        rest.clear();
        return {};
    }
    const QString field = rest.left(end);
    rest = rest.mid(end + 1);
    return field;
}

QByteArray FirstLine(const QByteArray& answer) {
    qsizetype end = 0;
    while (end < answer.size() && answer[end] != '\r' && answer[end] != '\n') ++end;
    return answer.left(end);
}

} // namespace

TVersionFile ParseVersionFile(const QByteArray& answer) {
    QString rest = QString::fromUtf8(FirstLine(answer.left(TVersionChecker::kMaxAnswer)));
    TVersionFile file;
    file.Version = TakeField(rest).trimmed();
    file.DownloadUrl = TakeField(rest).trimmed();
    file.News = TakeField(rest);
    return file;
}

QString VersionOfferText(const TVersionFile& file) {
    return Translate("Version") + " " + file.Version + " " + Translate("of") + " Zarvo Pro " +
           Translate("has been released.") + "\r\r" +
           Translate("The new version is shareware - try for free and pay to keep.") + "\r\r" +
           Translate("New in this version:") + "\r" + file.News + "\r\r" +
           Translate("Download it now?");
}

std::optional<double> VersionNumber(const QString& text) {
    static const QRegularExpression number("^\\d{1,9}(\\.\\d{1,9})?$");
    if (!number.match(text).hasMatch()) return std::nullopt;
    return text.toDouble();
}

TVersionChecker::TVersionChecker(QObject* parent) : QObject(parent) {}

TVersionChecker::~TVersionChecker() {
    if (Client_) Client_->ClearEvents();
}

bool TVersionChecker::Busy() const {
    return Client_ && Client_->Busy();
}

void TVersionChecker::CheckNewVersions() {
    try {
        if (Client_) {
            Client_->ClearEvents();
            Client_->Abort();
        }
        Client_ = std::make_unique<THttpCli>();
        Received_.clear();
        Finished_ = false;
        THttpRequest request;
        request.url = WebSiteAddress() + "/zv_ver.txt";
        ApplyHttpProxyOptions(request);
        // a server that stops answering does not keep the check open for ever
        request.idleTimeoutSeconds = 60;
        Client_->OnDocumentData = [this](QByteArrayView data) { DocumentData(data); };
        Client_->OnRequestDone = [this](const TRequestOutcome& outcome) {
            GetPageRequestDone(outcome);
        };
        Client_->Get(request);
    } catch (...) {
        ReportCurrentException("TVersionChecker.CheckNewVersions");
    }
}

void TVersionChecker::DocumentData(QByteArrayView data) {
    if (Finished_) return;
    Received_.append(data.first(std::min(data.size(), kMaxAnswer - Received_.size())));
    // Only the first line counts: once it is complete (or as long as any line may be),
    // the rest of the answer is not read.
    if (Received_.contains('\r') || Received_.contains('\n') || Received_.size() >= kMaxAnswer) {
        Finished_ = true;
        Client_->Abort(); // its end comes as cancelled and is ignored
        Evaluate();
    }
}

void TVersionChecker::GetPageRequestDone(const TRequestOutcome& outcome) {
    // A request that failed on the way may have left a piece of a line: nothing is taken.
    if (!outcome.Ok()) return;
    Evaluate();
}

void TVersionChecker::Evaluate() {
    try {
        if (Received_.isEmpty()) return;
        const TVersionFile file = ParseVersionFile(Received_);
        Received_.clear();
        const std::optional<double> announced = VersionNumber(file.Version);
        if (!announced) return; // not an update file at all
        const std::optional<double> known =
            VersionNumber(ReadString("Options", "LatestCheckedVersion", "1.45"));
        if (known && *announced > *known) {
            WriteString("Options", "LatestCheckedVersion", file.Version);
            if (!OnOffer || !OnOffer(VersionOfferText(file))) return;
            const TUrl url(file.DownloadUrl);
            // Only an address the program can fetch is added, only a web page is opened:
            // the file on the server never names a local program or file.
            if (url.Extension == "exe" && IsFetchableUrl(url)) {
                if (OnAddDownload) OnAddDownload(file.DownloadUrl);
            } else if (url.Protocol == "http" || url.Protocol == "https") {
                if (OnOpenPage) OnOpenPage(file.DownloadUrl);
            }
            return;
        }
        if (OnStatusText)
            OnStatusText(Translate("You are using the latest version of") + " " + "Zarvo Free");
    } catch (...) {
        ReportCurrentException("TVersionChecker.GetPageRequestDone(Sender : TObject; RqType : "
                               "THttpRequest; Error  : Word)");
    }
}

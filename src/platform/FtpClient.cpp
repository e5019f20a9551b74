/*
 * Turns a retrieval request into libcurl options and turns what libcurl reports back into the
 * client's events. Retrieve resets the per-request state, configures the handle and launches it.
 * The static callbacks receive the CurlEasy as user data and pass replies, commands and the login
 * on to the client through Later. CommandSent remembers the last command so that ReplyLine knows
 * what a reply answers, and RequestEnded combines libcurl's result with the login flag and last
 * reply code to name the failure.
 */
#include "platform/FtpClient.h"

#include <QUrl>

namespace {

QByteArray Encoded(const QString& segment) {
    return QUrl::toPercentEncoding(segment);
}

// ftp://host:port/%2Fdir/file with every path segment encoded. An address's path is
// absolute on the server, whatever the login folder: the "%2F" makes libcurl change into
// "/dir" with one CWD instead of into "dir" below the login folder.
QByteArray AddressOf(const QString& host, quint16 port, const QString& directory,
                     const QString& fileName) {
    QByteArray address = "ftp://" + QUrl::toAce(host) + ':' + QByteArray::number(port) + "/%2F";
    // Empty parts are skipped, so "/pub//a b/" adds "pub/a%20b/" after the "%2F"; an empty
    // directory adds nothing and the file is looked for in the root.
    for (const QString& segment : directory.split('/', Qt::SkipEmptyParts))
        address += Encoded(segment) + '/';
    return address + Encoded(fileName);
}

TFtpFailure FailureOf(CURLcode result, bool loggedIn, int lastReply) {
    switch (result) {
    case CURLE_OK:
        return TFtpFailure::None;
    case CURLE_LOGIN_DENIED:
        return TFtpFailure::LoginRefused;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED: // CWD refused
        return TFtpFailure::FileNotFound;
    case CURLE_FTP_COULDNT_RETR_FILE:
        // libcurl gives this result for any refused RETR, so the reply code decides: 550 means the
        // file is not there, while 425, for example, counts as a failed transfer.
        return lastReply == 550 ? TFtpFailure::FileNotFound : TFtpFailure::TransferFailed;
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_RANGE_ERROR:
        return TFtpFailure::RestRefused;
    case CURLE_FILESIZE_EXCEEDED:
        return TFtpFailure::TooLarge;
    default:
        // The same libcurl result means different things by phase: a time-out before login is
        // CouldNotConnect, after it TransferFailed.
        return loggedIn ? TFtpFailure::TransferFailed : TFtpFailure::CouldNotConnect;
    }
}

} // namespace

QString TFtpClient::ProxyLoginName(const QString& user, const QString& host, quint16 port) {
    return user + '@' + host + ':' + QString::number(port);
}

bool TFtpClient::Retrieve(const TFtpRequest& request) {
    if (Busy()) return false;
    // FileSize and BytesReceived describe the previous request up to this point, and ReplyLine
    // needs an empty lastCommand_ to recognize a greeting.
    fileSize_ = -1;
    received_ = 0;
    lastCommand_.clear();
    lastReply_ = 0;
    loggedIn_ = false;
    CurlEasy* easy = NewRequest(request.bodyToFile ? CurlEasy::Body::File : CurlEasy::Body::Memory);
    easy->SetMemoryPosition(request.localPosition);
    CURL* h = easy->Handle();
    if (!h) {
        Launch(); // fails it with libcurl's out-of-memory text
        return true;
    }
    const bool viaProxy = !request.proxyHost.isEmpty();
    const QString user = request.user.isEmpty() ? QStringLiteral("anonymous") : request.user;
    const QByteArray address =
        viaProxy ? AddressOf(request.proxyHost, request.proxyPort, request.directory, request.fileName)
                 : AddressOf(request.host, request.port, request.directory, request.fileName);
    // libcurl copies string options, so this local array and the temporaries passed below need not
    // outlive their calls.
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // never a proxy from the environment
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(h, CURLOPT_USERNAME,
                     (viaProxy ? ProxyLoginName(user, request.host, request.port) : user).toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L); // TYPE I
    // Active mode offers the address of the control connection's own end.
    curl_easy_setopt(h, CURLOPT_FTPPORT, request.passive || viaProxy ? nullptr : "-");
    // A positive offset resumes there, zero only probes the server, and a negative one matches
    // neither branch, so no REST is sent.
    if (request.restartOffset > 0) {
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(request.restartOffset));
    } else if (request.restartOffset == 0) {
        // libcurl sends no REST for offset 0, but its answer tells whether the server can
        // restart; the "*" lets a refusal pass without failing the retrieval.
        curl_slist* commands = curl_slist_append(nullptr, "*REST 0");
        // Unlike strings, a list is not copied by libcurl and must stay alive until the transfer
        // is over, so the request keeps it.
        easy->KeepList(commands);
        curl_easy_setopt(h, CURLOPT_PREQUOTE, commands);
    }
    // libcurl compares the SIZE reply before it sends RETR
    if (request.expectedSize > 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.expectedSize));
    // The time-outs cover separate phases: connecting, waiting for a reply, and data. With 30
    // seconds, data that averages below 1 byte per second for 30 seconds ends the transfer.
    if (request.idleTimeoutSeconds > 0) {
        const long seconds = request.idleTimeoutSeconds;
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds);
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
    }

    // Reply lines and the commands they answer come through libcurl's debug channel.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TFtpClient::DebugCallback);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, easy);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &TFtpClient::LoggedInCallback);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, easy);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TFtpClient::BodyCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, easy);
    // The commands before the data are where libcurl can lose sight of the transfer.
    CurlMulti::SetQuickSweep(*easy, true);
    // Every option has to be set by now, because from here on the handle is used by the transfer
    // thread.
    Launch();
    return true;
}

int TFtpClient::DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* userdata) {
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    if (!Wanted(userdata)) return 0;
    // Copied because libcurl's buffer is not zero-terminated and is valid only during this call.
    const QByteArray text(data, static_cast<qsizetype>(size));
    if (type == CURLINFO_HEADER_OUT) {
        Later<TFtpClient>(userdata, [text](TFtpClient* self) { self->CommandSent(text); });
        return 0;
    }
    // One chunk may hold several lines; each is passed on separately, without its line end.
    for (QByteArray line : text.split('\n')) {
        while (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue;
        Later<TFtpClient>(userdata, [line](TFtpClient* self) { self->ReplyLine(line); });
    }
    return 0;
}

void TFtpClient::CommandSent(const QByteArray& text) {
    const int space = text.indexOf(' ');
    // "SIZE a.zip" becomes "SIZE"; a command without an argument still carries its line end, which
    // trimmed() removes.
    lastCommand_ = (space < 0 ? text.trimmed() : text.left(space)).toUpper();
    if (lastCommand_ == "RETR" && OnRetrieving) OnRetrieving();
}

void TFtpClient::ReplyLine(const QByteArray& line) {
    bool numbered = false;
    // "230-Welcome" yields 230 but is not final, so it reaches OnReply and leaves lastReply_
    // alone; "230 Done" updates it. A line shorter than three characters counts as unnumbered.
    const int code = line.size() >= 3 ? line.left(3).toInt(&numbered) : 0;
    // Only the last line of a reply ("123 text", not "123-text") answers the command.
    const bool final = numbered && (line.size() == 3 || line[3] == ' ');
    if (OnReply) OnReply(numbered ? code : 0, line);
    if (!final) return;
    lastReply_ = code;
    // No command has gone out yet, so this is the greeting. A reused connection has none, and
    // OnSessionConnected then stays silent.
    if (lastCommand_.isEmpty()) {
        if (code == 220 && OnSessionConnected) OnSessionConnected();
    } else if (lastCommand_ == "SIZE") {
        bool ok = false;
        // Skips the code and its separator: "213 1048576" gives 1048576. A refusal or an
        // unreadable number leaves fileSize_ at -1.
        const qint64 size = line.mid(4).trimmed().toLongLong(&ok);
        if (code == 213 && ok && size >= 0) {
            fileSize_ = size;
            if (OnFileSize) OnFileSize(size);
        }
    } else if (lastCommand_ == "REST") {
        // 350 is the reply by which a server accepts the offset and waits for the next command.
        if (OnRestartReply) OnRestartReply(code == 350);
    }
}

// libcurl calls this once the connection is ready, also for a reused one where no login happens,
// so FailureOf can rely on loggedIn_ in both cases.
int TFtpClient::LoggedInCallback(void* userdata, char*, char*, int, int) {
    if (!Wanted(userdata)) return CURL_PREREQFUNC_ABORT;
    Later<TFtpClient>(userdata, [](TFtpClient* self) {
        self->loggedIn_ = true;
        if (self->OnLoggedIn) self->OnLoggedIn();
    });
    return CURL_PREREQFUNC_OK;
}

size_t TFtpClient::BodyCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* easy = static_cast<CurlEasy*>(userdata);
    CurlMulti::SetQuickSweep(*easy, false); // the data flows: past the phases that stall
    // libcurl takes the return value as the number of bytes consumed; another count fails the
    // transfer, except for its special pause value.
    return easy->DeliverBody(data, size * count);
}

void TFtpClient::MemoryBody(qint64 position, const QByteArray& data) {
    // Counts only data kept in memory; BytesReceived adds Written() for data that went to a file.
    received_ += data.size();
    if (OnDocumentData) OnDocumentData(position, QByteArrayView(data));
}

void TFtpClient::FileWritten() {
    if (OnFileWritten) OnFileWritten(Written());
}

void TFtpClient::FileLimitReached() {
    if (OnFileLimit) OnFileLimit();
}

void TFtpClient::RequestEnded(const TRequestOutcome& outcome, CURLcode result) {
    TFtpOutcome ftp;
    static_cast<TRequestOutcome&>(ftp) = outcome;
    // For any other error value failure stays None, so None alone does not mean success; the error
    // field has to be read too.
    if (outcome.error == TRequestError::Failed) ftp.failure = FailureOf(result, loggedIn_, lastReply_);
    // Calls a copy, so the handler may clear or replace OnRequestDone without destroying the
    // function that is running.
    if (auto done = OnRequestDone) done(ftp);
}

/*
 * Turns a THttpRequest into options of a libcurl easy handle, launches it and turns what libcurl
 * calls back into the client's events. Get clears response_, fills the handle and hands it to the
 * base class. The static callbacks get the CurlEasy as user data and pass their work on through
 * Later, so that handlers run on the client's event loop and not inside libcurl. HeaderLine builds
 * response_ one line at a time, and the empty line after a head triggers the header-end event.
 * Body bytes go through DeliverBody, and the base class reports them back through the overridden
 * methods.
 */
#include "platform/HttpClient.h"

#include "platform/TlsTrust.h"

namespace {

// The caller passes the first colon, so later ones stay in the value: "Location: /a:b" with colon
// 8 gives "/a:b".
QByteArray HeaderValue(const QByteArray& line, int colon) {
    return line.mid(colon + 1).trimmed();
}

// "bytes 100-199/1000" -> 100, 199 and 1000; each -1 when it is not there ("*" total).
// "bytes */1000" (with a 416: nothing at or past the byte asked for) -> only the total.
void ParseContentRange(const QByteArray& value, THttpResponse& response) {
    QByteArray rest = value.trimmed();
    // Another unit leaves all three fields at -1, as if the header had not been sent.
    if (!rest.toLower().startsWith("bytes")) return;
    rest = rest.mid(5).trimmed();
    if (rest.startsWith('=')) rest = rest.mid(1).trimmed(); // a form some servers send
    if (rest.startsWith("*/")) {
        bool ok = false;
        const qint64 total = rest.mid(2).trimmed().toLongLong(&ok);
        if (ok && total > 0) response.contentRangeTotal = total;
        return;
    }
    // In "100-199/1000" the dash is at 3 and the slash at 7, so the end is the 7 - 3 - 1 = 3
    // characters from 4 on: "199".
    const int dash = rest.indexOf('-');
    if (dash <= 0) return;
    bool ok = false;
    const qint64 start = rest.left(dash).toLongLong(&ok);
    if (!ok || start < 0) return;
    // Stored before the end is looked at: "100-50/1000" keeps start 100 and total 1000, while its
    // end stays -1.
    response.contentRangeStart = start;
    const int slash = rest.indexOf('/', dash);
    const qint64 end = rest.mid(dash + 1, slash < 0 ? -1 : slash - dash - 1).trimmed().toLongLong(&ok);
    if (ok && end >= start) response.contentRangeEnd = end;
    if (slash < 0) return;
    const qint64 total = rest.mid(slash + 1).trimmed().toLongLong(&ok);
    // A total must lie beyond the last byte, so "100-199/150" keeps no total. With the end unknown
    // (-1) a positive total passes, and "*" fails the number conversion.
    if (ok && total > 0 && response.contentRangeEnd < total) response.contentRangeTotal = total;
}

} // namespace

bool THttpCli::Get(const THttpRequest& request) {
    // Tested before response_ is cleared, so a refused call leaves the head of the running request
    // alone.
    if (Busy()) return false;
    response_ = THttpResponse();
    CurlEasy* easy = NewRequest(request.bodyToFile ? CurlEasy::Body::File : CurlEasy::Body::Memory);
    CURL* h = easy->Handle();
    if (!h) {
        Launch(); // fails it with libcurl's out-of-memory text
        return true;
    }
    // libcurl copies string options, so the temporary byte arrays here and below may die at the
    // end of their statement.
    curl_easy_setopt(h, CURLOPT_URL, request.url.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx answer therefore arrives as an ordinary response, with its target in
    // response_.location.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // One connection per request: a part transfer must not share a stream with another.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(h, CURLOPT_USERAGENT,
                     request.userAgent.isEmpty() ? kUserAgent : request.userAgent.toUtf8().constData());
    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    // Set as a header of this request only: libcurl's own cookie option would go to any
    // host, and no relocation is followed here anyway.
    if (!request.cookies.isEmpty())
        headers = curl_slist_append(headers, ("Cookie: " + request.cookies.toUtf8()).constData());
    if (!request.referrer.isEmpty())
        curl_easy_setopt(h, CURLOPT_REFERER, request.referrer.toUtf8().constData());
    // libcurl does not copy header lists. The list has to live as long as the transfer, so the
    // request object keeps it.
    easy->KeepList(headers);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // 1000 becomes "1000-", from that byte to the end. 0 still sends a Range header, which lets
    // the answer show whether ranges work.
    if (request.rangeStart >= 0)
        curl_easy_setopt(h, CURLOPT_RANGE, (QByteArray::number(request.rangeStart) + '-').constData());

    // With Basic as the one allowed method libcurl sends the credentials with the first request,
    // without waiting for a 401.
    if (!request.user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, request.user.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.toUtf8().constData());
    }
    // An empty proxy also keeps libcurl from reading http_proxy and friends.
    curl_easy_setopt(h, CURLOPT_PROXY, request.proxyHost.toUtf8().constData());
    if (!request.proxyHost.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(request.proxyPort));
        // Without this the proxy's answer to CONNECT would reach HeaderCallback and be taken for a
        // response head.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!request.proxyUser.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxyUser.toUtf8().constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxyPassword.toUtf8().constData());
        }
    }
    // With 30, connecting may take 30 seconds, and later the transfer fails once it has stayed
    // below 1 byte per second for 30 seconds.
    if (request.idleTimeoutSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.idleTimeoutSeconds));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idleTimeoutSeconds));
    }
    // The request counts as started even here: the caller gets true, and the error travels through
    // FailSoon instead of the return value.
    if (!ApplyTlsTrust(h, request.extraCaFile)) {
        FailSoon(CURLE_SSL_CACERT_BADFILE,
                 QStringLiteral("Cannot read the CA file %1").arg(request.extraCaFile));
        return true;
    }

    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &THttpCli::ConnectedCallback);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, easy);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &THttpCli::HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, easy);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &THttpCli::BodyCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, easy);
    Launch();
    return true;
}

int THttpCli::ConnectedCallback(void* userdata, char*, char*, int, int) {
    // The abort code makes libcurl end the transfer before the request is sent.
    if (!Wanted(userdata)) return CURL_PREREQFUNC_ABORT;
    Later<THttpCli>(userdata, [](THttpCli* self) {
        if (self->OnSessionConnected) self->OnSessionConnected();
    });
    return CURL_PREREQFUNC_OK;
}

size_t THttpCli::HeaderCallback(char* data, size_t size, size_t count, void* userdata) {
    // A count other than the one handed in makes libcurl fail the transfer, so 0 stops it.
    if (!Wanted(userdata)) return 0;
    // A copy, as libcurl's buffer holds good only during this call and has no closing NUL. The
    // line that ends a head is a bare CR LF; once stripped it is empty, which is what HeaderLine
    // looks for.
    QByteArray line(data, static_cast<qsizetype>(size * count));
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    Later<THttpCli>(userdata, [line](THttpCli* self) { self->HeaderLine(line); });
    // The full count, line end included; the stripped length would read as an error.
    return size * count;
}

void THttpCli::HeaderLine(QByteArray line) {
    if (line.isEmpty()) {
        // 1xx heads are followed by the real one.
        if (response_.status < 200) return;
        // The handler may cancel this request or start another one. Comparing the request before
        // and after keeps DiscardBody from hitting a different one.
        CurlEasy* request = Request();
        if (OnHeaderEnd) OnHeaderEnd(response_);
        // a body the handler neither took into a file nor cancelled is not wanted
        if (request && request == Request()) DiscardBody();
        return;
    }
    if (line.startsWith("HTTP/")) {
        // Each status line starts a new head, so nothing from a 100 response leaks into the 200
        // that follows it.
        response_ = THttpResponse();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() > 1) response_.status = parts[1].toInt();
        // The reason follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found".
        // "HTTP/1.1 200" has no second space and leaves the reason empty.
        const int reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        if (reasonAt > 0) response_.reasonPhrase = QString::fromLatin1(line.mid(reasonAt + 1).trimmed());
    } else if (const int colon = line.indexOf(':'); colon > 0) {
        // Header names are matched without regard to case, hence the lower-case copy; values keep
        // their case.
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = HeaderValue(line, colon);
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            response_.contentLength = ok && length >= 0 ? length : -1;
        } else if (name == "location") {
            response_.location = QString::fromLatin1(value);
        } else if (name == "accept-ranges") {
            response_.acceptRanges = QString::fromLatin1(value);
        } else if (name == "content-range") {
            ParseContentRange(value, response_);
        } else if (name == "www-authenticate" && response_.authChallenge.isEmpty()) {
            response_.authChallenge = QString::fromLatin1(value);
        }
    }
    if (OnHeaderData) OnHeaderData(line);
}

size_t THttpCli::BodyCallback(char* data, size_t size, size_t count, void* userdata) {
    // The result goes straight back to libcurl, where anything but the full count ends the
    // transfer.
    return static_cast<CurlEasy*>(userdata)->DeliverBody(data, size * count);
}

void THttpCli::MemoryBody(qint64, const QByteArray& data) {
    // The view points into data, so a handler that wants to keep the bytes must copy them.
    if (OnDocumentData) OnDocumentData(QByteArrayView(data));
}

void THttpCli::FileWritten() {
    if (OnFileWritten) OnFileWritten(Written());
}

void THttpCli::FileLimitReached() {
    if (OnFileLimit) OnFileLimit();
}

void THttpCli::RequestEnded(const TRequestOutcome& outcome, CURLcode) {
    // A copy: the handler may replace itself.
    if (auto done = OnRequestDone) done(outcome);
}

#pragma once

#include <QString>

#include <memory>

class TUrl;

// What a browser sent with the request of an address it handed over: the cookies it would
// send there, the page the link was on and its user agent. The cookies belong to one
// origin (scheme, host and port of that address) and go nowhere else. They are secrets:
// never printed or logged.
struct TRequestSession {
    QString Origin; // "http://host:80"; the cookies' only destination
    QString Cookies;
    QString Referrer;
    QString UserAgent;

    bool IsEmpty() const { return Cookies.isEmpty() && Referrer.isEmpty() && UserAgent.isEmpty(); }
    // Whether the cookies may go with a request to url.
    bool CookiesFor(const TUrl& url) const;

    // scheme://host:port of a parsed address, lower case; empty when it has no host.
    static QString OriginOf(const TUrl& url);
};

using TRequestSessionPtr = std::shared_ptr<const TRequestSession>;

/*
 * Builds an address's origin text and compares it with the stored Origin before cookies may go
 * along.
 */
#include "foundation/RequestSession.h"

#include "foundation/Unit_Url.h"

QString TRequestSession::OriginOf(const TUrl& url) {
    if (url.Host.isEmpty()) return {};
    return (url.Protocol + "://" + url.Host + ':' + QString::number(url.Port)).toLower();
}

bool TRequestSession::CookiesFor(const TUrl& url) const {
    // An address without a host has an empty origin too, so an empty Origin must not count as a
    // match.
    return !Cookies.isEmpty() && !Origin.isEmpty() && OriginOf(url) == Origin;
}

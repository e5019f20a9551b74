/*
 * Decides whether typed text reads as an address: whitespace and control characters are refused
 * first, then TUrl splits the text and the host and port it found are checked.
 */
#include "foundation/AddressText.h"

#include "foundation/Unit_Url.h"

namespace {

bool IsHostChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.';
}

bool IsHost(const QString& host) {
    if (host.isEmpty()) return false;
    if (host.startsWith(u'[')) {
        // At least one character must stand between the brackets. Only the characters are checked,
        // not how they are grouped.
        if (!host.endsWith(u']') || host.size() < 3) return false;
        for (QChar c : host.mid(1, host.size() - 2))
            if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f') || c == u':' ||
                  c == u'.'))
                return false;
        return true;
    }
    for (QChar c : host)
        if (!IsHostChar(c)) return false;
    return true;
}

} // namespace

bool IsAddressText(const QString& text) {
    for (QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control) return false;
    const TUrl url(text);
    return IsHost(url.Host) && url.Port > 0;
}

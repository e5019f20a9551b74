/*
 * Appends links to a numbered list in the settings and searches it from 1 to the count; both sides
 * pass the address through Stored, so the saved and the wanted form agree.
 */
#include "downloads/IgnoredLinks.h"

#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Url.h"

namespace {
const QString kSection = "IgnoreLinks";

QString Stored(const QString& url) {
    return UrlWithoutPassword(url.trimmed());
}
} // namespace

int IgnoreLink(const QString& url) {
    const int n = ReadInteger(kSection, "count", 0) + 1;
    WriteInteger(kSection, "count", n);
    WriteString(kSection, QString::number(n), Stored(url));
    return n;
}

bool IsIgnoredLink(const QString& url) {
    const QString wanted = Stored(url);
    // Without this, a missing numbered value, read as empty, would match.
    if (wanted.isEmpty()) return false;
    const int count = ReadInteger(kSection, "count", 0);
    for (int i = 1; i <= count; ++i)
        if (ReadString(kSection, QString::number(i), QString()) == wanted) return true;
    return false;
}

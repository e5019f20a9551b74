/*
 * Turns an archive entry's name into path parts below the extraction folder.
 */
#include "archive/EntryPath.h"

#include <QRegularExpression>

QStringList SafeEntryPath(const QString& name) {
    if (name.isEmpty() || name.contains(QChar(0))) return {};
    if (name.startsWith(u'/') || name.startsWith(u'\\')) return {};
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter()) return {};
    QStringList parts;
    for (const QString& part : name.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
        if (part.isEmpty() || part == u".") continue;
        if (part == u"..") {
            // Going up works only within the name: "a/../b" gives "b", but "a/../../b" finds parts
            // empty here.
            if (parts.isEmpty()) return {};
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts;
}

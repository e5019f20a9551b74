/*
 * Joins extension words onto a list and resolves folder text to a clean path, by string work
 * alone.
 */
#include "downloads/CategoryChecks.h"

#include <QDir>
#include <QStringList>

QString MergeExtensions(const QString& list, const QString& words) {
    QString merged = list;
    for (const QString& word : words.trimmed().split(' ', Qt::SkipEmptyParts))
        if (!merged.contains(word, Qt::CaseInsensitive)) merged += ' ' + word;
    return merged.trimmed().toLower();
}

QString CategoryFolderPath(const QString& text, const QString& defaultFolder) {
    QString folder = text.trimmed();
    // Empty text counts as relative and yields defaultFolder itself; "Video/" under "/home/d"
    // gives "/home/d/Video".
    if (!QDir::isAbsolutePath(folder)) {
        QString base = defaultFolder;
        if (!base.endsWith('/')) base += '/';
        folder = base + folder;
    }
    folder = QDir::cleanPath(folder);
    return folder;
}

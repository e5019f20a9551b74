/*
 * Walks a folder with readdir and returns the matching names in the order the directory yields
 * them, unsorted.
 */
#include "platform/FolderScan.h"

#include <QFile>

#include <cstring>

#include <strings.h>

#include <dirent.h>

QStringList NamesStartingWith(const QString& folder, const QString& prefix) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    const QByteArray wanted = QFile::encodeName(prefix);
    while (const dirent* entry = ::readdir(dir)) {
        if (::strncasecmp(entry->d_name, wanted.constData(), size_t(wanted.size())) != 0) continue;
        // An empty prefix compares zero bytes and so matches everything; these two entries would
        // then be listed too.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

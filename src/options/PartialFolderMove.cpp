/*
 * Picks the files of partial downloads out of a folder listing and renames them one by one into
 * the new folder. There is no rollback: after a failure, the files moved earlier stay in the new
 * folder.
 */
#include "options/PartialFolderMove.h"

#include "foundation/Unit_GeneralFunctions.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

QStringList PartialFilesToMove(const QStringList& names) {
    QStringList moved;
    for (const QString& name : names) {
        const bool record = name.contains(".dat");
        // Part files need their record in the listing: "film.3" goes along when "film.dat" is
        // there, and otherwise stays behind.
        const bool partOfKnown =
            IsPartFileName(name) && names.contains(name.section(u'.', 0, 0) + ".dat");
        if (record || partOfKnown) moved.append(name);
    }
    return moved;
}

bool MovePartialDownloads(const QString& oldFolder, const QString& newFolder, QString& error) {
    const QDir old(oldFolder);
    const QStringList names =
        old.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : PartialFilesToMove(names)) {
        // Created inside the loop, so that no folder is made when there is nothing to move.
        if (!QDir().mkpath(newFolder)) {
            error = "cannot create " + newFolder;
            return false;
        }
        const QString from = JoinPath(oldFolder, name);
        const QString to = JoinPath(newFolder, name);
        // an existing file of the same name is never overwritten: the move stops there
        if (!QFile::rename(from, to)) {
            error = "cannot move " + from + " to " + to;
            return false;
        }
    }
    return true;
}

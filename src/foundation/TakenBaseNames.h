#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <mutex>

// The base names taken in folders, for drawing new ones. A folder is listed once, the first
// time a name is asked for there; every name given out afterwards is added. Listing it for
// each name cost the more, the more downloads the folder held (a batch of hundreds).
//
// A name is taken when an entry (file, folder, link) is called name or name + "." + anything,
// without regard to case, so that a folder on a case-insensitive file system cannot end up
// with two records that differ only in case. Entries another program makes after the
// listing are not seen: every base name is drawn at random, so those clash with one drawn
// here only by the same random characters.
class TTakenBaseNames {
public:
    static TTakenBaseNames& Instance();

    // Takes name in folder when it is free there; false when it was taken.
    bool Take(const QString& folder, const QString& name);

private:
    static void Add(QSet<QString>& taken, const QString& entry);

    std::mutex mutex_; // names are drawn on any thread
    QHash<QString, QSet<QString>> folders_; // folder path -> case-folded names taken
};

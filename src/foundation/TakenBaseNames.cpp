/*
 * Reserves names within a folder. The folder's entries are read once, at the first Take for it;
 * from then on the set in memory decides, and each successful Take adds to it.
 */
#include "foundation/TakenBaseNames.h"

#include <QDir>

TTakenBaseNames& TTakenBaseNames::Instance() {
    static TTakenBaseNames names;
    return names;
}

// "A.B.C" takes the names "A", "A.B" and "A.B.C".
void TTakenBaseNames::Add(QSet<QString>& taken, const QString& entry) {
    const QString folded = entry.toCaseFolded();
    // A dot at position 0 ends the loop, so ".a.b" takes only its full name.
    for (qsizetype dot = folded.indexOf(u'.'); dot > 0; dot = folded.indexOf(u'.', dot + 1))
        taken.insert(folded.left(dot));
    taken.insert(folded);
}

bool TTakenBaseNames::Take(const QString& folder, const QString& name) {
    const QString key = QDir::cleanPath(folder);
    // Held over both the lookup and the Add, so two threads cannot take the same name.
    std::lock_guard lock(mutex_);
    auto found = folders_.find(key);
    if (found == folders_.end()) {
        QSet<QString> taken;
        const QDir dir(key);
        for (const QString& entry :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Unsorted))
            Add(taken, entry);
        found = folders_.insert(key, std::move(taken));
    }
    const QString folded = name.toCaseFolded();
    if (found->contains(folded)) return false;
    Add(*found, name);
    return true;
}

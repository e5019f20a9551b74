/*
 * Converts a category's extensions from the space-separated text a user edits, matches file names
 * against them, and writes the category as one tab-separated line.
 */
#include "downloads/Unit_Category.h"

#include "foundation/Unit_Registry.h"

TCategory::TCategory()
    : AutoSave(!ReadBool("Options", "ShowSaveDialog", true)),
      ShowCompleteDialog(ReadBool("Options", "ShowCompletedDialog", true)) {}

void TCategory::SetSaveFolder(const QString& Folder) {
    SaveFolder = Folder;
    if (!SaveFolder.isEmpty() && !SaveFolder.endsWith('/')) SaveFolder += '/';
}

void TCategory::SetExtensions(const QString& exts) {
    QString text = exts;
    while (text.contains("  ")) text.replace("  ", " ");
    Extensions = text.split(' ');
    // splitting leaves one empty piece after a trailing space; a leading one is kept
    if (Extensions.size() > 1 && Extensions.last().isEmpty()) Extensions.removeLast();
    // Empty text splits into one empty piece, which is cleared so that the category matches
    // nothing. A single space keeps its empty piece, and that one matches names without an
    // extension.
    if (Extensions.size() == 1 && Extensions.first().isEmpty() && exts.isEmpty())
        Extensions.clear();
}

bool TCategory::BelongsToCategory(const QString& FileName) const {
    const qsizetype dot = FileName.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : FileName.mid(dot + 1).trimmed().toLower();
    for (const QString& e : Extensions)
        if (e.toLower() == ext) return true;
    return false;
}

QString TCategory::toString() const {
    QString exts;
    for (const QString& e : Extensions) exts += e + ' ';
    // "zip" and "rar" have become "zip rar " here and lose the last space below; an empty list
    // gets a space to lose.
    if (exts.isEmpty()) exts = " ";
    exts.chop(1);
    return Name + '\t' + exts + '\t' + (AutoSave ? "Yes" : "No") + '\t' + SaveFolder + '\t' +
           (ShowCompleteDialog ? "Yes" : "No");
}

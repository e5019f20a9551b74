#pragma once

#include <QString>
#include <QStringList>

// A category of downloads: file extensions, a save folder, and two switches.
class TCategory {
public:
    TCategory(); // AutoSave = not ShowSaveDialog, ShowCompleteDialog = ShowCompletedDialog

    QString Name;
    QStringList Extensions; // without dots, matched without regard to case
    QString SaveFolder;     // ends with "/" unless empty
    bool AutoSave;
    bool ShowCompleteDialog;

    void SetName(const QString& aName) { Name = aName; }
    void SetSaveFolder(const QString& Folder);
    // Doubled spaces count once; a leading space gives an empty first extension.
    void SetExtensions(const QString& exts);
    // Whether the extension of FileName (after its last ".") is one of Extensions.
    bool BelongsToCategory(const QString& FileName) const;
    // The line of the category file, without the leading TABs of its depth.
    QString toString() const;
};

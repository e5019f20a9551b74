/*
 * Splits a save path into folder and name, fills whichever part is missing, and runs the file
 * dialog on the result. A hook, when set, receives the same start path, filter and suffix in place
 * of the dialog.
 */
#include "ui/SaveFileChooser.h"

#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/Paths.h"

#include <QFileDialog>

QString FolderPart(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return {};
    return slash == 0 ? QString("/") : path.left(slash);
}

QString NamePart(const QString& path) {
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf('/') + 1);
}

QString ChooseSaveFile(QWidget* parent, const QString& path, const QString& addressName,
                       const TChooseFileHook& hook) {
    QString folder = FolderPart(path);
    if (folder.isEmpty())
        folder = ReadString("Options", "DefaultDownloadDirectory", UserDownloadFolder());
    QString name = NamePart(path);
    if (name.isEmpty()) name = addressName;
    QString filter, suffix;
    // Only the last extension counts: "a.tar.gz" gives the filter "(*.gz)" and the suffix "gz". A
    // name without a dot leaves both empty.
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) {
        const QString ext = name.mid(dot);
        filter = "(*" + ext + ") (*" + ext + ");;" + Translate("All files") + " (*)";
        suffix = ext.mid(1);
    }
    const QString start = JoinPath(folder, name);
    if (hook) return hook(start, filter, suffix);
    QFileDialog dialog(parent, Translate("Choose file"), start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(start);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        return dialog.selectedFiles().first();
    return {};
}

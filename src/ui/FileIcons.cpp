/*
 * Caches one icon per MIME type in two vectors that must grow together, so files of one type share
 * an index, and Icon turns that index back into the picture.
 */
#include "ui/FileIcons.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QStyle>

TFileIcons::TFileIcons() {
    // The placeholder fills index 0, so the first type looked up gets 1 and the search can start
    // there.
    Icons_.emplace_back();
    Names_.emplace_back();
}

int TFileIcons::IndexOf(const QString& fileName) {
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QString name = type.isValid() ? type.name() : QString("application/octet-stream");
    for (size_t i = 1; i < Names_.size(); ++i)
        if (Names_[i] == name) return int(i);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    Icons_.push_back(icon);
    Names_.push_back(name);
    return int(Icons_.size() - 1);
}

QIcon TFileIcons::Icon(int index) const {
    // An index of 0, a negative one or one past the end gets the style's file icon.
    if (index <= 0 || size_t(index) >= Icons_.size())
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return Icons_[size_t(index)];
}

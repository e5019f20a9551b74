#pragma once

#include <QString>

#include <functional>

class QWidget;

// The folder part of a path ("" without one, "/" for a file at the root) and its name part.
QString FolderPart(const QString& path);
QString NamePart(const QString& path);

// Stands in for the file chooser (start path, filter, default suffix); tests set it.
using TChooseFileHook =
    std::function<QString(const QString& path, const QString& filter, const QString& suffix)>;

// The "Choose file" chooser for a save path: it starts in the folder of path (the default
// download folder when it has none) with path's file name, or addressName when path has
// none, and filters on that name's extension beside all files. The chosen path, or "" when
// the user cancels.
QString ChooseSaveFile(QWidget* parent, const QString& path, const QString& addressName,
                       const TChooseFileHook& hook);

#pragma once

#include <QString>

// The rules of the category dialog that need no window.

// The extension list handed to the browsers with the words of a category added: each
// space-separated word of words is appended unless the list's text already holds it
// anywhere (so "mp" is not added beside "mp3"); the result is trimmed and in lower case.
QString MergeExtensions(const QString& list, const QString& words);

// The folder a category's folder text names: an absolute path as it is, anything else
// below defaultFolder. Never ends with "/" (unless it is "/").
QString CategoryFolderPath(const QString& text, const QString& defaultFolder);

#pragma once

#include <QString>

#include <functional>

// Opens a file or an address with the desktop's default handler ("xdg-open"), started with
// an argument list, never through a shell. Tests replace the handler.
void OpenWithSystem(const QString& pathOrUrl);
void SetOpenWithSystemHandler(std::function<void(const QString&)> handler);

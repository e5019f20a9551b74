#pragma once

#include <QString>

#include <functional>

// Opens a file or an address with the desktop's default handler ("xdg-open"), started with
// an argument list, never through a shell. Tests replace the handler; nullptr puts the
// desktop's back.
void OpenWithSystem(const QString& pathOrUrl);
void SetOpenWithSystemHandler(std::function<void(const QString&)> handler);

// Why the desktop's handler could not open something.
enum class TOpenFailure {
    Missing,   // a local file or folder that is not there (any more)
    NoHandler, // the desktop has no program for it, or the program could not be started
};
// Told, on the thread that asked, when an open fails; the program shows it to the user.
void SetOpenFailureHandler(std::function<void(const QString& target, TOpenFailure why)> handler);

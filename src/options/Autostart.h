#pragma once

#include <QString>

// Starting the program with the desktop session: an XDG autostart entry "zarvo.desktop" in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
QString AutostartEntryPath();

// Writes the entry (starting program, quoted as the entry format asks) when on, removes it
// when off. False when the file could not be written or removed.
bool SetLaunchOnStartup(bool on, const QString& program);

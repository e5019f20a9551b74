#pragma once

#include <QString>

// Where the program keeps its files on this platform.
//
// ProgramFolder(): $ZARVO_HOME when set, else $XDG_DATA_HOME/zarvo (~/.local/share/zarvo).
// ConfigFolder(): $ZARVO_CONFIG_DIR when set, else $XDG_CONFIG_HOME/zarvo (~/.config/zarvo).
// Both are created (mode 0700) when missing and always end with "/".
QString ProgramFolder();
QString ConfigFolder();

// ConfigFolder()'s path, ending with "/", without making it: for reading what may be there.
QString ConfigFolderPath();

// The folder of the running executable, ending with "/". Files shipped with the program
// (translations, the sample mirror list) lie there.
QString ExecutableFolder();

// Where the files shipped with the program lie, ending with "/": <prefix>/share/zarvo/ of an
// installed program, else the executable's folder (a build).
QString ShippedFolder();

// Full path of the running executable.
QString ExecutablePath();

// The user's download folder (XDG_DOWNLOAD_DIR, else ~/Downloads), without a final "/".
QString UserDownloadFolder();

// Path of a shipped file: the copy in the program folder wins over the one beside the
// executable. Returns the program-folder path when neither exists.
QString ShippedFilePath(const QString& relativeName);

// Joins a folder and a name with exactly one "/" between them.
QString JoinPath(const QString& folder, const QString& name);

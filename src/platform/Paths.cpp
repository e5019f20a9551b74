/*
 * Works out the folders and files the program uses from environment variables, with fixed
 * fallbacks below the home folder. Folders are passed around with a final "/", so that callers can
 * append a relative name directly. Asking for the program or config folder also creates it, while
 * ConfigFolderPath only computes the name.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

QString WithSlash(QString path) {
    if (!path.endsWith('/')) path += '/';
    return path;
}

// An unset and an empty variable both give an empty text, which callers take as "use the
// fallback".
QString EnvPath(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString() : QDir::cleanPath(value);
}

QString HomeFolder() {
    const QString home = EnvPath("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

// The mode is set only on a folder made here; one that already exists keeps its permissions. The
// path is returned even when creation failed, so failure shows up at the first file access.
QString EnsureFolder(const QString& folder) {
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    return WithSlash(folder);
}

} // namespace

QString ProgramFolder() {
    QString folder = EnvPath("ZARVO_HOME");
    if (folder.isEmpty()) {
        QString data = EnvPath("XDG_DATA_HOME");
        if (data.isEmpty()) data = HomeFolder() + "/.local/share";
        folder = data + "/zarvo";
    }
    return EnsureFolder(folder);
}

QString ConfigFolderPath() {
    QString folder = EnvPath("ZARVO_CONFIG_DIR");
    if (folder.isEmpty()) {
        QString config = EnvPath("XDG_CONFIG_HOME");
        if (config.isEmpty()) config = HomeFolder() + "/.config";
        folder = config + "/zarvo";
    }
    return WithSlash(folder);
}

QString ConfigFolder() { return EnsureFolder(ConfigFolderPath()); }

QString ExecutablePath() {
    // Qt knows the path only once the application object exists; before that the /proc link is
    // resolved instead.
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ExecutableFolder() {
    return WithSlash(QFileInfo(ExecutablePath()).absolutePath());
}

QString UserDownloadFolder() {
    // QStandardPaths reads user-dirs.dirs below XDG_CONFIG_HOME and falls back to ~/Downloads.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = HomeFolder() + "/Downloads";
    return QDir::cleanPath(folder);
}

QString ShippedFolder() {
    // For example "/usr/bin/" becomes "/usr/share/zarvo".
    const QString installed = QDir::cleanPath(ExecutableFolder() + "../share/zarvo");
    return QFileInfo(installed).isDir() ? installed + '/' : ExecutableFolder();
}

QString ShippedFilePath(const QString& relativeName) {
    const QString own = ProgramFolder() + relativeName;
    if (QFileInfo::exists(own)) return own;
    const QString shipped = ShippedFolder() + relativeName;
    if (QFileInfo::exists(shipped)) return shipped;
    return own;
}

QString JoinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    QString left = folder;
    while (left.size() > 1 && left.endsWith('/')) left.chop(1);
    QString right = name;
    while (right.startsWith('/')) right.remove(0, 1);
    // The root keeps its only slash, so "/" and "etc" give "/etc". An empty name gives the folder
    // with a final "/".
    return left == "/" ? left + right : left + '/' + right;
}

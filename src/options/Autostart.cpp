#include "options/Autostart.h"

#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// An Exec argument in double quotes: the entry format escapes ", `, $ and \ inside them,
// and its own string rules double every backslash once more.
QString QuotedExecArgument(const QString& path) {
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$') quoted += u"\\\\";
        else if (c == u'\\') quoted += u"\\\\\\";
        quoted += c;
        if (c == u'%') quoted += c; // a field code would be expanded
    }
    return u'"' + quoted + u'"';
}

} // namespace

QString AutostartEntryPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // a relative XDG_CONFIG_HOME is invalid and must be ignored, as desktops do
    if (config.isEmpty() || QDir::isRelativePath(config)) config = QDir::homePath() + "/.config";
    return config + "/autostart/zarvo.desktop";
}

bool SetLaunchOnStartup(bool on, const QString& program) {
    const QString path = AutostartEntryPath();
    if (!on) return !QFileInfo::exists(path) || QFile::remove(path);
    // a line end would end the entry's line
    if (program.contains(u'\n') || program.contains(u'\r')) return false;
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QString entry = "[Desktop Entry]\n"
                    "Type=Application\n"
                    "Name=Zarvo Free\n"
                    "Comment=Download manager\n";
    entry += "Exec=" + QuotedExecArgument(program) + "\n";
    entry += "Icon=zarvo\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n";
    return WriteFileAtomically(path, entry.toUtf8(), 0644);
}

/*
 * Redirects the process environment to a folder tree of the test's own, and restores it when the
 * TempHome is destroyed. The constructor saves the old values before PointAtHome overwrites them;
 * PointAtHome called by itself saves nothing. Two helpers write and read test files.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Must name every variable PointAtHome sets: one missing here would keep its test value after the
// TempHome is gone.
const char* const kVariables[] = {"ZARVO_HOME",      "ZARVO_CONFIG_DIR", "HOME",
                                  "XDG_CONFIG_HOME", "XDG_DATA_HOME",    "XDG_CACHE_HOME",
                                  "XDG_DOWNLOAD_DIR", "XDG_RUNTIME_DIR",
                                  "ZARVO_SYSTEM_BUS_ADDRESS", "ZARVO_WEBSITE_HOST",
                                  "DBUS_SESSION_BUS_ADDRESS"};
constexpr int kCount = int(sizeof kVariables / sizeof kVariables[0]);
}

TempHome::TempHome() {
    // Saved in the order of kVariables, which the destructor relies on to match values to names by
    // index.
    for (const char* variable : kVariables) saved_.append(qgetenv(variable));
    PointAtHome(dir_.path());
}

void PointAtHome(const QString& root) {
    TempHomeLayout layout{root};
    QDir().mkpath(layout.DownloadDir());
    qputenv("ZARVO_HOME", QFile::encodeName(layout.ProgramDir()));
    qputenv("ZARVO_CONFIG_DIR", QFile::encodeName(layout.ConfigDir()));
    qputenv("HOME", QFile::encodeName(root + "/home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/home/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/home/.local/share"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/home/.cache"));
    qputenv("XDG_DOWNLOAD_DIR", QFile::encodeName(layout.DownloadDir()));
    // the single-instance socket of a program started by a test lives here
    QDir().mkpath(layout.RuntimeDir());
    // Access for the owner alone is what the XDG base directory specification demands of a runtime
    // directory.
    QFile::setPermissions(layout.RuntimeDir(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(layout.RuntimeDir()));
    // Never the machine's system bus, never the product's real web site.
    qputenv("ZARVO_SYSTEM_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(layout.RuntimeDir()) + "/no-system-bus");
    // A loopback address, so requests to the web site stay on this machine.
    qputenv("ZARVO_WEBSITE_HOST", "127.0.0.1:1");
    // The session bus is the test's own: none unless a test starts one there
    // (FakeDesktopBus), never the desktop's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(layout.RuntimeDir()) + "/bus");
}

TempHome::~TempHome() {
    for (int i = 0; i < kCount; ++i) {
        // A null value means the variable was not set, unlike one set to an empty string, so it is
        // removed rather than restored as empty.
        if (saved_[i].isNull())
            qunsetenv(kVariables[i]);
        else
            qputenv(kVariables[i], saved_[i]);
    }
}

// The ASSERT macros return from this function only, which is why it returns void; the caller
// carries on with the failure recorded.
void WriteTestFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadTestFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

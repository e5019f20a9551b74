/*
 * Rewrites the process environment so that the program's folders lie under one root and no proxy
 * is set, and tests for that state from the same proxy list, so a name added there is both cleared
 * and checked.
 */
#include "BenchEnvironment.h"

#include <QDir>
#include <QFile>

namespace {

// Environment names are case-sensitive on Unix, so both spellings are listed.
const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "ftp_proxy",  "FTP_PROXY",  "all_proxy",   "ALL_PROXY"};

} // namespace

void IsolateEnvironment(const QString& root) {
    const auto set = [](const char* name, const QString& path) {
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    set("ZARVO_HOME", root + "/program");
    set("ZARVO_CONFIG_DIR", root + "/config");
    set("HOME", root + "/home");
    set("XDG_CONFIG_HOME", root + "/home/.config");
    set("XDG_DATA_HOME", root + "/home/.local/share");
    set("XDG_CACHE_HOME", root + "/home/.cache");
    set("XDG_DOWNLOAD_DIR", root + "/home/Downloads");
    for (const char* name : kProxyVariables)
        qunsetenv(name);
}

bool EnvironmentIsIsolated() {
    if (qEnvironmentVariableIsEmpty("ZARVO_HOME") ||
        qEnvironmentVariableIsEmpty("ZARVO_CONFIG_DIR"))
        return false;
    // A variable that is set but empty still counts as present here.
    for (const char* name : kProxyVariables)
        if (qEnvironmentVariableIsSet(name)) return false;
    return true;
}

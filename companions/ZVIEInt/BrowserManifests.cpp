/*
 * Tells the installed browsers where zarvo's native-messaging host is, by putting a small JSON
 * manifest into a folder of each. One table holds the browsers with their family bits and folders;
 * writing and removing both walk it, filter it by the families mask and take the file name from
 * ManifestPath, so they agree on the file. Writing also asks for an existing profile folder,
 * removing does not, so a manifest goes even when the profile is already gone. Nothing is kept
 * between calls but the constant table.
 */
#include "BrowserManifests.h"
#include "ExtensionIds.h"
#include "HandOff.h"
#include "ZVIEInt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zvieint {

namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "";
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. Without HOME the fallback would be
// "/.config", which is why WriteManifests and RemoveManifests test Home() first.
std::string ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return config;
    return Home() + "/.config";
}

// Firefox keeps its folders below the home, the others below the config folder.
std::string Base(const TBrowser& browser) {
    return browser.family == ZV_FIREFOX ? Home() : ConfigHome();
}

// Firefox names the allowed extension by its id, the other families by its chrome-extension
// origin; Opera takes that second form too.
std::string Manifest(const TBrowser& browser, const std::string& hostPath) {
    std::string allowed = browser.family == ZV_FIREFOX
                              ? std::string("\"allowed_extensions\": [\"") + kGeckoExtensionId + "\"]"
                              : std::string("\"allowed_origins\": [\"chrome-extension://") +
                                    kChromiumExtensionId + "/\"]";
    std::string path;
    // Quotes and backslashes get a backslash so the path stays one JSON string: /opt/a"b becomes
    // /opt/a\"b.
    for (const char c : hostPath) {
        if (c == '"' || c == '\\') path += '\\';
        path += c;
    }
    return std::string("{\n  \"name\": \"") + kHostName +
           "\",\n  \"description\": \"Zarvo download hand-off\",\n  \"path\": \"" + path +
           "\",\n  \"type\": \"stdio\",\n  " + allowed + "\n}\n";
}

// Writes beside the target and renames over it, so a browser reading meanwhile finds the old
// manifest or the whole new one, not a half.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    {
        // The inner block closes the stream before the file gets its mode and its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out.flush()) return false;
    }
    ::chmod(temporary.c_str(), 0644);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

const std::vector<TBrowser>& Browsers() {
    static const std::vector<TBrowser> browsers = {
        {"Firefox", ZV_FIREFOX, ".mozilla/firefox",
         ".mozilla/native-messaging-hosts"},
        {"Chromium", ZV_CHROMIUM, "chromium",
         "chromium/NativeMessagingHosts"},
        {"Chrome", ZV_CHROMIUM, "google-chrome",
         "google-chrome/NativeMessagingHosts"},
        {"Brave", ZV_CHROMIUM, "BraveSoftware/Brave-Browser",
         "BraveSoftware/Brave-Browser/NativeMessagingHosts"},
        {"Vivaldi", ZV_CHROMIUM, "vivaldi",
         "vivaldi/NativeMessagingHosts"},
        {"Edge", ZV_CHROMIUM, "microsoft-edge",
         "microsoft-edge/NativeMessagingHosts"},
        {"Opera", ZV_OPERA, "opera", "opera/NativeMessagingHosts"},
    };
    return browsers;
}

// The error_code form does not throw: a folder that cannot be examined counts as not installed.
bool IsInstalled(const TBrowser& browser) {
    std::error_code error;
    const std::string base = Base(browser);
    return !base.empty() && fs::is_directory(base + "/" + browser.profileFolder, error);
}

// For Chromium with the default config folder:
// ~/.config/chromium/NativeMessagingHosts/org.zarvo.native_host.json.
std::string ManifestPath(const TBrowser& browser) {
    return Base(browser) + "/" + browser.manifestFolder + "/" + kHostName + ".json";
}

int WriteManifests(int families, const std::string& hostPath) {
    // A relative host path is refused, since browsers on Linux want an absolute one in the
    // manifest.
    if (Home().empty() || hostPath.empty() || hostPath[0] != '/') return 0;
    int written = 0;
    for (const TBrowser& browser : Browsers()) {
        if ((browser.family & families) == 0 || !IsInstalled(browser)) continue;
        const std::string path = ManifestPath(browser);
        std::error_code error;
        // The error needs no check of its own: without the folder the write below fails and the
        // browser is not counted.
        fs::create_directories(fs::path(path).parent_path(), error);
        if (WriteFileAtomically(path, Manifest(browser, hostPath))) ++written;
    }
    return written;
}

void RemoveManifests(int families) {
    if (Home().empty()) return;
    for (const TBrowser& browser : Browsers()) {
        if ((browser.family & families) == 0) continue;
        std::error_code error;
        // A manifest that is not there is no error, so removing twice does no harm.
        fs::remove(ManifestPath(browser), error);
    }
}

std::string DefaultHostPath() {
    const std::string program = ProgramPath();
    if (!program.empty()) {
        // Cuts the program's name off its path: /opt/z/zarvo gives /opt/z/zarvo-native-host. It is
        // taken only when this user may execute it.
        const std::string beside = program.substr(0, program.rfind('/')) + "/zarvo-native-host";
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    return std::string(ZVIEINT_BINDIR) + "/zarvo-native-host";
}

} // namespace zvieint

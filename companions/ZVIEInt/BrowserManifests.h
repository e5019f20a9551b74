#pragma once

#include <string>
#include <vector>

// The browsers whose native-messaging host manifests make them talk to zarvo-native-host.
namespace zvieint {

constexpr const char* kHostName = "org.zarvo.native_host";

struct TBrowser {
    const char* name;
    int family;                           // ZV_FIREFOX, ZV_CHROMIUM or ZV_OPERA
    const char* profileFolder;            // relative to the home (Firefox) or the config folder
    const char* manifestFolder;           // the same base
};

const std::vector<TBrowser>& Browsers();

// Installed for this user: its profile folder exists (a browser makes it at its first
// start). An executable in PATH alone does not count: another user's browser, or one never
// started, has nothing to read a manifest for yet; the next start of zarvo writes it.
bool IsInstalled(const TBrowser& browser);
// Full path of the browser's manifest of our host.
std::string ManifestPath(const TBrowser& browser);

// Writes the manifest for every installed browser of the families; returns how many.
int WriteManifests(int families, const std::string& hostPath);
// Removes our manifest from the folder of every browser of the families; nothing else is
// touched.
void RemoveManifests(int families);

// The installed zarvo-native-host: beside this library (a build), else the installed one.
std::string DefaultHostPath();

} // namespace zvieint

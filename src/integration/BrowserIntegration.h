#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The browser hand-off set-up of the program: at every start and after the options change
// it writes the native-messaging host manifests that let the browsers of the switched-on
// families talk to zarvo-native-host, and tells the user once about every newly found
// Firefox how to add the extension. Removal takes the manifests away and nothing else.

// What the set-up shows; every handler may be empty (then nothing is shown).
struct TIntegrationUi {
    // The information box (title "Zarvo Free") about newly found Firefox browsers.
    std::function<void(const QString& text)> ShowInformation;
    // Opens page in the browser executable.
    std::function<void(const QString& executable, const QString& page)> OpenPage;
    // The tray icon's picture: "enabled" or "disabled".
    std::function<void(const QString& picture)> SetTrayPicture;
};

// The start-up step: SetProgramPath, SetDllPath, UpdateBrowserIntegrationSettings.
void RunBrowserIntegrationStartUp(const TIntegrationUi& ui);

// Applies the integration options (after the options dialog's OK, the tray menu's switch
// and at every start).
void UpdateBrowserIntegrationSettings(const TIntegrationUi& ui);

// The tray icon picture the options ask for: "enabled", "disabled", or empty to keep the
// program's own icon.
QString TrayPictureName();

// Firefox family: the executables found, the message and the page for new ones, and the
// record of those already told ("MozillaIntegrations").
void TurnNSIntegrationOn(const TIntegrationUi& ui);
QStringList GetMozillaPaths();
QStringList GetMozillaIntegrations();
void SetMozillaIntegrations(QStringList found);

// Removes the host manifests of every browser (zarvo /uninstall).
void UninstallZV();

// The catcher library this program was linked with.
QString CatcherLibraryPath();
// Where the browsers are told to start the host: beside this program.
QString NativeHostPath();
// The shipped page that explains how to add the extension.
QString EnableMozillaIntegrationPage();

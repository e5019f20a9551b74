// The main window's side of the browser hand-off: the start-up step, the tray's
// "&Browser Integration" switch and the tray icon's picture.
#include "foundation/Unit_Registry.h"
#include "integration/BrowserIntegration.h"
#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "platform/StartProgram.h"
#include "ui/MessageBoxes.h"
#include "ui/main.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

// Connects the main window to the browser integration code by handing it three callbacks: show a
// message, open a page and change the tray picture. The start-up step and the settings update each
// get a freshly built set. The callbacks hold the window's pointer, so they may run only while the
// window lives.
TIntegrationUi TForm_Main::IntegrationUi() {
    TIntegrationUi ui;
    ui.ShowInformation = [this](const QString& text) {
        ShowMessageBox(this, text, TMessageKind::Information);
    };
    ui.OpenPage = [](const QString& executable, const QString& page) {
        StartProgram(executable, {page}, QString());
    };
    ui.SetTrayPicture = [this](const QString& picture) {
        // Kept even while there is no tray icon, so that a later ApplyTrayPicture can still show
        // it.
        TrayPicture_ = picture;
        ApplyTrayPicture();
    };
    return ui;
}

void TForm_Main::UpdateBrowserIntegrationSettings() {
    ::UpdateBrowserIntegrationSettings(IntegrationUi());
}

void TForm_Main::BrowserIntegrationStartUp() {
    RunBrowserIntegrationStartUp(IntegrationUi());
}

void TForm_Main::BrowserIntegration1Click() {
    try {
        const bool on = !ReadBool("Options", "EnableBrowserIntegration", true);
        // Stored before the update, which is not handed the new value.
        WriteBool("Options", "EnableBrowserIntegration", on);
        UpdateBrowserIntegrationSettings();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.BrowserIntegration1Click(Sender: TObject)");
    }
}

void TForm_Main::ApplyTrayPicture() {
    if (!Tray_) return;
    // "busy" would load icons/busy.svg; an empty name means the window's own icon.
    Tray_->setIcon(TrayPicture_.isEmpty() ? QApplication::windowIcon()
                                          : QIcon(ShippedFilePath("icons/" + TrayPicture_ + ".svg")));
}

// The main window's part in the program acting on its own: the clipboard monitor, the
// dial-up watcher with hang-up and power-off, and the update check.
#include "downloads/Downloads.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "options/Unit_ModemConnection.h"
#include "options/Unit_MonitorClipboard.h"
#include "options/VersionChecker.h"
#include "platform/DateTime.h"
#include "platform/ErrorReport.h"
#include "platform/NetworkManager.h"
#include "platform/ShellOpen.h"
#include "ui/MessageBoxes.h"
#include "ui/main.h"

#include "ui/ClipboardText.h"

namespace {
const QString kOptions = "Options";
} // namespace

// Sets up the clipboard monitor, the dial-up watcher and the update check in turn. An exception in
// one step is reported and skips the steps after it, so the members they would set stay as they
// were. The callbacks test System_ when they run, not here.
void TForm_Main::StartAutomation() {
    try {
        MonitorClipboard_ = std::make_unique<TMonitorClipboard>(
            ClipboardText, [this](std::unique_ptr<TUrl> url) {
                if (System_)
                    System_->AddDownload(std::make_unique<TLocalDownloadinfo>(std::move(url), ""));
            });
        if (ReadBool(kOptions, "MonitorClipboard", true)) MonitorClipboard_->Enable();

        ModemConnection_ = std::make_unique<TModemConnection>();
        ModemConnection_->OnResumeAll = [this] {
            if (System_) ResumeAll1Click();
        };
        // the options dialog lists the machine's dial-up connections as they are now
        DialUpEntries = [] { return ::DialUpEntries(); };
        SetDialUpEntry = [this](const QString& entry) {
            if (ModemConnection_) ModemConnection_->EntryName = entry;
        };

        // Owned by the window as its Qt parent, unlike the monitor and the watcher, which are held
        // by unique_ptr.
        VersionChecker_ = new TVersionChecker(this);
        VersionChecker_->OnOffer = [this](const QString& text) {
            return ShowMessageBox(this, text, TMessageKind::InformationQuestion);
        };
        VersionChecker_->OnAddDownload = [this](const QString& address) {
            if (System_)
                System_->AddDownload(
                    std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(address), ""));
        };
        VersionChecker_->OnOpenPage = [](const QString& address) { OpenWithSystem(address); };
        VersionChecker_->OnStatusText = [this](const QString& text) { SetIdleStatusText(text); };
        // at most once per calendar day
        const int today = TodayDayNumber();
        // Compares day numbers: with 45000 stored, a second start on day 45000 gives 0 and does
        // not check, while day 45001 gives 1 and does. If nothing is stored, the 0 makes the check
        // due.
        if (ReadBool(kOptions, "CheckForUpdates", true) &&
            today - ReadInteger(kOptions, "LastCheckedForUpdate", 0) > 0) {
            VersionChecker_->CheckNewVersions();
            // The day is stored once the call returns, whatever the check finds. If the call
            // throws, nothing is stored and the next start tries again.
            WriteInteger(kOptions, "LastCheckedForUpdate", today);
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.FormCreate(Sender: TObject)");
    }
}

void TForm_Main::ApplyClipboardMonitorSetting() {
    // Before StartAutomation has made the monitor there is nothing to switch.
    if (!MonitorClipboard_) return;
    if (ReadBool(kOptions, "MonitorClipboard", false))
        MonitorClipboard_->Enable();
    else
        MonitorClipboard_->Disable();
}

void TForm_Main::CheckForNewVersion1Click() {
    // A check asked for by hand ignores both the option and the daily limit, and does not change
    // the stored day.
    if (VersionChecker_) VersionChecker_->CheckNewVersions();
}

void TForm_Main::UpgradePro1Click() {
    OpenWithSystem(WebSiteAddress() + "/downloads.php");
}

void TForm_Main::HangUpDialUp() {
    if (ModemConnection_) ModemConnection_->Disconnect();
}

void TForm_Main::ShutDownComputer() {
    QString why;
    // On failure the window stays open and the reason, if one was given, is added to the warning.
    if (TWinReboot::WinExit(&why)) {
        // The machine goes down: the program ends now, its list and windows stored.
        ExitProgram();
        return;
    }
    ShowMessageBox(this,
                   Translate("The computer could not be shut down.") +
                       (why.isEmpty() ? QString() : "\r" + why),
                   TMessageKind::Warning);
}

void TForm_Main::SetIdleStatusText(const QString& text) {
    // Stored before the refresh, so that UpdateStatusBar finds the new text.
    IdleStatusText = text;
    UpdateStatusBar();
}

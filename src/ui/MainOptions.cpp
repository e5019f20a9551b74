// The main window's Options and Scheduler commands and what it applies after the options.
#include "downloads/Downloads.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "options/OptionRules.h"
#include "platform/ErrorReport.h"
#include "ui/DownloadListView.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_Options.h"
#include "ui/main.h"

#include <QFileInfo>

namespace {
const QString kOptions = "Options";

QString ActiveTranslationFile() {
    const TTranslator* translator = Translator();
    if (!translator || !translator->Translation()) return {};
    return QFileInfo(translator->Translation()->TranslationFile).fileName();
}

// Switches the translator to a file of its folder, or to English for an empty name or a
// file that cannot be loaded.
void SwitchTranslation(const QString& file) {
    TTranslator* translator = Translator();
    if (!translator) return;
    if (file.isEmpty() || !translator->SetLanguage(file)) translator->SetDefaultLanguage();
}
} // namespace

void TForm_Main::SpeedButton_ScheduleClick() {
    WriteInteger(kOptions, "Options_SelectedItem", TForm_Options::PageScheduler);
    Options1Click();
}

void TForm_Main::Options1Click() {
    try {
        const QString oldLanguage = ReadString(kOptions, "CurrentLanguage", kEnglishDefault);
        const QString oldFile = ActiveTranslationFile();
        TForm_Options::TServices services;
        services.DialUpEntries = DialUpEntries;
        services.SetDialUpEntry = SetDialUpEntry;
        services.RunningDownloads = [this] { return System_ ? int(System_->Downloaders.size()) : 0; };
        services.TrayIconsAvailable = TrayProgressAvailable();
        TForm_Options dialog(std::move(services), this);
        if (RunDialog(dialog) != QDialog::Accepted) return;
        ApplyOptions();

        const QString newLanguage = ReadString(kOptions, "CurrentLanguage", kEnglishDefault);
        if (newLanguage == oldLanguage) return;
        const QString newFile = newLanguage == kEnglishDefault ? QString() : ActiveTranslationFile();
        // The browser's menu entry carries the old language's caption: it goes under that
        // language and comes back under the new one.
        SwitchTranslation(oldFile);
        RemoveIERightClickEntry();
        SwitchTranslation(newFile);
        CreateIERightClickEntry();
        if (ShowMessageBox(this,
                           Translate("You have changed the language and") + " " + "Zarvo Free" + " " +
                               Translate("needs to be restarted for the new settings to work. Exit now?"),
                           TMessageKind::Question))
            ExitProgram();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.Options1Click(Sender: TObject)");
    }
}

void TForm_Main::ApplyOptions() {
    UpdateBrowserIntegrationSettings();
    ApplyClipboardMonitorSetting();
    if (VDT_Downloads) {
        VDT_Downloads->DrawGridLines(ReadBool(kOptions, "GridLines", false));
        VDT_Downloads->SetDrawProgressBars(ReadBool(kOptions, "DrawProgressBars", true));
        LoadColorSettingsFromRegistry();
    }
    LoadSchedulerSettingsFromRegistry();
    ApplyTrayProgressSetting();
    TDownloadSystem::ApplySpeedLimit();
    UpdateStatusBar();
}

#include "ui/GuiDownloadUi.h"

#include "downloads/Downloads.h"
#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Url.h"
#include "ui/MessageBoxes.h"
#include "ui/SaveAsPrompt.h"
#include "ui/Unit_Download.h"
#include "ui/Unit_DownloadComplete.h"
#include "ui/main.h"

#include <QPointer>
#include <QTimer>

std::unique_ptr<TSaveAsWindow> TGuiDownloadUi::ShowSaveAs(TDownloadForms& forms) {
    auto* prompt = new TSaveAsPrompt(*System_, forms, &Form_);
    prompt->setWindowFlag(Qt::Window);
    prompt->show();
    prompt->raise();
    prompt->activateWindow();
    return std::make_unique<TSaveAsPromptWindow>(prompt);
}

std::unique_ptr<TProgressWindow> TGuiDownloadUi::CreateProgress(TDownloadForms& forms) {
    // No parent: its own taskbar button, and it may outlive a hidden main window.
    return std::make_unique<TDownloadWindow>(new TForm_Download(forms.Downloader.get()));
}

std::unique_ptr<TCompleteWindow> TGuiDownloadUi::CreateComplete(TDownloadForms& forms) {
    TDownloader* dl = forms.Downloader.get();
    const TLocalDownloadinfo* record = dl->DownloadInfo;
    QPointer<TDownloadSystem> system(System_);
    // No parent: its own taskbar button, and it may outlive a hidden main window. It only
    // shows the address, so it never gets the password.
    const QString url = record->URL ? UrlWithoutPassword(record->URL->Url) : QString();
    auto* form = new TForm_DownloadComplete(url, record->LocalFileName, [system, &forms] {
        if (system) system->AllowFree(&forms);
    });
    return std::make_unique<TDownloadCompleteWindow>(form);
}

void TGuiDownloadUi::AskCredentials(TDownloader* downloader, TPartDownloadSlot* slot) {
    QPointer<TDownloadSystem> guard(System_);
    if (!guard) return;
    QTimer::singleShot(0, System_, [guard, downloader, slot] {
        if (guard && guard->Downloaders.contains(downloader))
            guard->AbortSlotAuthenticated(downloader, slot);
    });
}

void TGuiDownloadUi::ShowMessage(const QString& text) {
    ShowMessageBox(&Form_, text, TMessageKind::Warning);
}

void TGuiDownloadUi::ExitProgram() {
    Form_.ExitProgram();
}

bool TGuiDownloadUi::ShutdownAfterDownloading() const {
    return Form_.ShutdownAfterDownloading;
}

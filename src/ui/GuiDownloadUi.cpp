#include "ui/GuiDownloadUi.h"

#include "downloads/Downloads.h"
#include "ui/MessageBoxes.h"
#include "ui/SaveAsPrompt.h"
#include "ui/main.h"

#include <QPointer>
#include <QTimer>

namespace {

class HiddenProgress : public TProgressWindow {
public:
    bool IsVisible() const override { return false; }
    void ShowOnTop() override {}
    void Hide() override {}
    void Close() override {}
    void UpdateInfo() override {}
    void UpdateSlot(TPartDownloadSlot*) override {}
    void RemoveSlot(TPartDownloadSlot*) override {}
    void SetCaption(const QString&) override {}
    void ShowStatus(const QString&, TColor) override {}
};

class HiddenComplete : public TCompleteWindow {
public:
    void Show() override {}
};

} // namespace

std::unique_ptr<TSaveAsWindow> TGuiDownloadUi::ShowSaveAs(TDownloadForms& forms) {
    auto* prompt = new TSaveAsPrompt(*System_, forms, &Form_);
    prompt->setWindowFlag(Qt::Window);
    prompt->show();
    prompt->raise();
    prompt->activateWindow();
    return std::make_unique<TSaveAsPromptWindow>(prompt);
}

std::unique_ptr<TProgressWindow> TGuiDownloadUi::CreateProgress(TDownloadForms&) {
    return std::make_unique<HiddenProgress>();
}

std::unique_ptr<TCompleteWindow> TGuiDownloadUi::CreateComplete(TDownloadForms&) {
    return std::make_unique<HiddenComplete>();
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

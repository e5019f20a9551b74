#pragma once

#include "downloads/DownloadUi.h"

class TDownloadSystem;
class TForm_Main;

// The download system's windows in the desktop program. The save-as question is a small
// window of its own, and so is the download complete dialog; the progress and credentials
// windows come later and are not shown yet (a server asking for credentials fails that part
// with "Couldn't login"), nor are hang-up and shut-down carried out yet.
class TGuiDownloadUi : public TDownloadUi {
public:
    explicit TGuiDownloadUi(TForm_Main& form) : Form_(form) {}
    void SetSystem(TDownloadSystem* system) { System_ = system; }

    std::unique_ptr<TSaveAsWindow> ShowSaveAs(TDownloadForms& forms) override;
    std::unique_ptr<TProgressWindow> CreateProgress(TDownloadForms& forms) override;
    std::unique_ptr<TCompleteWindow> CreateComplete(TDownloadForms& forms) override;
    void AskCredentials(TDownloader* downloader, TPartDownloadSlot* slot) override;
    void ShowMessage(const QString& text) override;
    void HangUp() override {}
    void ShutDown() override {}
    void ExitProgram() override;
    bool ShutdownAfterDownloading() const override;

private:
    TForm_Main& Form_;
    TDownloadSystem* System_ = nullptr;
};

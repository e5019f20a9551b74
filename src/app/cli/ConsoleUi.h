#pragma once

#include "downloads/DownloadUi.h"

#include <functional>

class TDownloadSystem;

// The download system's windows for a console run: there are none. Messages go to standard
// error; credentials come only from the address (a server that asks for others fails the
// part with "Couldn't login"); the actions after the last download are left to the caller.
class TConsoleUi : public TDownloadUi {
public:
    void SetSystem(TDownloadSystem* system) { system_ = system; }

    std::unique_ptr<TSaveAsWindow> ShowSaveAs(TDownloadForms& forms) override;
    std::unique_ptr<TProgressWindow> CreateProgress(TDownloadForms& forms) override;
    std::unique_ptr<TCompleteWindow> CreateComplete(TDownloadForms& forms) override;
    void AskCredentials(TDownloader* downloader, TPartDownloadSlot* slot) override;
    void ShowMessage(const QString& text) override;
    void HangUp() override {}
    void ShutDown() override {}
    void ExitProgram() override {}
    bool ShutdownAfterDownloading() const override { return false; }
    void DownloadEnded(const QString&, const QString&, bool) override {
        if (OnEnded) OnEnded();
    }

    // Told when a download has ended (done, or given up after its retries).
    std::function<void()> OnEnded;

private:
    TDownloadSystem* system_ = nullptr;
};

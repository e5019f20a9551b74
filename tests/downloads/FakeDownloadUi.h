#pragma once

#include "downloads/DownloadUi.h"

#include <QList>
#include <QPair>
#include <QStringList>

// The user interface as the tests see it: windows that only remember what they were told,
// and counters for the actions after the last download.
class FakeDownloadUi : public TDownloadUi {
public:
    struct SaveAs : TSaveAsWindow {
        bool visible = true;
        QString size, error;
        bool IsVisible() const override { return visible; }
        void ShowSize(const QString& text) override { size = text; }
        void ShowError(const QString& text, TColor) override { error = text; }
    };
    struct Progress : TProgressWindow {
        bool visible = false;
        QString caption, status;
        bool IsVisible() const override { return visible; }
        void ShowOnTop() override { visible = true; }
        void Hide() override { visible = false; }
        void Close() override { visible = false; }
        void UpdateInfo() override {}
        void UpdateSlot(TPartDownloadSlot*) override {}
        void RemoveSlot(TPartDownloadSlot*) override {}
        void SetCaption(const QString& text) override { caption = text; }
        void ShowStatus(const QString& text, TColor) override { status = text; }
    };
    struct Complete : TCompleteWindow {
        explicit Complete(int& shown) : shown_(shown) {}
        void Show() override { ++shown_; }
        int& shown_;
    };

    std::unique_ptr<TSaveAsWindow> ShowSaveAs(TDownloadForms&) override {
        ++saveAsShown;
        return std::make_unique<SaveAs>();
    }
    std::unique_ptr<TProgressWindow> CreateProgress(TDownloadForms&) override {
        ++progressCreated;
        return std::make_unique<Progress>();
    }
    std::unique_ptr<TCompleteWindow> CreateComplete(TDownloadForms&) override {
        return std::make_unique<Complete>(completeShown);
    }
    // Like the credentials window, the question stays open; the test answers it.
    void AskCredentials(TDownloader* downloader, TPartDownloadSlot* slot) override {
        ++credentialsAsked;
        questions.append({downloader, slot});
    }
    void ShowMessage(const QString& text) override { messages.append(text); }
    void HangUp() override { ++hangUps; }
    void ShutDown() override { ++shutDowns; }
    void ExitProgram() override { ++exits; }
    bool ShutdownAfterDownloading() const override { return shutdownAfterDownloading; }

    int saveAsShown = 0, progressCreated = 0, completeShown = 0, credentialsAsked = 0;
    int hangUps = 0, shutDowns = 0, exits = 0;
    bool shutdownAfterDownloading = false;
    QStringList messages;
    QList<QPair<TDownloader*, TPartDownloadSlot*>> questions;
};

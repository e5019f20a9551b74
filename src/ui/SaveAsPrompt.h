#pragma once

#include "downloads/DownloadUi.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class TDownloadForms;
class TDownloadSystem;

// Asks where a new download is saved, while the download already learns the file's size:
// the address, the size (or the error), the full local path with a folder picker, and
// "Download" / "Cancel". Download starts (or queues) it; Cancel drops the new download.
class TSaveAsPrompt : public QDialog {
public:
    TSaveAsPrompt(TDownloadSystem& system, TDownloadForms& forms, QWidget* parent);

    void ShowSize(const QString& text);
    void ShowError(const QString& text, TColor color);
    void Accept();
    void Cancel();
    QLineEdit* Edit_Path = nullptr;

protected:
    void reject() override { Cancel(); }

private:
    TDownloadSystem& System_;
    TDownloadForms& Forms_;
    QLabel* Label_Size = nullptr;
    QPushButton* Button_Start = nullptr;
};

// The holder's handle on the prompt; destroying it destroys the window.
class TSaveAsPromptWindow : public TSaveAsWindow {
public:
    explicit TSaveAsPromptWindow(TSaveAsPrompt* prompt) : Prompt_(prompt) {}
    ~TSaveAsPromptWindow() override { delete Prompt_; }
    bool IsVisible() const override { return Prompt_ && Prompt_->isVisible(); }
    void ShowSize(const QString& text) override {
        if (Prompt_) Prompt_->ShowSize(text);
    }
    void ShowError(const QString& text, TColor color) override {
        if (Prompt_) Prompt_->ShowError(text, color);
    }
    TSaveAsPrompt* Prompt() const { return Prompt_; }

private:
    QPointer<TSaveAsPrompt> Prompt_;
};

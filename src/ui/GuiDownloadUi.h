#pragma once

#include "desktop/DesktopNotifier.h"
#include "downloads/DownloadUi.h"

#include <QList>
#include <QPointer>
#include <QString>

class TDownloadSystem;
class TForm_Auth;
class TForm_DownloadComplete;
class TForm_DownloadFileInfo;
class TForm_Main;
class QWidget;

// The download system's windows in the desktop program: the save-as window, the progress
// window, the download complete dialog and the credentials window, each a window of its
// own; hang-up and shut-down go to the main window.
class TGuiDownloadUi : public TDownloadUi {
public:
    explicit TGuiDownloadUi(TForm_Main& form) : Form_(form) {}
    ~TGuiDownloadUi() override;
    void SetSystem(TDownloadSystem* system) { System_ = system; }

    // The save-as window of a new download; one opened while others are open is cascaded
    // from the last, and all stay on the screen.
    std::unique_ptr<TSaveAsWindow> ShowSaveAs(TDownloadForms& forms) override;
    // The save-as windows shown, in the order they opened.
    QList<TForm_DownloadFileInfo*> OpenSaveAsWindows() const;
    std::unique_ptr<TProgressWindow> CreateProgress(TDownloadForms& forms) override;
    // The download complete window; one shown while others are open is cascaded.
    std::unique_ptr<TCompleteWindow> CreateComplete(TDownloadForms& forms) override;
    // One credentials window per server and realm: a slot that asks while that window is
    // open waits with the others and is served by its answer; the window comes to the front
    // (shown again if it was closed from its title bar).
    void AskCredentials(TDownloader* downloader, TPartDownloadSlot* slot) override;
    // The credentials windows waiting for an answer.
    QList<TForm_Auth*> OpenCredentialsWindows() const;
    void ShowMessage(const QString& text) override;
    void HangUp() override;
    void ShutDown() override;
    void ExitProgram() override;
    bool ShutdownAfterDownloading() const override;
    // A desktop notification when no window shows the end: the main window is hidden or
    // minimised and no download complete dialog opened (option ShowDesktopNotifications).
    void DownloadEnded(const QString& filePath, const QString& error, bool completeShown) override;

private:
    struct TAuthQuestion {
        QString Origin, Realm;
        QPointer<TForm_Auth> Form;
    };

    TForm_Main& Form_;
    TDownloadSystem* System_ = nullptr;
    QList<TAuthQuestion> AuthQuestions_;
    QList<QPointer<TForm_DownloadFileInfo>> SaveAsWindows_;
    QList<QPointer<TForm_DownloadComplete>> CompleteWindows_;
    int CascadeRound_ = 0;
    std::unique_ptr<TDesktopNotifier> Notifier_; // made at the first notification

    void PlaceCascaded(QWidget* form, const QWidget* last);
};

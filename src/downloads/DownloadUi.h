#pragma once

#include "foundation/Unit_Constants.h"

#include <QString>

#include <memory>

class TDownloadForms;
class TDownloader;
class TPartDownloadSlot;

// The windows of one download are made by the user interface and owned by the download's
// holder (TDownloadForms); the download system only talks to them through these classes.
// Destroying one closes and frees the real window.

// The save-as dialog of a new download, open while the user chooses where to save.
class TSaveAsWindow {
public:
    virtual ~TSaveAsWindow() = default;
    virtual bool IsVisible() const = 0;
    // The size label: the size of the file once the server told it.
    virtual void ShowSize(const QString& text) = 0;
    // The size label shows text in color and the start button is disabled.
    virtual void ShowError(const QString& text, TColor color) = 0;
};

// The progress window of a running download.
class TProgressWindow {
public:
    virtual ~TProgressWindow() = default;
    virtual bool IsVisible() const = 0;
    // Moves it onto the screen when it lies outside, refreshes it, shows it on top.
    virtual void ShowOnTop() = 0;
    virtual void Hide() = 0;
    virtual void Close() = 0;
    // Refreshes every figure from the downloader.
    virtual void UpdateInfo() = 0;
    virtual void UpdateSlot(TPartDownloadSlot* slot) = 0;
    virtual void RemoveSlot(TPartDownloadSlot* slot) = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void ShowStatus(const QString& text, TColor color) = 0;
};

// The download complete dialog. When it closes it hands its holder to
// TDownloadSystem::AllowFree.
class TCompleteWindow {
public:
    virtual ~TCompleteWindow() = default;
    // Shows it, moved onto the screen when needed.
    virtual void Show() = 0;
};

// Everything the download system needs from the user interface: its windows, message boxes
// and the actions after the last download. The program's windows implement it; the console
// front end and the tests have their own.
class TDownloadUi {
public:
    virtual ~TDownloadUi() = default;

    // Creates the save-as dialog for a new download and shows it in the foreground, its
    // size label reading the translated "Contacting host".
    virtual std::unique_ptr<TSaveAsWindow> ShowSaveAs(TDownloadForms& forms) = 0;
    // Creates the progress window (hidden).
    virtual std::unique_ptr<TProgressWindow> CreateProgress(TDownloadForms& forms) = 0;
    // Creates the download complete dialog (hidden).
    virtual std::unique_ptr<TCompleteWindow> CreateComplete(TDownloadForms& forms) = 0;
    // Asks for the credentials of slot's server without blocking; the answer comes back
    // through TDownloadSystem::SlotAuthenticated or AbortSlotAuthenticated.
    virtual void AskCredentials(TDownloader* downloader, TPartDownloadSlot* slot) = 0;
    // A message box (warning, OK) with an already translated text.
    virtual void ShowMessage(const QString& text) = 0;

    // The actions when all downloads are complete.
    virtual void HangUp() = 0;
    virtual void ShutDown() = 0;
    virtual void ExitProgram() = 0;
    // The "Shutdown After Downloading" switch of the main window (not stored).
    virtual bool ShutdownAfterDownloading() const = 0;
    // A download has ended: done (error empty), or given up after its retries with error.
    // completeShown: its download complete dialog is shown.
    virtual void DownloadEnded(const QString& filePath, const QString& error, bool completeShown) {
        (void)filePath, (void)error, (void)completeShown;
    }
};

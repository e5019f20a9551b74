#pragma once

#include "archive/CompleteActions.h"
#include "downloads/DownloadUi.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TElidedText;

// Asks what to do with a finished download: open or run it, open its folder, and for a ZIP
// archive unpack it, or unpack it and start the installer inside. Closing it in any way
// stores its position and calls onClosed once (the download's windows may then go).
class TForm_DownloadComplete : public QDialog, private TArchiveUi {
public:
    TForm_DownloadComplete(const QString& url, const QString& path, std::function<void()> onClosed,
                           QWidget* parent = nullptr);

    QLineEdit* Edit_URL = nullptr;
    TElidedText* Edit_Path = nullptr; // the whole path is its FullText and tool tip
    QLabel* Label_Size = nullptr;
    QCheckBox* chkboxShowDialog = nullptr;
    QPushButton* SpeedButton_OpenRun = nullptr;
    QPushButton* SpeedButton_OpenFolder = nullptr;
    QPushButton* SpeedButton_Close = nullptr;
    QPushButton* SpeedButton_UnZip = nullptr;
    QPushButton* SpeedButton_UnZipAndInstall = nullptr;

    void SpeedButton_CloseClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Finish();
    // Runs a button's action; closes the window when the action says so.
    void Click(const std::function<bool()>& action);
    void SetBusy(bool busy) override;
    void ShowPlainMessage(const QString& text) override;
    QString ChooseFolder(const QString& startFolder) override;

    QString Path_;
    std::function<void()> OnClosed_;
    bool Busy_ = false;
};

// The holder's handle on the window; destroying it destroys the window.
class TDownloadCompleteWindow : public TCompleteWindow {
public:
    // place, when given, puts the window where it opens, just before it is shown.
    explicit TDownloadCompleteWindow(TForm_DownloadComplete* form,
                                     std::function<void(TForm_DownloadComplete*)> place = {})
        : Form_(form), Place_(std::move(place)) {}
    ~TDownloadCompleteWindow() override;
    void Show() override;
    TForm_DownloadComplete* Form() const { return Form_; }

private:
    QPointer<TForm_DownloadComplete> Form_;
    std::function<void(TForm_DownloadComplete*)> Place_;
};

#pragma once

#include "downloads/DownloadUi.h"
#include "downloads/ProgressWindowRules.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class TDownloader;
class TLocalDownloadinfo;
class TPartDownloadSlot;

// The progress window of one running download: where the file goes, its status, whether
// it can resume, its address, time left, rate, bytes received and a progress bar, one row
// per connection, and the buttons Properties, Pause and Abort. Closing only hides it; the
// download's holder keeps it until the download goes.
class TForm_Download : public QWidget {
public:
    explicit TForm_Download(TDownloader* aDownloader, QWidget* parent = nullptr);
    ~TForm_Download() override;

    QLineEdit* Edit_SavePath = nullptr;
    QLabel* Label_Status = nullptr;
    QLabel* Label_Resume = nullptr;
    QLineEdit* Edit_URL = nullptr;
    QLabel* Label_TimeLeft = nullptr;
    QLabel* Label_TransferRate = nullptr;
    QLabel* Label_FileSize = nullptr;
    QLabel* Label_SimultaneousDownloads = nullptr;
    QTableView* StringGrid_SimultaneousDownloads = nullptr;
    QProgressBar* ProgressBar_DownloadProgress = nullptr;
    QPushButton* SpeedButton_Properties = nullptr;
    QPushButton* SpeedButton_Pause = nullptr;
    QPushButton* SpeedButton_Abort = nullptr;
    TSlotRowsModel* Rows = nullptr;

    // The download shown; none once its holder let go of the window.
    TDownloader* Downloader() const { return Downloader_; }
    // The holder lets go: the window shows what it last showed and does nothing more, and
    // is deleted as soon as no question of its own is open.
    void Release();

    void UpdateInfo();
    void UpdatePartDownloadSlotInfo(TPartDownloadSlot* slot);
    void DeletePartDownloadSlotInfo(TPartDownloadSlot* slot);
    void ShowStatus(const QString& text, TColor color);

    // The Properties button: the main window's properties dialog of the shown record.
    std::function<void(TLocalDownloadinfo* record)> OnProperties;

    void SpeedButton_PauseClick();
    void SpeedButton_AbortClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetStatusColor(TColor color);

    TDownloader* Downloader_ = nullptr; // not owned
    TRateCountdown RateCountdown_;
    bool Asking_ = false;   // the abort question is open
    bool Released_ = false; // delete once the question is answered
};

// The holder's handle on the window; destroying it lets the window go.
class TDownloadWindow : public TProgressWindow {
public:
    explicit TDownloadWindow(TForm_Download* form) : Form_(form) {}
    ~TDownloadWindow() override;
    TForm_Download* Form() const { return Form_; }

    bool IsVisible() const override;
    void ShowOnTop() override;
    void Hide() override;
    void Close() override;
    void UpdateInfo() override;
    void UpdateSlot(TPartDownloadSlot* slot) override;
    void RemoveSlot(TPartDownloadSlot* slot) override;
    void SetCaption(const QString& caption) override;
    void ShowStatus(const QString& text, TColor color) override;

private:
    QPointer<TForm_Download> Form_;
};

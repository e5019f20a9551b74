#pragma once

#include "ui/TrayProgressPainting.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class TDownloadSystem;
class TDownloader;
class TSystemTrayProgress;

// The large window that shows a download's progress per connection while the left button
// is held on its tray icon.
class TTrayInfoForm : public QWidget {
public:
    static constexpr int kWidth = 400, kHeight = 150;
    TTrayInfoForm(const QString& caption, std::function<TTrayInfo()> figures);
    QTimer InfoTimer; // 100 ms: redraws it
    // The figures are asked no more (the window is about to go).
    void Forget() { Figures_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<TTrayInfo()> Figures_;
};

// The tray icon of one active download, with its menu and information window.
class TTrayIconListItem : public QObject {
public:
    TTrayIconListItem(TSystemTrayProgress& owner, TDownloader* Downloader, int id);
    ~TTrayIconListItem() override;

    TDownloader* Downloader; // not owned
    QIcon Icon;
    const int Id;
    bool Enabled = false; // mouse actions are handled only while set
    QSystemTrayIcon* TrayIcon() const { return TrayIcon_; }
    QMenu* PopupMenu() const { return PopupMenu_.get(); }
    TTrayInfoForm* InfoForm() const { return InfoForm_.get(); }
    int InfoX = 0, InfoY = 0;

    // The icon and tooltip from the download's figures now.
    void Update();
    // The menu's items, made again before every use.
    void BuildMenu();
    void ShowInfoForm();
    void HideInfoForm();
    void OnInfoFormTimer();
    // The double click: the download's progress window shown, or hidden when it is shown.
    void ShowHideDownloadWindow();
    void Pause();
    void Schedule();
    void Abort();

private:
    // The downloader while the download system still has it active; none afterwards (the
    // icon goes at the next tick, but its menu or window may be used before).
    TDownloader* Live() const;

    TSystemTrayProgress& Owner_;
    QSystemTrayIcon* TrayIcon_;
    std::unique_ptr<QMenu> PopupMenu_;
    std::unique_ptr<TTrayInfoForm> InfoForm_;
    bool HeldOpen_ = false; // opened by a press: closes on the release
};

// One tray icon per active download, next to the program's own: a bar that fills as the
// file arrives, coloured by the download's state, redrawn twice a second.
class TSystemTrayProgress : public QObject {
public:
    struct TMenuIcons {
        QIcon Pause, Schedule, Abort;
    };
    TSystemTrayProgress(TDownloadSystem& system, TMenuIcons icons, QObject* parent = nullptr);
    ~TSystemTrayProgress() override;

    QTimer UpdateTimer;                                    // 500 ms
    std::vector<std::unique_ptr<TTrayIconListItem>> Items; // in creation order

    // A free identifier from 0 to 999, drawn at random.
    int NewIconId() const;
    // Adds an icon for each newly active download, then updates them in order; the first
    // whose download is no longer active is removed, and that ends the tick.
    void OnUpdateTimer();

    TDownloadSystem& System() const { return System_; }
    const TMenuIcons& MenuIcons() const { return Icons_; }

private:
    TDownloadSystem& System_;
    TMenuIcons Icons_;
};

// The main window's tray icon and its menu: hiding to the tray and showing from it.
#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "ui/WindowPosition.h"
#include "ui/main.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

void TForm_Main::CreateTray() {
    // The menu exists without a tray too: the download basket offers it.
    PopupMenu_Tray = new QMenu(this);
    QAction* main = PopupMenu_Tray->addAction(Translate("&Main Window"));
    PopupMenu_Tray->addSeparator();
    PopupMenu_Tray->addAction(AddUrl1);
    PopupMenu_Tray->addSeparator();
    PopupMenu_Tray->addAction(Options1);
    BrowserIntegration1 = PopupMenu_Tray->addAction(Translate("&Browser Integration"));
    BrowserIntegration1->setCheckable(true);
    connect(BrowserIntegration1, &QAction::triggered, this, [this] { BrowserIntegration1Click(); });
    QAction* shutdown = PopupMenu_Tray->addAction(Translate("Shutdown After Downloading"));
    shutdown->setCheckable(true);
    PopupMenu_Tray->addAction(DownloadBasket1);
    PopupMenu_Tray->addSeparator();
    PopupMenu_Tray->addAction(Exit1);
    connect(main, &QAction::triggered, this, [this] { ShowFromTray(); });
    connect(PopupMenu_Tray, &QMenu::aboutToShow, this,
            [this, shutdown] {
                BrowserIntegration1->setChecked(ReadBool("Options", "EnableBrowserIntegration", true));
                shutdown->setChecked(ShutdownAfterDownloading);
            });
    connect(shutdown, &QAction::triggered, this,
            [this](bool on) { ShutdownAfterDownloading = on; });
    // Only where a tray exists: without one the window must stay reachable.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    Tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    Tray_->setToolTip("Zarvo");
    Tray_->setContextMenu(PopupMenu_Tray);
    ApplyTrayPicture();
    connect(Tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) TrayIconClick();
    });
    Tray_->show();
}

void TForm_Main::TrayIconClick() {
    if (isHidden() || isMinimized())
        ShowFromTray();
    else
        HideToTray();
}

void TForm_Main::ShowFromTray() {
    LoadPosition(this, "Form_Main");
    if (ReadBool(PositionSection("Form_Main"), "Maximized", false))
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
}

void TForm_Main::HideToTray() {
    if (HasTrayHost()) {
        SavePosition(this, "Form_Main");
        hide(); // only the tray icon remains
    } else {
        showMinimized();
    }
}

bool TForm_Main::HasTrayHost() const {
    // the tray host may have gone since the icon was made
    return Tray_ && QSystemTrayIcon::isSystemTrayAvailable();
}

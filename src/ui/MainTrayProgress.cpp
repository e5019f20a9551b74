// The download icons in the tray, switched by the ShowSystemTrayIcons option.
#include "foundation/Unit_Registry.h"
#include "ui/Unit_SystemTrayProgress.h"
#include "ui/main.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

bool TForm_Main::TrayProgressAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TForm_Main::ApplyTrayProgressSetting() {
    if (!ReadBool("Options", "ShowSystemTrayIcons", false) || !TrayProgressAvailable() ||
        !System_) {
        SystemTrayProgress_.reset();
        return;
    }
    if (SystemTrayProgress_) return;
    SystemTrayProgress_ = std::make_unique<TSystemTrayProgress>(
        *System_, TSystemTrayProgress::TMenuIcons{
                      Pause1->icon(), Schedule1->icon(),
                      QIcon::fromTheme("process-stop",
                                       QApplication::style()->standardIcon(QStyle::SP_BrowserStop))});
}

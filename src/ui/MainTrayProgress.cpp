// The download icons in the tray, switched by the ShowSystemTrayIcons option.
#include "foundation/Unit_Registry.h"
#include "ui/Unit_SystemTrayProgress.h"
#include "ui/main.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {
// Creates or drops the tray's download icons to match the option, the tray and System_. A check
// function held in one static place answers for the tray when set; an empty one leaves the
// question to Qt.
std::function<bool()>& AvailableCheck() {
    static std::function<bool()> check;
    return check;
}
} // namespace

bool TForm_Main::TrayProgressAvailable() {
    return AvailableCheck() ? AvailableCheck()() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TForm_Main::SetTrayProgressAvailableCheck(std::function<bool()> check) {
    AvailableCheck() = std::move(check);
}

void TForm_Main::ApplyTrayProgressSetting() {
    // If any of the three conditions fails, existing icons go at the next call.
    if (!ReadBool("Options", "ShowSystemTrayIcons", false) || !TrayProgressAvailable() ||
        !System_) {
        SystemTrayProgress_.reset();
        return;
    }
    // Icons already there are kept, so repeated calls do not rebuild them.
    if (SystemTrayProgress_) return;
    SystemTrayProgress_ = std::make_unique<TSystemTrayProgress>(
        *System_, TSystemTrayProgress::TMenuIcons{
                      Pause1->icon(), Schedule1->icon(),
                      QIcon::fromTheme("process-stop", QApplication::style()->standardIcon(
                                                           QStyle::SP_BrowserStop))});
}

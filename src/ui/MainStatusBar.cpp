// The main window's status bar: its panels, what they show and what a click on them does.
#include "desktop/LauncherEntry.h"
#include "downloads/Downloads.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "ui/CategoryTreeView.h"
#include "ui/DownloadListView.h"
#include "ui/WindowPosition.h"
#include "ui/main.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

namespace {
// Builds six status bar panels and keeps them current along two paths. UpdateStatusBar rewrites
// the help text and the two option panels from the stored settings, while UpdateStatusBarFast
// refreshes the rate, the time left, the list's running rows and the task-bar progress from
// System_'s downloaders. Clicks arrive through eventFilter, which flips a stored option and then
// redraws from the store. CreateStatusBar has to run first, because the other methods use Panels_
// without checking it.
const QString kOptions = "Options";
}

void TForm_Main::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    for (int i = 0; i < 6; ++i) {
        Panels_[i] = new QLabel(bar);
        Panels_[i]->setObjectName(QString("StatusBarPanel%1").arg(i));
        // The labels have no click handling of their own; eventFilter sees their mouse presses
        // through this.
        Panels_[i]->installEventFilter(this);
    }
    Panels_[0]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Panels_[1]->setAlignment(Qt::AlignCenter);
    Panels_[2]->setAlignment(Qt::AlignCenter);
    Panels_[3]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panels_[4]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panels_[5]->setFixedWidth(50);
    // Panel 0 is a normal widget with all the stretch, so a temporary status message covers it;
    // the permanent panels at the right stay visible.
    bar->addWidget(Panels_[0], 1);
    for (int i = 1; i < 6; ++i) {
        Panels_[i]->setFrameShape(QFrame::StyledPanel);
        bar->addPermanentWidget(Panels_[i]);
    }
    Panels_[0]->setText(IdleStatusText);
}

void TForm_Main::UpdateStatusBar() {
    Panels_[0]->setText(IdleStatusText);
    statusBar()->clearMessage();
    // Both options must be on: hanging up after a download shows as disabled while dial-up is not
    // in use.
    Panels_[1]->setText(Translate(ReadBool(kOptions, "DisconnectAfterDownload", false) &&
                                          ReadBool(kOptions, "ConnectUsingDialUp", false)
                                      ? "Hang Up Enabled"
                                      : "Hang Up Disabled"));
    Panels_[2]->setText(Translate(ReadBool(kOptions, "UseSchedule", false) ? "Scheduler Enabled"
                                                                           : "Scheduler Disabled"));
}

void TForm_Main::UpdateStatusBarFast() {
    Panels_[3]->setText(QString::number(TotalTransferRate(), 'f', 1) + " " + Translate("kB/s"));
    Panels_[4]->setText(TotalTimeLeft());
    // the progress bars and figures of running rows
    if (VDT_Downloads && System_ && !System_->Downloaders.isEmpty())
        VDT_Downloads->viewport()->update();
    // the same on the task-bar entry
    const std::optional<double> progress = OverallProgress();
    // The launcher entry is made at the first known progress and then kept, so that later calls
    // can also pass it the empty value when nothing measurable runs.
    if (progress && !Launcher_)
        Launcher_ = std::make_unique<TLauncherEntry>(QDBusConnection::sessionBus());
    if (Launcher_) Launcher_->ShowProgress(progress);
}

// Weighs downloads by size: 50 of 100 bytes and 150 of 300 give 200 / 400 = 0.5. Empty when there
// is no System_ or no running download has a known size.
std::optional<double> TForm_Main::OverallProgress() const {
    if (!System_) return std::nullopt;
    qint64 done = 0, total = 0;
    for (const TDownloader* dl : System_->Downloaders) {
        const qint64 size = dl->DownloadInfo->FileSize;
        if (size <= 0) continue;
        total += size;
        // A count outside 0 to size would push the fraction out of the range 0 to 1.
        done += std::clamp<qint64>(dl->TransferCount(), 0, size);
    }
    if (total == 0) return std::nullopt;
    return double(done) / double(total);
}

double TForm_Main::TotalTransferRate() const {
    double total = 0;
    if (!System_) return total;
    for (const TDownloader* dl : System_->Downloaders) {
        if (dl->DownloadInfo->Status != Vocabulary().Downloading) continue;
        total += TransferRateValue(dl->TransferRate());
    }
    return total;
}

QString TForm_Main::TotalTimeLeft() const {
    QString longest = "00:00:00";
    if (!System_) return longest;
    for (const TDownloader* dl : System_->Downloaders) {
        // a download waiting for its retry has no time left to tell
        if (dl->DownloadInfo->Status != Vocabulary().Downloading) continue;
        const QString left = dl->TimeLeft();
        // Downloads run side by side, so the longest time counts, not the sum. Seconds are
        // compared because as text "100:00:00" would sort below "99:00:00".
        if (TimeStringToSeconds(left) > TimeStringToSeconds(longest)) longest = left;
    }
    return longest;
}

// Fixes the panel widths for their longest caption so they do not jump as texts change. The longer
// caption is picked by character count, then measured in pixels.
void TForm_Main::MakeStatusBarCaptionsFit() {
    const QFontMetrics fm(statusBar()->font());
    const auto longer = [](const QString& a, const QString& b) {
        return b.size() > a.size() ? b : a;
    };
    Panels_[1]->setFixedWidth(
        fm.horizontalAdvance(longer(Translate("Hang Up Disabled"), Translate("Hang Up Enabled"))) +
        16);
    Panels_[2]->setFixedWidth(fm.horizontalAdvance(longer(Translate("Scheduler Disabled"),
                                                          Translate("Scheduler Enabled"))) +
                              16);
    Panels_[3]->setFixedWidth(fm.horizontalAdvance("9999,9" + Translate("kB/s")) + 16);
    Panels_[4]->setFixedWidth(fm.horizontalAdvance("00:00:00") + 16);
    // No smaller than the panels need, with room left for the help text's first words.
    int panels = fm.horizontalAdvance(Translate("Ready")) * 3;
    // setFixedWidth resizes at once, so width() already holds the new values; panel 5 adds its 50
    // from CreateStatusBar plus 8.
    for (int i = 1; i <= 5; ++i) panels += Panels_[i]->width() + 8;
    // With max, a repeated call can raise the minimum size but not lower it.
    setMinimumWidth(std::max(minimumWidth(), panels));
    setMinimumHeight(std::max(minimumHeight(), 240));
}

void TForm_Main::StatusBarPanelClick(int panel) {
    if (panel == 1) {
        // The option is stored first, since UpdateStatusBar reads it back from the store.
        WriteBool(kOptions, "DisconnectAfterDownload",
                  !ReadBool(kOptions, "DisconnectAfterDownload", false));
        UpdateStatusBar();
    } else if (panel == 2) {
        WriteBool(kOptions, "UseSchedule", !ReadBool(kOptions, "UseSchedule", false));
        LoadSchedulerSettingsFromRegistry();
        UpdateStatusBar();
    }
}

bool TForm_Main::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // Any mouse button counts. A double click flips the option once, because its second press
        // arrives as MouseButtonDblClick.
        for (int i = 1; i <= 2; ++i)
            if (watched == Panels_[i]) StatusBarPanelClick(i);
    }
    if (watched == Panel_SpeedButtons && event->type() == QEvent::Leave) UpdateStatusBar();
    return QMainWindow::eventFilter(watched, event);
}

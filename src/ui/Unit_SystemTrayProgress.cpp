/*
 * Polls the download system and keeps a tray icon for each downloader it lists as active. The 500
 * ms tick of TSystemTrayProgress compares Items with System_.Downloaders, creates what is new and
 * lets the items repaint from current figures. An item's commands go through Live(), since its raw
 * pointer can go stale between two ticks while the menu or window is still in use. A click opens a
 * TTrayInfoForm, which pulls its figures through a callback whenever it paints and is driven by
 * its own faster timer.
 */
#include "ui/Unit_SystemTrayProgress.h"

#include "downloads/Downloads.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdlib>

namespace {
// How far the cursor may move from where the button went down before the window closes.
constexpr int kInfoSlack = 16;
const QSize kIconSize(22, 22);

QString FileNameOf(const TDownloader* Downloader) {
    const TLocalDownloadinfo* record = Downloader ? Downloader->DownloadInfo : nullptr;
    return record && record->URL ? record->URL->FileName : QString();
}
} // namespace

// --- the information window

TTrayInfoForm::TTrayInfoForm(const QString& caption, std::function<TTrayInfo()> figures)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      Figures_(std::move(figures)) {
    setObjectName("Form_TrayInfo");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(caption);
    setFixedSize(kWidth, kHeight);
    // Centring needs the fixed size set above, because rect() supplies half the window: on a
    // 1920x1080 screen at 0,0 the centre 959,539 less 199,74 puts the corner at 760,465.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    InfoTimer.setInterval(100);
}

void TTrayInfoForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // After Forget() the callback is empty, and calling an empty std::function would throw, so a
    // late repaint draws default figures instead.
    PaintTrayInfo(p, size(), Figures_ ? Figures_() : TTrayInfo{});
}

// --- one icon

TTrayIconListItem::TTrayIconListItem(TSystemTrayProgress& owner, TDownloader* Downloader, int id)
    : Downloader(Downloader), Id(id), Owner_(owner), TrayIcon_(new QSystemTrayIcon(this)),
      PopupMenu_(std::make_unique<QMenu>()) {
    BuildMenu();
    connect(PopupMenu_.get(), &QMenu::aboutToShow, this, [this] { BuildMenu(); });
    TrayIcon_->setContextMenu(PopupMenu_.get());
    connect(TrayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (!Enabled) return;
                if (reason == QSystemTrayIcon::Trigger) {
                    // a press on an X tray (a click where the tray reports only clicks)
                    if (InfoForm_) {
                        HideInfoForm();
                        return;
                    }
                    // Stored before the window opens, because OnInfoFormTimer() measures the
                    // cursor's distance from this point.
                    const QPoint at = QCursor::pos();
                    InfoX = at.x();
                    InfoY = at.y();
                    ShowInfoForm();
                } else if (reason == QSystemTrayIcon::DoubleClick) {
                    ShowHideDownloadWindow();
                }
            });
    Enabled = true;
    // A placeholder without status or figures, so that the tray has an icon to show before the
    // first Update() brings real ones.
    Icon = QIcon(QPixmap::fromImage(PaintTrayIcon(kIconSize, QString(), 0, 0)));
    TrayIcon_->setIcon(Icon);
    TrayIcon_->setToolTip(FileNameOf(Downloader).left(kTrayToolTipLength));
    TrayIcon_->show();
}

TTrayIconListItem::~TTrayIconListItem() {
    Downloader = nullptr;
    TrayIcon_->hide();
    // The menu is detached and the tray icon deleted by hand: as a child object it would otherwise
    // last until ~QObject, after PopupMenu_ is already destroyed.
    TrayIcon_->setContextMenu(nullptr);
    delete TrayIcon_;
    // not from the window's own timer: it can go at once (a later deletion might not come
    // when the program is ending)
    InfoForm_.reset();
}

TDownloader* TTrayIconListItem::Live() const {
    // Only the pointer's value is compared, so the check does not touch a downloader that may
    // already be deleted.
    return Downloader && Owner_.System().Downloaders.contains(Downloader) ? Downloader : nullptr;
}

void TTrayIconListItem::Update() {
    TDownloader* dl = Live();
    if (!dl) return;
    QSize size = TrayIcon_->geometry().size();
    // A side outside 16 to 64 pixels counts as unusable geometry: 0x0 or 128x128 becomes 22x22,
    // while 24x24 is kept.
    if (size.width() < 16 || size.height() < 16 || size.width() > 64 || size.height() > 64)
        size = kIconSize;
    const TLocalDownloadinfo* record = dl->DownloadInfo;
    const qint64 received = dl->TransferCount();
    Icon =
        QIcon(QPixmap::fromImage(PaintTrayIcon(size, record->Status, received, record->FileSize)));
    TrayIcon_->setIcon(Icon);
    TrayIcon_->setToolTip(TrayIconToolTip(FileNameOf(dl), received, record->FileSize));
    // brings it back when the tray was restarted
    if (!TrayIcon_->isVisible()) TrayIcon_->show();
}

void TTrayIconListItem::BuildMenu() {
    // Drops the actions of the previous opening; without this each aboutToShow would add another
    // set of entries.
    PopupMenu_->clear();
    const TSystemTrayProgress::TMenuIcons& icons = Owner_.MenuIcons();
    PopupMenu_->addAction(Translate("Show/Hide Download Window"), this,
                          [this] { ShowHideDownloadWindow(); });
    PopupMenu_->addSeparator();
    PopupMenu_->addAction(icons.Pause, Translate("Pause"), this, [this] { Pause(); });
    PopupMenu_->addAction(icons.Schedule, Translate("Schedule"), this, [this] { Schedule(); });
    PopupMenu_->addAction(icons.Abort, Translate("Abort"), this, [this] { Abort(); });
}

void TTrayIconListItem::ShowInfoForm() {
    try {
        HideInfoForm();
        TTrayInfo last;
        last.FileName = FileNameOf(Downloader);
        // The lambda keeps its own copy of last, which starts with just the file name and is
        // overwritten at each paint while the download is live.
        InfoForm_ = std::make_unique<TTrayInfoForm>(last.FileName, [this, last]() mutable {
            // the last figures stay when the download has gone meanwhile
            if (TDownloader* dl = Live()) last = TrayInfoOf(*dl);
            return last;
        });
        // Opened by a press: the release closes it. Where the tray reports a click only,
        // the button is up already and the window stays until the cursor leaves.
        HeldOpen_ = QGuiApplication::mouseButtons() & Qt::LeftButton;
        InfoForm_->show();
        InfoForm_->raise();
        connect(&InfoForm_->InfoTimer, &QTimer::timeout, this, [this] { OnInfoFormTimer(); });
        InfoForm_->InfoTimer.start();
    } catch (...) {
        ReportCurrentException("procedure TTrayIconListItem.ShowInfoForm");
    }
}

void TTrayIconListItem::HideInfoForm() {
    if (!InfoForm_) return;
    InfoForm_->InfoTimer.stop();
    InfoForm_->Forget(); // it may outlive this item by a moment
    InfoForm_->hide();
    // its timer may be the one calling
    InfoForm_.release()->deleteLater();
}

void TTrayIconListItem::OnInfoFormTimer() {
    if (!InfoForm_) return;
    const QPoint at = QCursor::pos();
    // Exactly 16 pixels still counts as staying: pressed at 100,100, the window survives at
    // 116,100 and closes at 117,100. The button matters only for a window opened by a press.
    if (std::abs(at.x() - InfoX) > kInfoSlack || std::abs(at.y() - InfoY) > kInfoSlack ||
        (HeldOpen_ && !(QGuiApplication::mouseButtons() & Qt::LeftButton))) {
        HideInfoForm();
        return;
    }
    InfoForm_->update();
    InfoForm_->raise();
}

void TTrayIconListItem::ShowHideDownloadWindow() {
    TDownloader* dl = Live();
    if (!dl) return;
    TDownloadSystem& system = Owner_.System();
    const TDownloadForms* holder = system.GetDownloadForms(dl);
    if (holder && holder->DownloadWindow && holder->DownloadWindow->IsVisible())
        system.HideDownloadForm(dl);
    else
        system.ShowDownloadForm(dl);
}

void TTrayIconListItem::Pause() {
    if (TDownloader* dl = Live()) dl->Pause();
}

void TTrayIconListItem::Schedule() {
    TDownloader* dl = Live();
    if (!dl) return;
    // This is the status by which the main window's DoOnSchedulerTime() finds the records to start
    // again; it is written before the transfer is paused.
    Owner_.System().SetRecordStatus(dl->DownloadInfo, Vocabulary().Scheduled,
                                    ImageIndex::Scheduled);
    dl->Pause();
}

void TTrayIconListItem::Abort() {
    if (TDownloader* dl = Live()) dl->Abort();
}

// --- all icons

TSystemTrayProgress::TSystemTrayProgress(TDownloadSystem& system, TMenuIcons icons, QObject* parent)
    : QObject(parent), System_(system), Icons_(std::move(icons)) {
    UpdateTimer.setInterval(500);
    connect(&UpdateTimer, &QTimer::timeout, this, [this] { OnUpdateTimer(); });
    UpdateTimer.start();
}

TSystemTrayProgress::~TSystemTrayProgress() {
    UpdateTimer.stop();
    // Cleared by hand so that the items go while System_ and Icons_, which they reach through
    // Owner_, still exist.
    Items.clear();
}

int TSystemTrayProgress::NewIconId() const {
    const auto used = [this](int id) {
        for (const auto& item : Items)
            if (item->Id == id) return true;
        return false;
    };
    if (Items.size() >= 1000) { // every number taken: the next one beyond them
        int id = 1000;
        while (used(id))
            ++id;
        return id;
    }
    // Fewer than 1000 items leave at least one number from 0 to 999 free, so the loop can end.
    int id;
    do
        id = QRandomGenerator::global()->bounded(1000);
    while (used(id));
    return id;
}

void TSystemTrayProgress::OnUpdateTimer() {
    try {
        // A copy, so both loops work on the same list even if Downloaders changes during the tick.
        const QList<TDownloader*> active = System_.Downloaders;
        for (TDownloader* d : active) {
            bool known = false;
            for (const auto& item : Items)
                known = known || item->Downloader == d;
            if (!known) Items.push_back(std::make_unique<TTrayIconListItem>(*this, d, NewIconId()));
        }
        for (auto it = Items.begin(); it != Items.end(); ++it) {
            if (!active.contains((*it)->Downloader)) {
                // Erasing invalidates the iterator, hence the return. With items A, B and C and B
                // finished, A is updated, B removed and C updated half a second later; two
                // finished downloads take two ticks.
                Items.erase(it); // its icon goes; the others wait for the next tick
                return;
            }
            (*it)->Update();
        }
    } catch (...) {
        ReportCurrentException("procedure TSystemTrayProgress.OnUpdateTimer(Sender: TObject)");
    }
}

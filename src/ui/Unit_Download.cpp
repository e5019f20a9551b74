/*
 * Shows one running download and lets the user pause or abort it. The download's holder drives the
 * form through TDownloadWindow, whose calls do nothing once the form is gone: UpdateInfo copies
 * the record and the counters into the widgets, while the slot calls change single rows of the
 * table. Downloader_ is borrowed, and Release clears it, after which updates and buttons have no
 * effect. The abort question runs its own event loop, so Asking_ and Released_ put off the
 * deletion until that question has returned.
 */
#include "ui/Unit_Download.h"

#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "platform/ErrorReport.h"
#include "ui/Colors.h"
#include "ui/InfoEdit.h"
#include "ui/MessageBoxes.h"
#include "ui/WindowPosition.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// The saved position is filed under this name, so all download windows share one position and the
// last one closed decides it.
const QString kFormName = "Form_Download";

// A flat button with a picture; its caption is shortened to the designed width.
QPushButton* FlatButton(const QString& caption, QStyle::StandardPixmap picture, int width,
                        QWidget* owner) {
    auto* button = new QPushButton(owner->style()->standardIcon(picture), QString());
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setMinimumWidth(width);
    // The caption gets the button width less 20 pixels, so a width of 95 leaves 75 for the text;
    // the tooltip keeps the full caption in case a long translation is cut.
    button->setText(MakeTextFit(Translate(caption), width - 20, button->fontMetrics()));
    button->setToolTip(Translate(caption));
    return button;
}

// Equal text is left alone, because setting it again at each update would drop the user's
// selection. After a real change the cursor goes to the start, so a long path shows its beginning.
void SetText(QLineEdit* edit, const QString& text) {
    if (edit->text() == text) return;
    edit->setText(text);
    edit->setCursorPosition(0);
}

void SetText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

} // namespace

TForm_Download::TForm_Download(TDownloader* aDownloader, QWidget* parent)
    : QWidget(parent), Downloader_(aDownloader) {
    setObjectName(kFormName);
    // Its own window and taskbar button, with a system menu and a minimise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(300, 300);
    setWindowTitle(Translate("File Download"));

    auto* info = new QGridLayout;
    int row = 0;
    // Each call fills the next grid row, so the order of the calls below is the order on screen.
    const auto addRow = [&](const QString& caption, QWidget* value) {
        auto* label = new QLabel(Translate(caption));
        label->setBuddy(value);
        info->addWidget(label, row, 0);
        info->addWidget(value, row, 1);
        ++row;
    };
    Edit_SavePath = InfoEdit();
    Label_Status = new QLabel;
    Label_Resume = new QLabel;
    Edit_URL = InfoEdit();
    Label_TimeLeft = new QLabel;
    Label_TransferRate = new QLabel;
    Label_FileSize = new QLabel;
    addRow("Saving To:", Edit_SavePath);
    addRow("Status:", Label_Status);
    addRow("Resume:", Label_Resume);
    addRow("URL:", Edit_URL);
    addRow("Time Left:", Label_TimeLeft);
    addRow("Transfer Rate:", Label_TransferRate);
    addRow("File Size:", Label_FileSize);
    info->setColumnStretch(1, 1);

    Label_SimultaneousDownloads = new QLabel(Translate("Simultaneous Downloads:"));
    // The form owns the model; setModel does not take ownership.
    Rows = new TSlotRowsModel(this);
    StringGrid_SimultaneousDownloads = new QTableView;
    QTableView* grid = StringGrid_SimultaneousDownloads;
    grid->setModel(Rows);
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    grid->setShowGrid(true);
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    // The last column takes what the others leave.
    header->setStretchLastSection(true);
    // "#" as designed, but never narrower than its header reads.
    const int numberWidth =
        std::max(15, header->fontMetrics().horizontalAdvance("#99") +
                         2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin));
    grid->setColumnWidth(TSlotRowsModel::ColNumber, numberWidth);
    grid->setColumnWidth(TSlotRowsModel::ColSize, 70);
    grid->setColumnWidth(TSlotRowsModel::ColStatus, 98);
    // Rows are at least 16 pixels high and grow with the font: a font height of 15 gives 19.
    grid->verticalHeader()->setDefaultSectionSize(std::max(16, grid->fontMetrics().height() + 4));
    Label_SimultaneousDownloads->setBuddy(grid);

    ProgressBar_DownloadProgress = new QProgressBar;
    ProgressBar_DownloadProgress->setTextVisible(false);

    SpeedButton_Properties = FlatButton("Properties", QStyle::SP_FileDialogInfoView, 95, this);
    SpeedButton_Pause = FlatButton("Pause", QStyle::SP_MediaPause, 89, this);
    SpeedButton_Abort = FlatButton("Abort", QStyle::SP_BrowserStop, 89, this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton_Properties);
    buttons->addStretch(1);
    buttons->addWidget(SpeedButton_Pause);
    buttons->addWidget(SpeedButton_Abort);

    auto* top = new QVBoxLayout(this);
    top->addLayout(info);
    top->addWidget(Label_SimultaneousDownloads);
    top->addWidget(grid, 1);
    top->addWidget(ProgressBar_DownloadProgress);
    top->addLayout(buttons);

    connect(SpeedButton_Pause, &QPushButton::clicked, this, [this] { SpeedButton_PauseClick(); });
    connect(SpeedButton_Abort, &QPushButton::clicked, this, [this] { SpeedButton_AbortClick(); });
    // The record is fetched at the click and not captured here, so after Release the button does
    // nothing and no old pointer is used.
    connect(SpeedButton_Properties, &QPushButton::clicked, this, [this] {
        if (Downloader_ && OnProperties) OnProperties(Downloader_->DownloadInfo);
    });

    // The designed 344 x 353, widened so that a typical path and address read whole.
    const QSize wanted = sizeHint();
    const int typical = fontMetrics().horizontalAdvance(QString(72, 'x'));
    resize(std::max({344, wanted.width(), typical}), std::max(353, wanted.height()));
    // Comes after resize, so that the default size cannot overwrite what is restored here.
    if (HasSavedPosition(kFormName)) LoadPosition(this, kFormName);
    // The first fill needs every widget and the row model, so it has to stay last.
    UpdateInfo();
}

TForm_Download::~TForm_Download() = default;

// The pointer is cleared first, so nothing that runs later can reach a download that may be gone.
// Deletion is posted and not immediate, because the call can arrive from inside one of the form's
// own handlers, such as a click that pauses the download.
void TForm_Download::Release() {
    Downloader_ = nullptr;
    hide();
    // A question open in its own event loop returns into this window first.
    if (Asking_)
        Released_ = true;
    else
        deleteLater();
}

void TForm_Download::UpdateInfo() {
    try {
        if (!Downloader_) return;
        TDownloader* dl = Downloader_;
        const TLocalDownloadinfo* record = dl->DownloadInfo;
        Rows->Follow(dl->Slots);
        SetText(Edit_SavePath, record->LocalFileName);
        // The label's present text goes in along with the status, so the result can depend on what
        // was shown before.
        SetText(Label_Status, StatusLabelText(Label_Status->text(), record->Status));
        SetStatusColor(StatusColor(record->ImageIndex));
        SetText(Label_Resume, dl->ResumeText);
        SpeedButton_Pause->setEnabled(PauseAllowed(dl->ResumeText));
        // A password in the address is never shown.
        SetText(Edit_URL, record->URL ? UrlWithoutPassword(record->URL->Url) : QString());
        // Time left and rate change only when the countdown is due, while the other fields follow
        // each call.
        if (RateCountdown_.Due()) {
            SetText(Label_TimeLeft, dl->TimeLeft());
            SetText(Label_TransferRate, RateLabelText(dl->TransferRate()));
        }
        const qint64 received = dl->TransferCount();
        SetText(Label_FileSize, ReceivedOfTotalText(received, record->FileSize));
        // Sizes stay below 2 GB; a size not known yet leaves the bar empty.
        const int maximum = int(std::clamp<qint64>(record->FileSize, 0, INT_MAX));
        // A range of 0 to 0 would turn the bar into a moving busy indicator, so the upper end is
        // at least 1. With a size of 0 or below, the range is 0 to 1 and the value 0.
        ProgressBar_DownloadProgress->setRange(0, std::max(maximum, 1));
        // QProgressBar ignores a value outside its range, so the count is limited first: 1200
        // bytes received of 1000 show as a full bar.
        ProgressBar_DownloadProgress->setValue(
            maximum > 0 ? int(std::clamp<qint64>(received, 0, maximum)) : 0);
        const QString caption = ProgressCaption(received, record->FileSize, record->LocalFileName);
        if (windowTitle() != caption) setWindowTitle(caption);
    } catch (...) {
        ReportCurrentException("procedure TForm_Download.UpdateInfo(Downloader : TDownloader)");
    }
}

void TForm_Download::UpdatePartDownloadSlotInfo(TPartDownloadSlot* slot) {
    try {
        // After Release the slot may be going away with its download, so the rows are left as they
        // are.
        if (Downloader_) Rows->UpdateSlot(slot);
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_Download.UpdatePartDownloadSlotInfo(PartDownloadSlot : TPartDownloadSlot)");
    }
}

void TForm_Download::DeletePartDownloadSlotInfo(TPartDownloadSlot* slot) {
    try {
        if (Downloader_) Rows->RemoveSlot(slot);
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_Download.DeletePartDownloadSlotInfo(PartDownloadSlot : TPartDownloadSlot)");
    }
}

// The text holds only until the next UpdateInfo, which sets the label again from the record and
// takes this text as the previous one.
void TForm_Download::ShowStatus(const QString& text, TColor color) {
    SetText(Label_Status, text);
    SetStatusColor(color);
}

// Starts from the label's own palette so that its other colours survive, and sets it only on a
// change, which spares a repaint at each update.
void TForm_Download::SetStatusColor(TColor color) {
    const QColor wanted = ToQColor(color);
    QPalette pal = Label_Status->palette();
    if (pal.color(QPalette::WindowText) == wanted) return;
    pal.setColor(QPalette::WindowText, wanted);
    Label_Status->setPalette(pal);
}

// Pausing can lead to Release before the call returns, so Downloader_ may be null afterwards and
// nothing here uses it again.
void TForm_Download::SpeedButton_PauseClick() {
    try {
        // The download system closes the window once the download pauses.
        if (Downloader_) Downloader_->Pause();
    } catch (...) {
        ReportCurrentException("procedure TForm_Download.SpeedButton_PauseClick(Sender : TObject)");
    }
}

void TForm_Download::SpeedButton_AbortClick() {
    try {
        if (!Downloader_) return;
        // Set before the box opens: its event loop keeps delivering updates, and the holder may
        // call Release meanwhile. Release then only marks the form, since deleting it would pull
        // the parent from under the open box.
        Asking_ = true;
        const bool yes = ShowMessageBox(
            this, Translate("Are you sure you want to abort the download?"), TMessageKind::Question);
        Asking_ = false;
        // Checked before the answer, because even a yes has no download left to act on.
        if (Released_) {
            // The download went while the question was open.
            deleteLater();
            return;
        }
        if (!yes || !Downloader_) return;
        // Aborting deletes the download and its part files.
        Downloader_->Abort();
        // Still valid when Abort has led to Release, since the deletion waits for the event loop.
        close();
    } catch (...) {
        // If this stayed set after an exception, a later Release would wait for an answer that
        // never comes and the form would not be deleted.
        Asking_ = false;
        ReportCurrentException("procedure TForm_Download.SpeedButton_AbortClick(Sender : TObject)");
    }
}

// A window that is already hidden can be closed again, for instance through Hide; the visibility
// check keeps that from saving its position once more.
void TForm_Download::closeEvent(QCloseEvent* event) {
    // Closing only hides: the download's holder shows the window again on request.
    if (isVisible()) SavePosition(this, kFormName);
    QWidget::closeEvent(event);
}

void TForm_Download::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show puts the keyboard on the connection table, wherever the focus was when the window
    // was hidden.
    StringGrid_SimultaneousDownloads->setFocus();
}

void TForm_Download::keyPressEvent(QKeyEvent* event) {
    // A plain QWidget does not react to Esc as a dialog does. Going through close also saves the
    // position.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Calls Release instead of deleting, since the abort question may be open. Form_ is a QPointer and
// turns null by itself if the form was deleted earlier, for example by its parent.
TDownloadWindow::~TDownloadWindow() {
    if (Form_) Form_->Release();
}

bool TDownloadWindow::IsVisible() const {
    return Form_ && Form_->isVisible();
}

// Position and contents are brought up to date before the window appears, so no old state is seen.
// Raising and activating matter when it is already visible behind other windows.
void TDownloadWindow::ShowOnTop() {
    if (!Form_) return;
    MakeSureFormIsOnScreen(Form_);
    Form_->UpdateInfo();
    Form_->show();
    Form_->raise();
    Form_->activateWindow();
}

void TDownloadWindow::Hide() {
    if (Form_) Form_->close();
}

// Does the same as Hide: the form is only hidden and can be shown again until this handle is
// destroyed.
void TDownloadWindow::Close() {
    if (Form_) Form_->close();
}

void TDownloadWindow::UpdateInfo() {
    if (Form_) Form_->UpdateInfo();
}

void TDownloadWindow::UpdateSlot(TPartDownloadSlot* slot) {
    if (Form_) Form_->UpdatePartDownloadSlotInfo(slot);
}

void TDownloadWindow::RemoveSlot(TPartDownloadSlot* slot) {
    if (Form_) Form_->DeletePartDownloadSlotInfo(slot);
}

// Lasts until the next UpdateInfo, which puts the progress caption back when the title differs
// from it.
void TDownloadWindow::SetCaption(const QString& caption) {
    if (Form_) Form_->setWindowTitle(caption);
}

void TDownloadWindow::ShowStatus(const QString& text, TColor color) {
    if (Form_) Form_->ShowStatus(text, color);
}

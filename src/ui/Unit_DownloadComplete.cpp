/*
 * Builds the dialog for a finished download and runs its buttons' actions on the stored path.
 * Click wraps each action: true closes the window, while false or an exception leaves it open for
 * another try. Closing goes through done(), whose finished signal leads to Finish, where the
 * position is saved and the owner is told. The window is also the interface through which the
 * unpacking actions show a wait cursor, a message or a folder chooser. The owner's handle holds it
 * by a guarded pointer, as the window may be gone first.
 */
#include "ui/Unit_DownloadComplete.h"

#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "ui/ElidedText.h"
#include "ui/InfoEdit.h"
#include "ui/MessageBoxes.h"
#include "ui/WindowPosition.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

const QString kFormName = "Form_DownloadComplete";

// The file is opened before its size is asked for, so one that is missing or unreadable reads
// "Unknown" rather than as a size of zero.
QString SizeText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Translate("Unknown");
    return BytesToPresentableString(file.size());
}

} // namespace

TForm_DownloadComplete::TForm_DownloadComplete(const QString& url, const QString& path,
                                               std::function<void()> onClosed, QWidget* parent)
    : QDialog(parent), Path_(path), OnClosed_(std::move(onClosed)) {
    setObjectName(kFormName);
    // Its own window with a close button only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(310, 150);
    if (HasSavedPosition(kFormName)) LoadPosition(this, kFormName);
    setWindowTitle(Translate("Download Complete"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Translate("URL:")), 0, 0);
    // A password in the address is never shown.
    Edit_URL = InfoEdit(UrlWithoutPassword(url));
    grid->addWidget(Edit_URL, 0, 1);
    grid->addWidget(new QLabel(Translate("Path:")), 1, 0);
    // A long path is shortened in the middle, so its folder and the file's name both show.
    Edit_Path = new TElidedText(path);
    Edit_Path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(Edit_Path, 1, 1);
    grid->addWidget(new QLabel(Translate("Size:")), 2, 0);
    Label_Size = new QLabel(SizeText(path));
    Label_Size->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(Label_Size, 2, 1);
    grid->setColumnStretch(1, 1);

    chkboxShowDialog = new QCheckBox(Translate("Do not show this dialog again"));

    SpeedButton_OpenRun = new QPushButton(Translate("Open / Run"));
    SpeedButton_OpenFolder = new QPushButton(Translate("Open Folder"));
    SpeedButton_Close = new QPushButton(Translate("Close"));
    SpeedButton_UnZip = new QPushButton(Translate("UnZip"));
    SpeedButton_UnZipAndInstall = new QPushButton(Translate("UnZip and Install"));
    // Enter closes: a downloaded program only starts on a click of its own.
    for (QPushButton* b : {SpeedButton_OpenRun, SpeedButton_OpenFolder, SpeedButton_UnZip,
                           SpeedButton_UnZipAndInstall})
        b->setAutoDefault(false);
    SpeedButton_Close->setDefault(true);

    // The path alone decides which unpacking buttons appear, and whether they get a row of their
    // own spanning the three columns above.
    const TCompleteButtons shown = CompleteButtonsFor(path);
    auto* buttons = new QGridLayout;
    buttons->addWidget(SpeedButton_OpenRun, 0, 0);
    buttons->addWidget(SpeedButton_OpenFolder, 0, 1);
    buttons->addWidget(SpeedButton_Close, 0, 2);
    if (shown.secondRow) {
        auto* lower = new QHBoxLayout;
        lower->addStretch(1);
        lower->addWidget(SpeedButton_UnZip);
        lower->addWidget(SpeedButton_UnZipAndInstall);
        buttons->addLayout(lower, 1, 0, 1, 3);
    }
    SpeedButton_UnZip->setVisible(shown.unZip);
    SpeedButton_UnZipAndInstall->setVisible(shown.unZipAndInstall);
    // Without a lower row no layout adopts these two buttons, so the form becomes their parent and
    // deletes them with itself. Hidden, they do not appear on top of its other widgets.
    if (!shown.secondRow) {
        SpeedButton_UnZip->setParent(this);
        SpeedButton_UnZipAndInstall->setParent(this);
        SpeedButton_UnZip->hide();
        SpeedButton_UnZipAndInstall->hide();
    }
    auto* panel = new QHBoxLayout;
    panel->addStretch(1);
    panel->addLayout(buttons);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(chkboxShowDialog);
    top->addStretch(1);
    top->addLayout(panel);

    // The size is the designed one each time (only the position is kept), widened to show
    // a typical path whole in today's fonts.
    const QSize wanted = sizeHint();
    // The larger value wins in each direction: options of 320 by 170 and a hint of 410 by 160 open
    // the window at 410 by 170. This runs after LoadPosition, so a size restored there does not
    // last.
    resize(std::max(ReadInteger("Options", "DownloadCompleteFormWidth", 320), wanted.width()),
           std::max(ReadInteger("Options", "DownloadCompleteFormHeight", 170), wanted.height()));

    connect(SpeedButton_OpenRun, &QPushButton::clicked, this,
            [this] { Click([this] { return OpenRunClick(Path_); }); });
    connect(SpeedButton_OpenFolder, &QPushButton::clicked, this,
            [this] { Click([this] { return OpenFolderClick(Path_); }); });
    connect(SpeedButton_UnZip, &QPushButton::clicked, this,
            [this] { Click([this] { return UnZipClick(Path_, *this); }); });
    connect(SpeedButton_UnZipAndInstall, &QPushButton::clicked, this,
            [this] { Click([this] { return UnZipAndInstallClick(Path_, *this); }); });
    connect(SpeedButton_Close, &QPushButton::clicked, this, [this] { SpeedButton_CloseClick(); });
    connect(this, &QDialog::finished, this, [this] { Finish(); });
}

// The check box is stored only here, so it counts for the Close button and Esc but not when an
// action closes the window.
void TForm_DownloadComplete::SpeedButton_CloseClick() {
    if (chkboxShowDialog->isChecked()) WriteBool("Options", "ShowCompletedDialog", false);
    done(QDialog::Rejected);
}

// QDialog would answer Esc with reject(), which passes the check box by.
void TForm_DownloadComplete::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        SpeedButton_CloseClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// An exception leaves close false, so the window stays. The busy state is ended before the
// message, or the wait cursor would lie over the message box.
void TForm_DownloadComplete::Click(const std::function<bool()>& action) {
    bool close = false;
    try {
        close = action();
    } catch (const std::exception& e) {
        if (Busy_) SetBusy(false);
        ShowMessageBox(this, QString::fromLocal8Bit(e.what()), TMessageKind::Warning);
    }
    if (close) done(QDialog::Accepted);
}

// The callback is moved out and the member cleared before the call, so a second finish returns at
// the first line. Nothing of the window is touched after the call, since the callback may let its
// owner go. An empty callback skips saving the position too.
void TForm_DownloadComplete::Finish() {
    if (!OnClosed_) return;
    SavePosition(this, kFormName);
    auto onClosed = std::move(OnClosed_);
    OnClosed_ = nullptr;
    onClosed();
}

// Qt stacks override cursors and each needs its own restore. Ignoring a repeated state keeps them
// paired: two calls with true push one cursor, and one call with false removes it.
void TForm_DownloadComplete::SetBusy(bool busy) {
    if (busy == Busy_) return;
    Busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TForm_DownloadComplete::ShowPlainMessage(const QString& text) {
    ShowMessageBox(this, text, TMessageKind::Plain);
}

// Gives an empty string when the user cancels the chooser.
QString TForm_DownloadComplete::ChooseFolder(const QString& startFolder) {
    return QFileDialog::getExistingDirectory(this, Translate("UnZip"), startFolder);
}

// Deletion waits for the event loop, because this can be reached from the callback in Finish,
// while the window's own signal is still being delivered.
TDownloadCompleteWindow::~TDownloadCompleteWindow() {
    if (Form_) Form_->deleteLater();
}

// The on-screen check follows Place_, so it also corrects a place that lies outside the screen,
// and both come before show() so the window does not jump.
void TDownloadCompleteWindow::Show() {
    if (!Form_) return;
    if (Place_) Place_(Form_);
    MakeSureFormIsOnScreen(Form_);
    Form_->show();
    Form_->raise();
    Form_->activateWindow();
}

/*
 * Shows one download record in a dialog, follows its changes while the dialog is open and checks a
 * new save path on OK. ShowDownloadInfo keeps a plain pointer and fills the fields; the later
 * handlers ask the download system about that pointer before they read the record, since it may
 * have been deleted. Whether the record is done decides if the path can be edited, and the path
 * field's read-only state carries that decision to the OK handler. OK changes nothing in the
 * record: the owner reads the fields after the dialog is accepted.
 */
#include "ui/Unit_Properties.h"

#include "downloads/Downloads.h"
#include "downloads/ProgressWindowRules.h"
#include "downloads/Unit_Category.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "ui/Colors.h"
#include "ui/MessageBoxes.h"
#include "ui/SaveFileChooser.h"
#include "ui/OkCancelRow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Changes the background alone. The colour comes from the style's standard palette, not from the
// field's own: once a field has been given the button colour, its own Base is that colour and
// could not bring the normal one back.
void SetBase(QLineEdit* edit, QPalette::ColorRole role) {
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, edit->style()->standardPalette().color(role));
    edit->setPalette(pal);
}

// Leaves the label alone when the text is the same, the usual case in a repeated refresh.
void SetText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

} // namespace

// The system is held by reference and must outlive the dialog.
TForm_Properties::TForm_Properties(TDownloadSystem& system, QWidget* parent)
    : QDialog(parent), System_(system) {
    setObjectName("Form_Properties");
    setMinimumSize(300, 195);
    Edit_URL = new QLineEdit;
    Edit_URL->setObjectName("Edit_URL");
    Edit_URL->setReadOnly(true);
    SetBase(Edit_URL, QPalette::Button);
    Edit_SaveTo = new QLineEdit;
    Edit_SaveTo->setObjectName("Edit_SaveTo");
    Button_SaveTo = new QPushButton(Translate("Change..."));
    Button_SaveTo->setObjectName("Button_SaveTo");
    // Push buttons in a dialog are auto-default, so Enter could otherwise open the file chooser.
    Button_SaveTo->setAutoDefault(false);
    Edit_Description = new QLineEdit;
    Edit_Description->setObjectName("Edit_Description");
    Edit_Category = new QLineEdit;
    Edit_Category->setObjectName("Edit_Category");
    Edit_Category->setReadOnly(true);
    SetBase(Edit_Category, QPalette::Button);
    Label_Status = new QLabel;
    Label_Status->setObjectName("Label_Status");
    Label_Size = new QLabel;
    Label_Size->setObjectName("Label_Size");

    auto* grid = new QGridLayout;
    // Puts a caption in column 0. The fields take columns 1 and 2, except the save path, which
    // leaves column 2 to its button. Status and size are plain labels and have no buddy.
    const auto caption = [&](int row, const char* text, QWidget* buddy) {
        auto* label = new QLabel(Translate(text));
        label->setBuddy(buddy);
        grid->addWidget(label, row, 0);
    };
    caption(0, "URL:", Edit_URL);
    grid->addWidget(Edit_URL, 0, 1, 1, 2);
    caption(1, "Save To:", Edit_SaveTo);
    grid->addWidget(Edit_SaveTo, 1, 1);
    grid->addWidget(Button_SaveTo, 1, 2);
    caption(2, "Description:", Edit_Description);
    grid->addWidget(Edit_Description, 2, 1, 1, 2);
    caption(3, "Category:", Edit_Category);
    grid->addWidget(Edit_Category, 3, 1, 1, 2);
    caption(4, "Status:", nullptr);
    grid->addWidget(Label_Status, 4, 1, 1, 2);
    caption(5, "Size:", nullptr);
    grid->addWidget(Label_Size, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    // Fills in both button pointers, which the connections below need.
    QHBoxLayout* buttons = OkCancelRow(Button_OK, Button_Cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch(1);
    top->addLayout(buttons);

    // Wide enough for a typical address and path to read whole.
    const int typical = fontMetrics().horizontalAdvance(QString(64, 'x'));
    Edit_URL->setMinimumWidth(typical);
    // The button shares this row, so its width is taken off: at 7 pixels per letter the address
    // needs 448, and with a button of 80 the path needs 368.
    Edit_SaveTo->setMinimumWidth(typical - Button_SaveTo->sizeHint().width());

    connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(Button_SaveTo, &QPushButton::clicked, this, [this] { Button_SaveToClick(); });
}

// Keeps the field, its background and the button in step. Button_OKClick takes a read-only field
// as a sign that there is no new path to check.
void TForm_Properties::SetSaveToEditable(bool editable) {
    Edit_SaveTo->setReadOnly(!editable);
    SetBase(Edit_SaveTo, editable ? QPalette::Base : QPalette::Button);
    Button_SaveTo->setEnabled(editable);
}

void TForm_Properties::ShowStatusAndSize(const TLocalDownloadinfo& record) {
    SetText(Label_Status, record.Status);
    QPalette pal = Label_Status->palette();
    pal.setColor(QPalette::WindowText, ToQColor(StatusColor(record.ImageIndex)));
    Label_Status->setPalette(pal);
    // A finished download shows its size alone; an unfinished one shows the bytes on disk against
    // the total, for example 300 and 1000.
    SetText(Label_Size, record.Status == Vocabulary().Done
                            ? BytesToPresentableString(record.FileSize)
                            : ReceivedOfTotalText(record.PartBytesOnDisk(), record.FileSize));
}

// The record must be alive here, as it is read without asking the list.
void TForm_Properties::ShowDownloadInfo(TLocalDownloadinfo* record) {
    try {
        Record_ = record;
        // Null is remembered too, which makes UpdateInfo and the path checks do nothing; the
        // fields keep their former texts.
        if (!record) return;
        setWindowTitle(Translate("Properties") + " - " + NamePart(record->LocalFileName));
        // A password in the address is never shown.
        Edit_URL->setText(record->URL ? UrlWithoutPassword(record->URL->Url) : QString());
        Edit_SaveTo->setText(record->LocalFileName);
        // setText leaves the cursor at the end, which would scroll a long path to its tail; both
        // fields are shown from their start.
        Edit_SaveTo->setCursorPosition(0);
        Edit_URL->setCursorPosition(0);
        Edit_Description->setText(record->Description);
        Edit_Category->setText(record->Category ? record->Category->Name : QString());
        SetSaveToEditable(record->Status != Vocabulary().Done);
        ShowStatusAndSize(*record);
        // The dialog is reused, and UpdateInfo may have disabled the button for an earlier record
        // that left the list.
        Button_OK->setEnabled(true);
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_Properties.ShowDownloadInfo(LDI : TLocalDownloadInfo)");
    }
}

// Tells three cases apart: a record with a downloader gets its buttons enabled, one no longer in
// the list gets them disabled, and one in the list without a downloader is read and shown afresh.
void TForm_Properties::UpdateInfo() {
    try {
        if (!Record_ || !isVisible()) return;
        // The record is only looked at while the list holds it: one deleted meanwhile may
        // be gone from memory already.
        if (System_.AssociatedDownloader(Record_)) {
            Button_SaveTo->setEnabled(true);
            Button_OK->setEnabled(true);
            return;
        }
        if (!System_.InList(Record_)) {
            Button_SaveTo->setEnabled(false);
            Button_OK->setEnabled(false);
            return;
        }
        const TLocalDownloadinfo& record = *Record_;
        if (record.Status != Vocabulary().Done) {
            // The path's text is not refreshed here, since that would overwrite what the user is
            // typing.
            SetSaveToEditable(true);
        } else {
            // Once done, the path is fixed, and an unfinished edit gives way to the record's own
            // path. Comparing first avoids resetting the cursor and selection at each refresh.
            if (Edit_SaveTo->text() != record.LocalFileName)
                Edit_SaveTo->setText(record.LocalFileName);
            SetSaveToEditable(false);
        }
        Button_OK->setEnabled(true);
        ShowStatusAndSize(record);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.Timer2Timer(Sender: TObject)");
    }
}

void TForm_Properties::Button_SaveToClick() {
    try {
        // The order of the tests matters: the record's URL may be read only after the list has
        // confirmed the record. Otherwise no file name is suggested.
        const bool known = Record_ && System_.InList(Record_) && Record_->URL;
        const QString chosen =
            ChooseSaveFile(this, Edit_SaveTo->text().trimmed(),
                           known ? TDownloadSystem::FileNameFor(*Record_) : QString(),
                           ChooseFile);
        // An empty answer means nothing was chosen and keeps the present text. A chosen path goes
        // into the field alone; it is checked on OK.
        if (!chosen.isEmpty()) Edit_SaveTo->setText(chosen);
    } catch (...) {
        ReportCurrentException("procedure TForm_Properties.Button_SaveToClick(Sender: TObject)");
    }
}

void TForm_Properties::Button_OKClick() {
    try {
        // A new save path must name a file and be free: the parts are joined into it.
        if (Record_ && !Edit_SaveTo->isReadOnly() && System_.InList(Record_)) {
            const QString path = Edit_SaveTo->text().trimmed();
            // Written back so that the owner, reading the field after OK, gets the path without
            // outer blanks.
            Edit_SaveTo->setText(path);
            // An unchanged path skips both checks, so a record is not refused the name it already
            // has.
            if (path != Record_->LocalFileName) {
                // A bare "file.zip" is refused because it is not absolute. "/tmp" is absolute, but
                // fails as an existing folder. Returning before accept keeps the dialog open, with
                // the focus on the path.
                if (NamePart(path).isEmpty() || FolderPart(path).isEmpty() ||
                    !QDir::isAbsolutePath(path) || QFileInfo(path).isDir()) {
                    ShowMessageBox(this, Translate("Please enter a valid filepath."),
                                   TMessageKind::Warning);
                    Edit_SaveTo->setFocus();
                    return;
                }
                if (System_.FileNameInUse(path)) {
                    ShowMessageBox(this,
                                   Translate("This file name is in use by another downloading "
                                             "process. Please choose another file name."),
                                   TMessageKind::Warning);
                    Edit_SaveTo->setFocus();
                    return;
                }
            }
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Properties.Button_OKClick(Sender: TObject)");
    }
    accept();
}

void TForm_Properties::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The largest of the stored, preferred and minimum size wins: stored 400, preferred 620 and
    // minimum 300 give 620, so a small stored size cannot cut off the fields.
    const int width = std::max(ReadInteger("Options", "PropertiesFormWidth", 400),
                               std::max(sizeHint().width(), minimumWidth()));
    const int height = std::max(ReadInteger("Options", "PropertiesFormHeight", 200),
                                std::max(sizeHint().height(), minimumHeight()));
    resize(width, height);
    // Must follow the resize, as it uses the new size: with the parent's centre at (500, 400) and
    // a dialog of 620 by 200, whose own centre is (309, 99), it moves to (191, 301). This runs at
    // each show, so an earlier position is not kept.
    if (parentWidget()) move(parentWidget()->window()->frameGeometry().center() - rect().center());
    Edit_URL->selectAll();
    Edit_Description->setFocus();
}

// accept and reject both pass through here, so the size is stored after OK and Cancel alike.
void TForm_Properties::done(int result) {
    WriteInteger("Options", "PropertiesFormWidth", width());
    WriteInteger("Options", "PropertiesFormHeight", height());
    QDialog::done(result);
}

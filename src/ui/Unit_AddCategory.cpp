/*
 * Edits one category's name, extensions, folder and two switches. UpdateForm fills the fields and
 * remembers which category is being edited; OK then checks the name and the folder, merges the
 * extensions into the program's list and accepts; UpdateCategory copies the fields back into a
 * category. Refusals are written into the field at fault, so reading a field for a check has to
 * filter those texts out again. Captions are fitted anew whenever the dialog is shown or resized.
 */
#include "ui/Unit_AddCategory.h"

#include "downloads/CategoryChecks.h"
#include "downloads/Unit_Categories.h"
#include "downloads/Unit_Category.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "ui/MessageBoxes.h"
#include "ui/WindowPosition.h"
#include "ui/OkCancelRow.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kFormName = "Form_AddCategory";
// The refusals are kept untranslated and translated at each use, both when written into a field
// and when recognised there, so the two sides match as long as the language stays the same.
const char* const kTypeName = "Please type a category name.";
const char* const kChooseFolder = "Please choose a directory.";
const char* const kNotCreated = "The directory couldn't be created.";

QString DefaultDownloadDirectory() {
    return ReadString("Options", "DefaultDownloadDirectory", UserDownloadFolder());
}

// A field that holds one of the dialog's own refusals counts as empty: the refusal text
// must never become a category's name or folder.
QString Typed(const QLineEdit* edit, std::initializer_list<const char*> refusals) {
    const QString text = edit->text().trimmed();
    for (const char* refusal : refusals)
        if (text == Translate(refusal)) return {};
    return text;
}

// Tabs and line breaks would split the category's line in "cat.dat".
QString OneLine(QString text) {
    // Each control character becomes one space, so "Rock\tLive" turns into "Rock Live"; those at
    // the ends are trimmed away.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = u' ';
    return text.trimmed();
}

void Refuse(QLineEdit* edit, const char* refusal) {
    edit->setText(Translate(refusal));
    edit->setFocus();
    edit->selectAll(); // typing replaces it
}

} // namespace

// Both folder refusals are filtered, since either may be standing in the field from an earlier
// attempt.
QString TForm_AddCategory::FolderText() const {
    return Typed(Edit_DefaultDirectory, {kChooseFolder, kNotCreated});
}

TForm_AddCategory::TForm_AddCategory(QWidget* parent) : QDialog(parent) {
    setObjectName(kFormName);
    setWindowTitle(Translate("Add Category"));
    setMinimumSize(200, 225);

    Edit_CategoryName = new QLineEdit;
    Edit_CategoryName->setObjectName("Edit_CategoryName");
    Edit_CategoryExtensions = new QLineEdit;
    Edit_CategoryExtensions->setObjectName("Edit_CategoryExtensions");
    Edit_DefaultDirectory = new QLineEdit;
    Edit_DefaultDirectory->setObjectName("Edit_DefaultDirectory");
    Button_DefaultDirectory = new QToolButton;
    Button_DefaultDirectory->setText("...");
    Button_DefaultDirectory->setObjectName("Button_DefaultDirectory");
    CheckBox_AutoSave = new QCheckBox;
    CheckBox_AutoSave->setObjectName("CheckBox_AutoSave");
    CheckBox_ShowCompleteDialog = new QCheckBox;
    CheckBox_ShowCompleteDialog->setObjectName("CheckBox_ShowCompleteDialog");
    Label_Name = new QLabel;
    Label_Extensions = new QLabel;
    Label_Folder = new QLabel;
    Label_Name->setBuddy(Edit_CategoryName);
    Label_Extensions->setBuddy(Edit_CategoryExtensions);
    Label_Folder->setBuddy(Edit_DefaultDirectory);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(Edit_DefaultDirectory, 1);
    folderRow->addWidget(Button_DefaultDirectory);

    QHBoxLayout* buttons = OkCancelRow(Button_OK, Button_Cancel);

    auto* top = new QVBoxLayout(this);
    top->addWidget(Label_Name);
    top->addWidget(Edit_CategoryName);
    top->addWidget(Label_Extensions);
    top->addWidget(Edit_CategoryExtensions);
    top->addWidget(Label_Folder);
    top->addLayout(folderRow);
    top->addWidget(CheckBox_AutoSave);
    top->addWidget(CheckBox_ShowCompleteDialog);
    top->addStretch(1);
    top->addLayout(buttons);

    connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(Button_DefaultDirectory, &QToolButton::clicked, this,
            [this] { Button_DefaultDirectoryClick(); });
    Edit_CategoryName->installEventFilter(this);
    Edit_CategoryExtensions->installEventFilter(this);

    // The captions come first because the size hint used below depends on them.
    TranslateCaptions();
    // Wide enough for the extensions caption and a typical folder.
    const int typical = fontMetrics().horizontalAdvance(QString(52, 'x'));
    resize(std::max({200, sizeHint().width(), typical}), std::max(225, sizeHint().height()));
}

void TForm_AddCategory::TranslateCaptions() {
    const QString extensions =
        Translate("Extensions: (Separate with space. Ex:") + " \"mp3 wav raw\")";
    // Shortens text to the widget's present width minus the part the text cannot use, and counts
    // on at least 20 pixels however narrow the widget is.
    const auto fit = [](QWidget* w, const QString& text, int less) {
        return MakeTextFit(text, std::max(20, w->width() - less), w->fontMetrics());
    };
    // Before the first layout the widths are not known: the captions stay whole.
    const bool laidOut = isVisible();
    const auto caption = [&](QWidget* w, const QString& text, int less) {
        return laidOut ? fit(w, text, less) : text;
    };
    Label_Name->setText(caption(Label_Name, Translate("Category Name:"), 0));
    Label_Extensions->setText(caption(Label_Extensions, extensions, 0));
    Label_Folder->setText(caption(Label_Folder, Translate("Default Folder:"), 0));
    CheckBox_AutoSave->setText(caption(
        CheckBox_AutoSave, Translate("Auto-save these extensions without Save As dialog"), 17));
    CheckBox_ShowCompleteDialog->setText(
        caption(CheckBox_ShowCompleteDialog, Translate("Show Download Complete dialog"), 17));
    // The full texts stay readable as tips when shortened.
    Label_Extensions->setToolTip(extensions);
    Button_OK->setText(Translate("OK"));
    Button_Cancel->setText(Translate("Cancel"));
}

// The completion check box is left as it is; UpdateForm sets it from the category.
void TForm_AddCategory::ClearForm() {
    Edit_CategoryName->clear();
    Edit_CategoryExtensions->clear();
    Edit_DefaultDirectory->clear();
    CheckBox_AutoSave->setChecked(false);
}

void TForm_AddCategory::UpdateForm(const TCategory& category) {
    ClearForm();
    Edit_CategoryName->setText(category.Name);
    Edit_CategoryExtensions->setText(category.Extensions.join(' ').trimmed());
    QString folder = category.SaveFolder;
    // "/home/me/" is shown as "/home/me", while the root "/" keeps its only slash.
    if (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    Edit_DefaultDirectory->setText(folder);
    CheckBox_AutoSave->setChecked(category.AutoSave);
    CheckBox_ShowCompleteDialog->setChecked(category.ShowCompleteDialog);
    // A category without a name stands for one yet to be created. Otherwise its address is kept
    // for the duplicate check, so the object must outlive the editing.
    IsNew = category.Name.isEmpty();
    Editing_ = IsNew ? nullptr : &category;
}

// Takes the fields as they stand, without filtering refusals, so it belongs after OK has accepted
// them. OneLine is applied here because the fields still hold the text as typed.
void TForm_AddCategory::UpdateCategory(TCategory& category) const {
    category.SetName(OneLine(Edit_CategoryName->text()));
    category.SetExtensions(OneLine(Edit_CategoryExtensions->text()));
    category.SetSaveFolder(OneLine(Edit_DefaultDirectory->text()));
    category.AutoSave = CheckBox_AutoSave->isChecked();
    category.ShowCompleteDialog = CheckBox_ShowCompleteDialog->isChecked();
}

void TForm_AddCategory::Button_DefaultDirectoryClick() {
    try {
        // A refusal in the field counts as no folder, so it is not passed to the chooser as a
        // path.
        const QString start = FolderText();
        const QString folder =
            ChooseFolder
                ? ChooseFolder(start)
                : QFileDialog::getExistingDirectory(this, Translate("Current folder:"), start);
        // Cancelling gives an empty folder and leaves the field alone.
        if (!folder.isEmpty()) Edit_DefaultDirectory->setText(folder);
    } catch (...) {
        // Exceptions are reported here because they must not travel out into Qt's event loop.
        ReportCurrentException(
            "procedure TForm_AddCategory.Button_DefaultDirectoryClick(Sender: TObject)");
    }
}

bool TForm_AddCategory::NameAccepted() {
    // Cleaned in the same way as in UpdateCategory, so the name checked is the name later handed
    // over.
    const QString name = OneLine(Typed(Edit_CategoryName, {kTypeName}));
    if (name.isEmpty()) {
        Refuse(Edit_CategoryName, kTypeName);
        return false;
    }
    // A new category may not take a name in use; an edited one may keep its own but not
    // take another's, or two categories would answer to one name.
    const TCategory* existing = Categories().GetByName(name);
    // Compared by address: finding the edited category itself is no conflict. For a new one
    // Editing_ is null, so any match is refused.
    if (existing && existing != Editing_) {
        ShowMessageBox(
            this, Translate("A category named") + " " + name + " " + Translate("already exists."),
            TMessageKind::Warning);
        Edit_CategoryName->setFocus();
        return false;
    }
    return true;
}

bool TForm_AddCategory::FolderAccepted() {
    const QString typed = FolderText();
    if (typed.isEmpty()) {
        Refuse(Edit_DefaultDirectory, kChooseFolder);
        return false;
    }
    // The typed text is resolved with the default download folder as base, and the result goes
    // back into the field on success, so UpdateCategory stores the path that was checked.
    const QString folder = CategoryFolderPath(OneLine(typed), DefaultDownloadDirectory());
    if (QFileInfo(folder).isDir()) {
        Edit_DefaultDirectory->setText(folder);
        return true;
    }
    // Declining keeps the typed folder in the field and the dialog open.
    if (!ShowMessageBox(this,
                        Translate("The directory") + " " + folder + " " +
                            Translate("doesn't exist. Do you want to create it?"),
                        TMessageKind::Question))
        return false;
    // Success is confirmed by looking for the folder as well as by mkpath's own answer.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        Refuse(Edit_DefaultDirectory, kNotCreated);
        return false;
    }
    Edit_DefaultDirectory->setText(folder);
    return true;
}

void TForm_AddCategory::Button_OKClick() {
    try {
        if (!NameAccepted()) {
            // the folder is still checked for being empty, as it is told in its field
            if (FolderText().isEmpty()) Refuse(Edit_DefaultDirectory, kChooseFolder);
            return;
        }
        if (!FolderAccepted()) return;
        // Reached only when both checks have passed, so a refused dialog leaves the saved list as
        // it was. If none is saved yet, the built-in list is the base for the merge.
        WriteString("Options", "Extensions",
                    MergeExtensions(ReadString("Options", "Extensions", BuiltInExtensions),
                                    OneLine(Edit_CategoryExtensions->text())));
        accept();
    } catch (...) {
        ReportCurrentException("procedure TForm_AddCategory.Button_OKClick(Sender: TObject)");
    }
}

// Watches the name and extensions fields; anything but a press of Enter goes on to QDialog.
bool TForm_AddCategory::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QDialog::eventFilter(watched, event);
    // Enter presses OK; when the dialog stays open, the next field gets the focus.
    Button_OKClick();
    // accept() sets the result to Accepted, so any other value means that a check refused and the
    // dialog is still open.
    if (result() != Accepted) {
        if (watched == Edit_CategoryName)
            Edit_CategoryExtensions->setFocus();
        else
            Edit_DefaultDirectory->setFocus();
    }
    // The key is used up here, so it cannot go on to a default button and press OK a second time.
    return true;
}

void TForm_AddCategory::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placement happens on the first showing only; later ones keep the spot where the user left
    // the dialog.
    if (!Placed_) {
        Placed_ = true;
        if (HasSavedPosition(kFormName))
            LoadPosition(this, kFormName);
        else if (parentWidget())
            move(parentWidget()->window()->frameGeometry().center() - rect().center());
        MakeSureFormIsOnScreen(this);
    }
    // The dialog now counts as visible, so this call fits the captions that the constructor had
    // left whole.
    TranslateCaptions();
    Edit_CategoryName->setFocus();
}

void TForm_AddCategory::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Fitting starts from the full texts each time, so widening the dialog brings shortened words
    // back.
    TranslateCaptions();
}

// accept() and reject() both end here, so the position is saved however the dialog is closed, and
// before QDialog hides it.
void TForm_AddCategory::done(int result) {
    SavePosition(this, kFormName);
    QDialog::done(result);
}

/*
 * Fills a save-as window from a download's record, checks the path the user settles on and writes
 * the choices back to that record. Start, Schedule and Abort share one pattern: return if Handled
 * is set, call Finish to set it and hide the window, then pass the downloader on or let the forms
 * go. Start and Schedule first need SubmitedInfoCorrect to succeed, and Ignore ends through Abort.
 * The button handlers catch and report their exceptions, because Qt's event loop, which calls
 * them, must not have exceptions pass through it.
 */
#include "ui/Unit_DownloadFileInfo.h"

#include "downloads/Downloads.h"
#include "downloads/IgnoredLinks.h"
#include "downloads/Unit_Categories.h"
#include "downloads/Unit_Category.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "ui/Colors.h"
#include "ui/MessageBoxes.h"
#include "ui/SaveFileChooser.h"
#include "ui/Unit_AddCategory.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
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

QString DefaultDownloadDirectory() {
    return ReadString("Options", "DefaultDownloadDirectory", UserDownloadFolder());
}

// Lets callers append a file name directly: "/home/files" becomes "/home/files/", and a folder
// that already ends in a slash stays as it is.
QString WithSlash(QString folder) {
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

// The folder a category saves into; the default folder for one without a folder.
QString FolderOf(const TCategory* category) {
    return WithSlash(category && !category->SaveFolder.isEmpty() ? category->SaveFolder
                                                                 : DefaultDownloadDirectory());
}

// Whether the file can be written: an existing one is opened for writing (not truncated)
// and, when its overwrite was confirmed, deleted; a new one is created and deleted again.
bool ProbeFile(const QString& path, bool overwrite) {
    QFile file(path);
    if (QFileInfo::exists(path)) {
        // Append matters here: WriteOnly by itself would empty the existing file, even when the
        // probe goes on to fail or no overwrite was confirmed.
        if (QFileInfo(path).isDir() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        file.close();
        // Without a confirmed overwrite the existing file is left in place and counts as writable.
        // With one, a file that cannot be deleted makes the probe fail.
        return !overwrite || QFile::remove(path);
    }
    // NewOnly fails if the file has appeared since the check above, so the removal below only ever
    // deletes the empty file made here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    file.close();
    return QFile::remove(path);
}

} // namespace

// The window keeps references to the system and the forms and reaches the downloader and its
// record through them at each click, so both must outlive its use.
TForm_DownloadFileInfo::TForm_DownloadFileInfo(TDownloadSystem& system, TDownloadForms& forms,
                                               QWidget* parent)
    : QDialog(parent), System_(system), Forms_(forms) {
    setObjectName("Form_DownloadFileInfo");
    // A window of its own with a minimise button; it cannot be resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    TLocalDownloadinfo* record = forms.Downloader->DownloadInfo;

    Edit_URL = new QLineEdit;
    Edit_URL->setObjectName("Edit_URL");
    Edit_URL->setReadOnly(true);
    // The read-only address takes the window's background colour, so it does not look like a field
    // to type in.
    QPalette pal = Edit_URL->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    Edit_URL->setPalette(pal);
    Edit_SaveAs = new QLineEdit;
    Edit_SaveAs->setObjectName("Edit_SaveAs");
    btnChange = new QPushButton;
    btnChange->setObjectName("btnChange");
    btnChange->setAutoDefault(false);
    ComboBoxEx_Category = new QComboBox;
    ComboBoxEx_Category->setObjectName("ComboBoxEx_Category");
    ComboBoxEx_Category->setMaxVisibleItems(8);
    Button_NewCategory = new QPushButton;
    Button_NewCategory->setObjectName("Button_NewCategory");
    Button_NewCategory->setAutoDefault(false);
    Edit_Description = new QLineEdit;
    Edit_Description->setObjectName("Edit_Description");
    Label_Size = new QLabel;
    Label_Size->setObjectName("Label_Size");
    SpeedButton_Ignore = new QPushButton;
    SpeedButton_Abort = new QPushButton;
    SpeedButton_Schedule = new QPushButton;
    SpeedButton_Start = new QPushButton;
    // An auto-default button takes over Enter while it has the focus. With that off here and on
    // the two buttons above, Enter stays with Start.
    for (QPushButton* b : {SpeedButton_Ignore, SpeedButton_Abort, SpeedButton_Schedule})
        b->setAutoDefault(false);
    SpeedButton_Start->setDefault(true);

    // Wide enough for a typical address and path to read whole.
    const int typical = fontMetrics().horizontalAdvance(QString(64, 'x'));
    Edit_URL->setMinimumWidth(typical);
    Edit_SaveAs->setMinimumWidth(typical);

    auto* grid = new QGridLayout;
    const auto caption = [&](int row, const char* text, QWidget* buddy) {
        auto* label = new QLabel(Translate(text));
        label->setBuddy(buddy);
        grid->addWidget(label, row, 0);
    };
    caption(0, "URL:", Edit_URL);
    grid->addWidget(Edit_URL, 0, 1, 1, 2);
    caption(1, "Save As:", Edit_SaveAs);
    grid->addWidget(Edit_SaveAs, 1, 1);
    grid->addWidget(btnChange, 1, 2);
    caption(2, "Category:", ComboBoxEx_Category);
    grid->addWidget(ComboBoxEx_Category, 2, 1);
    grid->addWidget(Button_NewCategory, 2, 2);
    caption(3, "Description:", Edit_Description);
    grid->addWidget(Edit_Description, 3, 1, 1, 2);
    caption(4, "Size:", nullptr);
    grid->addWidget(Label_Size, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton_Ignore);
    buttons->addStretch(1);
    buttons->addWidget(SpeedButton_Abort);
    buttons->addWidget(SpeedButton_Schedule);
    buttons->addWidget(SpeedButton_Start);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(6);
    top->addLayout(buttons);
    // The layout holds the window at its size hint, so the window follows its contents when a
    // caption or the size text grows, and the user cannot resize it.
    top->setSizeConstraint(QLayout::SetFixedSize);

    connect(SpeedButton_Start, &QPushButton::clicked, this, [this] { SpeedButton_StartClick(); });
    connect(SpeedButton_Schedule, &QPushButton::clicked, this,
            [this] { SpeedButton_ScheduleClick(); });
    connect(SpeedButton_Abort, &QPushButton::clicked, this, [this] { SpeedButton_AbortClick(); });
    connect(SpeedButton_Ignore, &QPushButton::clicked, this, [this] { SpeedButton_IgnoreClick(); });
    connect(btnChange, &QPushButton::clicked, this, [this] { btnChangeClick(); });
    connect(Button_NewCategory, &QPushButton::clicked, this, [this] { Button_NewCategoryClick(); });
    // activated fires only for a choice by the user, not for setCurrentIndex. Selecting a row in
    // code therefore leaves the path alone, and code that wants the folder changed calls SetFolder
    // itself.
    connect(ComboBoxEx_Category, &QComboBox::activated, this,
            [this] { ComboBoxEx_CategoryChange(); });
    TranslateCaptions();

    try {
        // A password in the address is never shown.
        Edit_URL->setText(record->URL ? UrlWithoutPassword(record->URL->Url) : QString());
        Edit_URL->setCursorPosition(0);
        // The category is stored in the record first, because the proposed folder is taken from
        // it. A record without an address gets no proposed path and keeps its category.
        if (record->URL) {
            record->Category = TDownloadSystem::CategoryFor(*record);
            // Lets UniqueFileName also ask whether a download already holds a name, which the disk
            // alone may not show.
            const TFileInUse inUse = [this](const QString& p) {
                return System_.Downloads.FileInUse(p);
            };
            Edit_SaveAs->setText(UniqueFileName(
                FolderOf(record->Category) + TDownloadSystem::FileNameFor(*record), inUse));
        }
        PopulateCategoryComboBox();
        if (record->Category) {
            // Rows are found by their data, the bare category name. When the name is not in the
            // list, findData gives -1 and the empty first row stays selected.
            const int index = ComboBoxEx_Category->findData(record->Category->Name);
            if (index >= 0) ComboBoxEx_Category->setCurrentIndex(index);
        }
        Label_Size->setText(Translate("Getting file info"));
        Handled = false;
    } catch (...) {
        ReportCurrentException("constructor TForm_DownloadFileInfo.Create(AOwner: TComponent; "
                               "Downloader : TDownloader)");
    }
    Edit_SaveAs->setFocus();
}

void TForm_DownloadFileInfo::TranslateCaptions() {
    setWindowTitle(Translate("Save As..."));
    btnChange->setText(Translate("Change..."));
    Button_NewCategory->setText(Translate("New..."));
    SpeedButton_Ignore->setText(Translate("Ignore this link in the future"));
    SpeedButton_Abort->setText(Translate("Abort"));
    SpeedButton_Schedule->setText(Translate("Schedule"));
    SpeedButton_Start->setText(Translate("Start"));
    SpeedButton_Abort->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    SpeedButton_Start->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
}

QString TForm_DownloadFileInfo::FileNamePart() const {
    return NamePart(Edit_SaveAs->text().trimmed());
}

// Replaces only the folder and keeps the name the user may have edited: "/a/b/file.zip" with the
// folder "/c" becomes "/c/file.zip".
void TForm_DownloadFileInfo::SetFolder(const QString& folder) {
    Edit_SaveAs->setText(WithSlash(folder) + FileNamePart());
}

// Rebuilds the list from the category tree, parents before their children. Clearing loses the
// selection and leaves the empty first row current, so callers select their row afterwards. That
// first row, with empty data, stands for no category.
void TForm_DownloadFileInfo::PopulateCategoryComboBox() {
    ComboBoxEx_Category->clear();
    ComboBoxEx_Category->addItem(QString(), QString());
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    TCategoryNode& root = Categories().CategoriesNode();
    for (const TCategoryNode* node : root.PreOrder()) {
        // Two spaces for each level below the first: a depth of 1 gives none, a depth of 3 gives
        // four. The row's data carries the name without the indent, and lookups must use that.
        const int indent = 2 * (root.DepthBelow(node) - 1);
        ComboBoxEx_Category->addItem(icon, QString(indent, u' ') + node->Text, node->Text);
    }
}

// The order of the checks matters: questions and refusals come first, and the disk is changed only
// once the path is known to be usable. The trimmed path is written back because Start and Schedule
// read it from the field again.
bool TForm_DownloadFileInfo::SubmitedInfoCorrect() {
    const QString path = Edit_SaveAs->text().trimmed();
    Edit_SaveAs->setText(path);
    // Always gives false, so a check can tell the user, put the cursor back in the path and end
    // the method in one statement.
    const auto refuse = [this](const QString& text) {
        ShowMessageBox(this, text, TMessageKind::Warning);
        Edit_SaveAs->setFocus();
        return false;
    };
    const auto quoted = [](const QString& s) { return " \"" + s + "\" "; };
    // The user's consent is only remembered here. The file is deleted later by ProbeFile, so a
    // path refused in between costs the user nothing.
    bool overwrite = false;
    if (QFileInfo::exists(path) && !QFileInfo(path).isDir()) {
        if (!ShowMessageBox(this,
                            Translate("The file") + quoted(path) +
                                Translate("already exists. Do you want to overwrite it?"),
                            TMessageKind::Question))
            return false;
        overwrite = true;
    }
    if (System_.FileNameInUse(path))
        return refuse(Translate("This file name is in use by another downloading process. "
                                "Please choose another file name."));
    // A path that does not begin at the root would depend on where the program was started.
    const QString folder = FolderPart(path);
    // Refuses "movie.zip", which has no folder, "sub/movie.zip", which is relative, and
    // "/home/files/", which has no name.
    if (NamePart(path).isEmpty() || folder.isEmpty() || !QDir::isAbsolutePath(path))
        return refuse(Translate("Please enter a valid filepath."));
    const QString notWritable =
        Translate("The file") + quoted(path) + Translate("couldn't be opened for writing.");
    if (QFileInfo(folder).isDir()) {
        if (!ProbeFile(path, overwrite)) return refuse(notWritable);
        return true;
    }
    if (!ShowMessageBox(this,
                        Translate("The directory") + quoted(folder) +
                            Translate("doesn't exist. Do you want to create it?"),
                        TMessageKind::Question))
        return false;
    // mkpath also creates missing parent folders. The second test makes sure that a directory
    // really stands there before a file is probed in it.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return refuse(Translate("The directory couldn't be created."));
    // A name the file system refuses is told now rather than when the parts are joined.
    if (!ProbeFile(path, false)) return refuse(notWritable);
    return true;
}

// Handled is set before hiding, so a further click or close event finds the window done. From here
// on the handle's IsVisible gives false.
void TForm_DownloadFileInfo::Finish() {
    Handled = true;
    hide();
}

void TForm_DownloadFileInfo::SpeedButton_StartClick() {
    try {
        if (Handled) return;
        const int chosen = ComboBoxEx_Category->currentIndex();
        if (!SubmitedInfoCorrect()) return;
        TDownloader* dl = Forms_.Downloader.get();
        TLocalDownloadinfo* record = dl->DownloadInfo;
        // The record must be complete before TryToStartDownload, which is handed only the
        // downloader and finds the choices through it.
        record->LocalFileName = Edit_SaveAs->text();
        // An index of -1 means that no row is selected, and the record then keeps the category it
        // had.
        if (chosen >= 0)
            record->Category =
                Categories().GetByName(ComboBoxEx_Category->itemData(chosen).toString());
        record->Description = Edit_Description->text();
        Finish();
        System_.TryToStartDownload(dl);
        // Queued: its downloader is not needed again.
        if (!System_.Downloaders.contains(dl)) System_.AllowFree(&Forms_);
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_DownloadFileInfo.SpeedButton_StartClick(Sender: TObject)");
    }
}

// Marks the record as scheduled, stops a download already under way and puts the record in the
// list. A refused path returns before anything in the record is changed.
void TForm_DownloadFileInfo::SpeedButton_ScheduleClick() {
    try {
        if (Handled || !SubmitedInfoCorrect()) return;
        TDownloader* dl = Forms_.Downloader.get();
        TLocalDownloadinfo* record = dl->DownloadInfo;
        record->LocalFileName = Edit_SaveAs->text();
        record->SetStatus(Vocabulary().Scheduled);
        record->ImageIndex = ImageIndex::Scheduled;
        record->Description = Edit_Description->text();
        // Hidden first: its pause then lets the download's holder go.
        Finish();
        // A downloader in the list is paused, which leads to its release. One outside the list has
        // nothing to pause, so the forms are let go directly.
        if (System_.Downloaders.contains(dl))
            dl->Pause();
        else
            System_.AllowFree(&Forms_);
        // The record is still used after the pause or AllowFree, so it must not belong to what
        // those let go. Saving last also writes whatever the pause changed in it.
        record->Save();
        System_.AddToList(record);
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_DownloadFileInfo.SpeedButton_ScheduleClick(Sender: TObject)");
    }
}

// Also reached by Esc, the title-bar button and Ignore. Finish comes first, so a second request
// arriving during the abort returns at the Handled test.
void TForm_DownloadFileInfo::SpeedButton_AbortClick() {
    try {
        if (Handled) return;
        Finish();
        TDownloader* dl = Forms_.Downloader.get();
        if (System_.Downloaders.contains(dl)) {
            dl->Abort(); // the record goes with its files
            return;
        }
        // Paused for want of a place, it is in no list: its record file and parts go here.
        TLDIList dropped;
        dropped.Add(dl->DownloadInfo);
        // Deleted before AllowFree, because the record was reached through the downloader that the
        // forms hold.
        System_.DeleteDownloads(dropped);
        System_.AllowFree(&Forms_);
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_DownloadFileInfo.SpeedButton_AbortClick(Sender: TObject)");
    }
}

void TForm_DownloadFileInfo::SpeedButton_IgnoreClick() {
    try {
        if (Handled) return;
        // The address is copied now, since the abort below may take the record with it. Without an
        // address in the record, the displayed text is used.
        const QString link = Forms_.Downloader->DownloadInfo->URL
                                 ? Forms_.Downloader->DownloadInfo->URL->Url
                                 : Edit_URL->text();
        IgnoreLink(link);
        // Worked out before the abort for the same reason. Both sides are compared without
        // password or surrounding spaces, and an empty argument never matches.
        const bool startedForIt =
            !FirstArgument.isEmpty() &&
            UrlWithoutPassword(FirstArgument.trimmed()) == UrlWithoutPassword(link.trimmed());
        // Handled must still be false here, or the abort would return at once and the download
        // would go on.
        SpeedButton_AbortClick();
        if (startedForIt && OnEndProgram) OnEndProgram();
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_DownloadFileInfo.SpeedButton_IgnoreClick(Sender: TObject)");
    }
}

void TForm_DownloadFileInfo::btnChangeClick() {
    try {
        const TLocalDownloadinfo* record = Forms_.Downloader->DownloadInfo;
        const QString chosen =
            ChooseSaveFile(this, Edit_SaveAs->text().trimmed(),
                           TDownloadSystem::FileNameFor(*record),
                           ChooseFile);
        // An empty result leaves the path as it was. A chosen path is not checked here but when
        // Start or Schedule is clicked.
        if (!chosen.isEmpty()) Edit_SaveAs->setText(chosen);
    } catch (...) {
        ReportCurrentException("procedure TForm_DownloadFileInfo.btnChangeClick(Sender: TObject)");
    }
}

// Moves the proposed path into the chosen category's folder and keeps the file name. The empty row
// changes nothing, and the record learns of the choice only at Start.
void TForm_DownloadFileInfo::ComboBoxEx_CategoryChange() {
    try {
        const QString name = ComboBoxEx_Category->currentData().toString();
        if (name.isEmpty()) return;
        if (const TCategory* category = Categories().GetByName(name)) SetFolder(FolderOf(category));
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_DownloadFileInfo.ComboBoxEx_CategoryChange(Sender: TObject)");
    }
}

void TForm_DownloadFileInfo::Button_NewCategoryClick() {
    try {
        const int kept = ComboBoxEx_Category->currentIndex();
        TranslateCaptions();
        ComboBoxEx_Category->setCurrentIndex(kept);
        TForm_AddCategory dialog(this);
        // A default category clears the dialog's fields, then the two boxes below are set from the
        // program's options.
        const TCategory defaults;
        dialog.UpdateForm(defaults);
        dialog.CheckBox_ShowCompleteDialog->setChecked(
            ReadBool("Options", "ShowCompletedDialog", true));
        // The option has the opposite sense of the box: with ShowSaveDialog true, saving
        // automatically starts unticked.
        dialog.CheckBox_AutoSave->setChecked(!ReadBool("Options", "ShowSaveDialog", true));
        const int result = ExecDialog ? ExecDialog(dialog) : dialog.exec();
        if (result != QDialog::Accepted) return;
        auto category = std::make_unique<TCategory>();
        dialog.UpdateCategory(*category);
        // Name and folder are copied out before the category is moved into the list, since the
        // pointer is empty after that.
        const QString name = category->Name;
        // The new category goes beneath the one selected in the list, or at the top level when no
        // node is found for it. The parent is expanded so the new entry can be seen.
        TCategoryNode* parent = Categories().FindNode(
            Categories().GetByName(ComboBoxEx_Category->currentData().toString()));
        TCategoryList::AddTreeNodeSorted(parent ? *parent : Categories().CategoriesNode(), name);
        if (parent) parent->Expanded = true;
        const QString folder = FolderOf(category.get());
        Categories().AddCategory(std::move(category), true);
        if (OnCategoriesChanged) OnCategoriesChanged();
        PopulateCategoryComboBox();
        // The rebuilt list has lost its selection, so the new row is looked up by name. Selecting
        // it in code does not run the change handler, hence the explicit SetFolder.
        ComboBoxEx_Category->setCurrentIndex(ComboBoxEx_Category->findData(name));
        SetFolder(folder);
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_DownloadFileInfo.Button_NewCategoryClick(Sender: TObject)");
    }
}

void TForm_DownloadFileInfo::ShowSize(const QString& text) {
    Label_Size->setText(text);
}

// The message takes the place of the size. Start stays disabled from then on, as nothing in this
// class enables it again, while Schedule, Abort and Ignore remain available.
void TForm_DownloadFileInfo::ShowError(const QString& text, TColor color) {
    Label_Size->setText(text);
    QPalette pal = Label_Size->palette();
    pal.setColor(QPalette::WindowText, ToQColor(color));
    Label_Size->setPalette(pal);
    SpeedButton_Start->setEnabled(false);
}

void TForm_DownloadFileInfo::closeEvent(QCloseEvent* event) {
    // The title-bar button aborts a download nothing else has handled.
    event->accept();
    // The choices that end the window set Handled through Finish, so closing after one of them
    // does not abort the download it passed on.
    if (!Handled) SpeedButton_AbortClick();
}

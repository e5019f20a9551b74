// The category dialog: its checks, the folder it creates, the extensions it merges, and the
// main window's Add Category and Edit Category commands around it.
#include "MainWindowFixture.h"

#include "downloads/Unit_Category.h"
#include "foundation/Unit_Constants.h"
#include "ui/Unit_AddCategory.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// Drives the category dialog by filling its fields and calling its OK handler directly, so no
// modal loop has to run. The fixture stores a category file with Programs and its subcategory
// Tools, and a message box handler records each text and returns the answer the test has set. The
// refusal cases are a table that one parameterised test goes through; the accepted path and the
// keyboard have tests of their own. The last test uses the main window's fixture and replaces its
// ExecDialog, so a function fills the dialog in and returns its result.
class CategoryDialogTest : public TempHomeTest {
protected:
    // The file is written before the list is reset, so that the categories the tests then look up
    // come from it. Programs has a folder and Tools has none, and the leading tab puts Tools below
    // Programs.
    void SetUp() override {
        WriteTestFile(home.ProgramDir() + "/cat.dat",
                      "Programs\texe\tNo\t" + home.DownloadDir().toUtf8() +
                          "/Programs/\tYes\n\tTools\tzip\tNo\t\tYes\n");
        SetCategories(nullptr);
        SetMessageBoxHandler([this](const QString& text, TMessageKind) {
            messages.append(text);
            return answer;
        });
    }
    // The handler captures the fixture, so it has to go before the fixture does; a message box in
    // a later test would otherwise call into a destroyed object.
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        SetCategories(nullptr);
    }
    // Fills the dialog and presses OK; true when it accepted.
    bool Ok(TForm_AddCategory& d, const QString& name, const QString& exts, const QString& folder) {
        d.Edit_CategoryName->setText(name);
        d.Edit_CategoryExtensions->setText(exts);
        d.Edit_DefaultDirectory->setText(folder);
        // The result is set back first, so that true can only come from this press and not from an
        // earlier one that was accepted.
        d.setResult(QDialog::Rejected);
        d.Button_OKClick();
        return d.result() == QDialog::Accepted;
    }

    QStringList messages;
    // By default the question whether to create a folder is answered with yes.
    bool answer = true;
};

// One refused attempt: the values typed in, then what the two fields hold afterwards. A refusal
// can replace the text of its field or come as a message box, so fields and messages are both
// compared, with several messages joined by "|" and the download folder written as "~".
struct RefusalCase {
    const char* what;
    bool editTools; // edit the category Tools instead of adding one
    const char* name;
    const char* folder; // relative to the download folder unless absolute
    bool answer;        // to the question whether to create the folder
    const char* nameField;
    const char* folderField;
    const char* message;
};

class CategoryRefusalTest : public CategoryDialogTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CategoryRefusalTest, StaysOpenAndSaysWhy) {
    const RefusalCase& c = GetParam();
    answer = c.answer;
    QDir().mkpath(home.DownloadDir());
    // A plain file with this name makes it impossible to create a-file/New, which is how the
    // FolderBelowAFile case gets its failure after the user has agreed.
    WriteTestFile(home.DownloadDir() + "/a-file", "x");
    const QString extensionsBefore = ReadString("Options", "Extensions", BuiltInExtensions);
    TForm_AddCategory d;
    // UpdateForm turns the dialog to editing Tools, so Programs is then the name of a different
    // category and is refused as well.
    if (c.editTools) d.UpdateForm(*Categories().GetByName("Tools"));
    d.show();
    EXPECT_FALSE(Ok(d, c.name, "flac", c.folder));
    EXPECT_EQ(d.Edit_CategoryName->text(), c.nameField);
    EXPECT_EQ(d.Edit_DefaultDirectory->text(), c.folderField);
    EXPECT_EQ(messages.join("|").replace(home.DownloadDir(), "~"), c.message);
    // nothing merged, nothing created
    EXPECT_EQ(ReadString("Options", "Extensions", BuiltInExtensions), extensionsBefore);
    EXPECT_FALSE(QFileInfo::exists(home.DownloadDir() + "/New"));

    // OK again on the refusal left in a field is refused again, never taken as a value.
    messages.clear();
    // The fields are left as the first refusal put them. After EmptyName the name field holds
    // "Please type a category name.", which is not empty and must still not pass as a name.
    d.Button_OKClick();
    EXPECT_NE(d.result(), QDialog::Accepted);
}

// The names are compared without regard to case, as "programs" collides with Programs. When the
// name is refused, the folder question is not asked even though its answer would be yes, while
// EmptyNameAndFolder shows that one press marks both empty fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryRefusalTest,
    ::testing::Values(RefusalCase{"EmptyName", false, "  ", "New", true,
                                  "Please type a category name.", "New", ""},
                      RefusalCase{"NameInUse", false, "programs", "New", true, "programs", "New",
                                  "A category named programs already exists."},
                      RefusalCase{"RenamedToAnotherCategory", true, "Programs", "New", true,
                                  "Programs", "New", "A category named Programs already exists."},
                      RefusalCase{"EmptyFolder", false, "Video", "", true, "Video",
                                  "Please choose a directory.", ""},
                      RefusalCase{"EmptyNameAndFolder", false, "", "", true,
                                  "Please type a category name.", "Please choose a directory.", ""},
                      RefusalCase{"FolderNotWanted", false, "Video", "New", false, "Video", "New",
                                  "The directory ~/New doesn't exist. Do you want to create it?"},
                      RefusalCase{
                          "FolderBelowAFile", false, "Video", "a-file/New", true, "Video",
                          "The directory couldn't be created.",
                          "The directory ~/a-file/New doesn't exist. Do you want to create it?"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CategoryDialogTest, AcceptedItCreatesTheFolderAndMergesTheExtensions) {
    WriteString("Options", "Extensions", "exe zip mp3");
    TForm_AddCategory d;
    d.show();
    // The name is trimmed and the relative folder is taken below the download folder. Of the
    // extensions, mp3 is already in the option, OGG is added in lower case and mp, which is a part
    // of mp3, adds nothing: "exe zip mp3" becomes "exe zip mp3 ogg".
    ASSERT_TRUE(Ok(d, " Music ", " mp3  OGG mp ", "Music/Live"));
    const QString folder = home.DownloadDir() + "/Music/Live";
    EXPECT_EQ(messages,
              QStringList{"The directory " + folder + " doesn't exist. Do you want to create it?"});
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(d.Edit_DefaultDirectory->text(), folder);
    EXPECT_EQ(ReadString("Options", "Extensions", ""), "exe zip mp3 ogg");

    TCategory c;
    // The category keeps all three extensions as typed, OGG in capitals, unlike the merged option.
    // Its folder gains a closing slash, which the dialog leaves out again when it shows a stored
    // category.
    d.UpdateCategory(c);
    EXPECT_EQ(c.Name, "Music");
    EXPECT_EQ(c.Extensions, QStringList({"mp3", "OGG", "mp"}));
    EXPECT_EQ(c.SaveFolder, folder + "/");

    // An existing folder is taken without a question; editing keeps the category's name.
    messages.clear();
    TForm_AddCategory edit;
    edit.UpdateForm(*Categories().GetByName("Programs"));
    EXPECT_FALSE(edit.IsNew);
    EXPECT_EQ(edit.Edit_DefaultDirectory->text(), home.DownloadDir() + "/Programs");
    QDir().mkpath(home.DownloadDir() + "/Programs");
    ASSERT_TRUE(Ok(edit, "Programs", "exe", home.DownloadDir() + "/Programs"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

TEST_F(CategoryDialogTest, EnterPressesOkAndMovesOnWhileTheDialogStaysOpen) {
    TForm_AddCategory d;
    d.show();
    // A field only reports the focus while its window is the active one, so the focus checks below
    // depend on this.
    QApplication::setActiveWindow(&d);
    EXPECT_TRUE(d.Edit_CategoryName->hasFocus());
    QTest::keyClicks(d.Edit_CategoryName, "Video");
    // The name is fine but the folder is empty, so OK is refused, the refusal appears in the
    // folder field and the focus goes one field on.
    QTest::keyClick(d.Edit_CategoryName, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Edit_DefaultDirectory->text(), "Please choose a directory.");
    EXPECT_TRUE(d.Edit_CategoryExtensions->hasFocus());
    QTest::keyClick(d.Edit_CategoryExtensions, Qt::Key_Return);
    EXPECT_TRUE(d.Edit_DefaultDirectory->hasFocus());
    // the refusal is selected: typing replaces it
    QTest::keyClicks(d.Edit_DefaultDirectory, home.Path());
    // The typed path exists, so this press is accepted without a question about creating it.
    QTest::keyClick(d.Edit_DefaultDirectory, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    // its geometry is kept for the next time
    EXPECT_NE(ReadInteger("Form_AddCategory Position", "Height", 2), 2);

    TForm_AddCategory cancelled;
    cancelled.show();
    QTest::keyClick(cancelled.Edit_CategoryName, Qt::Key_Escape);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.isVisible());
}

TEST_F(MainWindowTest, AddCategoryAndEditCategoryChangeTheTreeTheListAndTheFile) {
    Open();
    TCategoryTreeView* tree = form->TreeView_Categories;
    tree->setCurrentItem(tree->AllNode());
    EXPECT_TRUE(form->Actions().AddCategory1->isEnabled());
    EXPECT_FALSE(form->Actions().EditCategory1->isEnabled());

    // Added below the chosen category, with the program's own switches preset.
    WriteBool("Options", "ShowSaveDialog", false);
    WriteBool("Options", "ShowCompletedDialog", false);
    tree->setCurrentItem(tree->CategoriesNode()->child(0));
    ASSERT_EQ(tree->currentItem()->text(0), "Programs");
    EXPECT_TRUE(form->Actions().EditCategory1->isEnabled());
    // Both start as the opposite of what is expected, so the checks fail if the dialog is never
    // run. The first switch is preset inverted: ShowSaveDialog off means AutoSave on.
    bool autoSave = false, completeDialog = true;
    form->ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TForm_AddCategory&>(dialog);
        autoSave = d.CheckBox_AutoSave->isChecked();
        completeDialog = d.CheckBox_ShowCompleteDialog->isChecked();
        d.Edit_CategoryName->setText("Archives");
        d.Edit_CategoryExtensions->setText("7z xz");
        d.Edit_DefaultDirectory->setText("Archives");
        d.Button_OKClick();
        return d.result();
    };
    form->Actions().AddCategory1->trigger();
    EXPECT_TRUE(autoSave);
    EXPECT_FALSE(completeDialog);
    TCategory* added = Categories().GetByName("Archives");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->SaveFolder, home.DownloadDir() + "/Archives/");
    EXPECT_TRUE(added->AutoSave);
    EXPECT_EQ(Categories().GetByFileName("x.7z"), added);
    EXPECT_EQ(tree->currentItem()->text(0), "Archives");
    EXPECT_EQ(tree->currentItem()->parent()->text(0), "Programs");
    EXPECT_TRUE(ReadString("Options", "Extensions", "").endsWith(" 7z xz"));
    // Each line holds the name, extensions, AutoSave, folder and complete-dialog switch, and the
    // number of leading tabs gives the depth. Archives stands at the same depth as Tools and ahead
    // of it.
    EXPECT_EQ(ReadTestFile(TCategoryList::FileName()),
              "Programs\tbin\tNo\t\tYes\r\n\tArchives\t7z xz\tYes\t" + home.DownloadDir().toUtf8() +
                  "/Archives/\tNo\r\n\tTools\tzip\tNo\t\tYes\r\n");

    // Cancelled: nothing changes.
    const QByteArray before = ReadTestFile(TCategoryList::FileName());
    // The new category is the current item by now, so both commands have something to work on and
    // only the rejected result keeps the file as it was.
    form->ExecDialog = [](QDialog&) { return int(QDialog::Rejected); };
    form->Actions().AddCategory1->trigger();
    form->Actions().EditCategory1->trigger();
    EXPECT_EQ(ReadTestFile(TCategoryList::FileName()), before);

    // Edited: renamed in place, still below Programs, its downloads keep it.
    form->ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TForm_AddCategory&>(dialog);
        EXPECT_EQ(d.Edit_CategoryName->text(), "Archives");
        d.Edit_CategoryName->setText("Packed");
        d.Button_OKClick();
        return d.result();
    };
    form->Actions().EditCategory1->trigger();
    // The same object has to carry the new name, because downloads refer to their category by
    // pointer.
    EXPECT_EQ(Categories().GetByName("Packed"), added);
    EXPECT_EQ(tree->currentItem()->text(0), "Packed");
    EXPECT_EQ(tree->currentItem()->parent()->text(0), "Programs");
    EXPECT_TRUE(ReadTestFile(TCategoryList::FileName()).contains("\n\tPacked\t7z xz\t"));
}

} // namespace

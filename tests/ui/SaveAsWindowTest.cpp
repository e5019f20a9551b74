// The save-as window of a new download: the path and category it proposes, the checks of
// the path with their questions in order, Start, Schedule, Abort and Ignore, the keys and the
// placing of several windows, on real downloads from a local nginx.
#include "MainWindowFixture.h"

#include "downloads/IgnoredLinks.h"
#include "downloads/Unit_Category.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "platform/IniFile.h"
#include "ui/GuiDownloadUi.h"
#include "ui/Unit_AddCategory.h"
#include "ui/Unit_DownloadFileInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace {

class SaveAsWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteTestFile(home.ProgramDir() + "/cat.dat", "Programs\tbin\tNo\t" + Dl().toUtf8() +
                                                          "/Programs/\tYes\n\tTools\tzip\tNo\t" +
                                                          Dl().toUtf8() + "/Tools/\tYes\n");
        SetCategories(nullptr);
        WriteBool("Options", "ShowSaveDialog", true);
        QDir().mkpath(Dl() + "/Programs");
    }
    QString Dl() const { return home.DownloadDir(); }
    // Hands the address over as a second start would and gives the window it opens.
    // browserFileName: the name a browser handed with the address.
    TForm_DownloadFileInfo* HandOver(const QString& url, const QString& browserFileName = {}) {
        const int before = form->DownloadUi().OpenSaveAsWindows().size();
        form->CheckInstances(url, nullptr, browserFileName);
        const QList<TForm_DownloadFileInfo*> open = form->DownloadUi().OpenSaveAsWindows();
        return open.size() > before ? open.last() : nullptr;
    }
    TLocalDownloadinfo* RecordOf(const QString& url) {
        for (TLocalDownloadinfo* r : System().Downloads)
            if (r->URL->Url == url) return r;
        return nullptr;
    }
    bool WaitFreed() {
        return QTest::qWaitFor([&] { return System().DownloadFormsList.empty(); }, 30000);
    }
};

struct ProposalCase {
    const char* what;
    const char* path;     // on the server
    const char* proposed; // below the download folder
    const char* category;
};

class SaveAsProposalTest : public SaveAsWindowTest,
                           public ::testing::WithParamInterface<ProposalCase> {};

TEST_P(SaveAsProposalTest, ProposesThePathInTheFolderOfTheCategoryTheNameChooses) {
    const ProposalCase& c = GetParam();
    WriteTestFile(Dl() + "/Programs/taken.bin", "mine");
    Open();
    TForm_DownloadFileInfo* w = HandOver(nginx.HttpUrl(c.path));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Edit_URL->text(), nginx.HttpUrl(c.path));
    EXPECT_TRUE(w->Edit_URL->isReadOnly());
    EXPECT_EQ(w->Edit_SaveAs->text(), Dl() + c.proposed);
    EXPECT_EQ(w->ComboBoxEx_Category->currentData().toString(), c.category);
    EXPECT_EQ(w->Edit_Description->text(), "");
    const TCategory* found = System().DownloadFormsList.front()->Downloader->DownloadInfo->Category;
    EXPECT_EQ(found ? found->Name : QString(), c.category);
    // the empty item, then the categories in tree order, those below indented
    QStringList items;
    for (int i = 0; i < w->ComboBoxEx_Category->count(); ++i)
        items.append(w->ComboBoxEx_Category->itemText(i));
    EXPECT_EQ(items, QStringList({"", "Programs", "  Tools"}));
    w->SpeedButton_AbortClick();
    ASSERT_TRUE(WaitFreed());
    EXPECT_EQ(DatFiles(), 0);
    EXPECT_EQ(ReadTestFile(Dl() + "/Programs/taken.bin"), "mine");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveAsProposalTest,
    ::testing::Values(
        ProposalCase{"ByExtension", "/a.bin", "/Programs/a.bin", "Programs"},
        ProposalCase{"Subcategory", "/dir/my%20file.zip", "/Tools/my file.zip", "Tools"},
        ProposalCase{"NoCategory", "/notes.txt", "/notes.txt", ""},
        ProposalCase{"NoFileName", "/", "/Unknown", ""},
        ProposalCase{"FileExists", "/taken.bin", "/Programs/taken(1).bin", "Programs"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SaveAsWindowTest, TheBrowsersNameForTheFileIsProposedAndChoosesTheCategory) {
    QDir().mkpath(Dl() + "/Tools");
    Open();
    struct Case {
        const char* what;
        QString browserFileName;
        QString proposed; // below the download folder
        QString category;
    } cases[] = {
        // the address names no .zip; the browser's name does, and its category follows
        {"a path in the browser's folder", "/home/u/Downloads/tool.zip", "/Tools/tool.zip", "Tools"},
        {"a name that climbs out", "../../tool.zip", "/Tools/tool.zip", "Tools"},
        {"a refused name leaves the address's", "..", "/Programs/a.bin", "Programs"},
        {"no name", "", "/Programs/a.bin", "Programs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm_DownloadFileInfo* w = HandOver(nginx.HttpUrl("/a.bin"), c.browserFileName);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Edit_URL->text(), nginx.HttpUrl("/a.bin"));
        EXPECT_EQ(w->Edit_SaveAs->text(), Dl() + c.proposed);
        EXPECT_EQ(w->ComboBoxEx_Category->currentData().toString(), c.category);
        w->SpeedButton_AbortClick();
        ASSERT_TRUE(WaitFreed());
    }
    // Started as proposed, the file and its record take the browser's name.
    TForm_DownloadFileInfo* w = HandOver(nginx.HttpUrl("/a.bin"), "C:\\Users\\u\\tool.zip");
    ASSERT_NE(w, nullptr);
    w->SpeedButton_StartClick();
    ASSERT_TRUE(WaitStatus("tool.zip", "Done"));
    EXPECT_EQ(Record("tool.zip")->LocalFileName, Dl() + "/Tools/tool.zip");
    EXPECT_EQ(Record("tool.zip")->Category->Name, "Tools");
    EXPECT_EQ(ReadTestFile(Dl() + "/Tools/tool.zip"), fileA);
}

struct CheckCase {
    const char* what;
    const char* typed; // "~" is the download folder, "@" the path another download uses
    bool answer;
    QStringList messages; // "~" and "@" as above
    bool accepted;
};

const QString kExists = "The file \"~/old.bin\" already exists. Do you want to overwrite it?";
const QString kInUseExists = "The file \"@\" already exists. Do you want to overwrite it?";
const QString kInUse =
    "This file name is in use by another downloading process. Please choose another file name.";
const QString kInvalid = "Please enter a valid filepath.";
const QString kCreate = "The directory \"~/new/deeper\" doesn't exist. Do you want to create it?";

class SaveAsCheckTest : public SaveAsWindowTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SaveAsCheckTest, AsksAndRefusesInOrder) {
    const CheckCase& c = GetParam();
    WriteTestFile(Dl() + "/old.bin", "keep me");
    WriteBool("Options", "ShowSaveDialog", false);
    Open();
    // another download of the list holds a path that exists on disk
    form->AddUrlText(nginx.HttpUrl("/slow/c.bin"));
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    const QString inUse = Record("c.bin")->LocalFileName;
    WriteTestFile(inUse, "partly");
    WriteBool("Options", "ShowSaveDialog", true);
    TForm_DownloadFileInfo* w = HandOver(nginx.HttpUrl("/a.bin"));
    ASSERT_NE(w, nullptr);
    const auto expand = [&](QString s) {
        return s.replace("~", Dl()).replace("@", inUse).replace("$", QString(300, 'n'));
    };
    w->Edit_SaveAs->setText(expand(c.typed));
    answer = c.answer;
    messages.clear();
    w->SpeedButton_StartClick();
    QStringList expected;
    for (const QString& m : c.messages)
        expected.append(expand(m));
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(w->Handled, c.accepted);
    EXPECT_EQ(w->isVisible(), !c.accepted);
    // nothing of the other download or of an unconfirmed file is touched
    EXPECT_EQ(ReadTestFile(inUse), "partly");
    if (!c.accepted) {
        EXPECT_EQ(w->Edit_SaveAs->text(), expand(c.typed).trimmed());
        EXPECT_EQ(ReadTestFile(Dl() + "/old.bin"), "keep me");
        // a folder is made only when the user said so
        if (!c.messages.contains(kCreate) || !c.answer) {
            EXPECT_FALSE(QFileInfo::exists(Dl() + "/new"));
        }
        w->SpeedButton_AbortClick();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveAsCheckTest,
    ::testing::Values(
        CheckCase{"ExistingFileKept", "~/old.bin", false, {kExists}, false},
        CheckCase{"InUseAfterTheOverwriteQuestion", "@", true, {kInUseExists, kInUse}, false},
        CheckCase{"InUseKeptFile", "@", false, {kInUseExists}, false},
        CheckCase{"NoFolder", "a.bin", true, {kInvalid}, false},
        CheckCase{"NoFileName", "~/", true, {kInvalid}, false},
        CheckCase{"RelativeFolder", "dir/a.bin", true, {kInvalid}, false},
        CheckCase{"NameTheFileSystemRefuses",
                  "  ~/$.bin  ",
                  true,
                  {"The file \"~/$.bin\" couldn't be opened for writing."},
                  false},
        CheckCase{"MissingFolderNotWanted", "~/new/deeper/a.bin", false, {kCreate}, false},
        CheckCase{"MissingFolderCreated", "~/new/deeper/a.bin", true, {kCreate}, true},
        CheckCase{"RefusedNameInANewFolder",
                  "~/new/deeper/$.bin",
                  true,
                  {kCreate, "The file \"~/new/deeper/$.bin\" couldn't be opened for writing."},
                  false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SaveAsWindowTest, AConfirmedOverwriteReplacesTheFileAndTheDownloadGoesWhereChosen) {
    WriteTestFile(Dl() + "/Programs/a.bin", "old contents");
    Open();
    TForm_DownloadFileInfo* w = HandOver(nginx.HttpUrl("/a.bin"));
    ASSERT_NE(w, nullptr);
    // the size arrives while the window is open
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w->Label_Size->text() == BytesToPresentableString(fileA.size()); }, 30000))
        << w->Label_Size->text().toStdString();
    w->Edit_SaveAs->setText(Dl() + "/Programs/a.bin");
    w->Edit_Description->setText("the tools");
    w->SpeedButton_StartClick();
    EXPECT_EQ(messages,
              QStringList{"The file \"" + Dl() +
                          "/Programs/a.bin\" already exists. Do you want to overwrite it?"});
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    EXPECT_EQ(ReadTestFile(Dl() + "/Programs/a.bin"), fileA);
    EXPECT_EQ(Record("a.bin")->Description, "the tools");
}

TEST_F(SaveAsWindowTest, StartTakesTheChosenCategoryScheduleKeepsTheOneFoundByTheName) {
    Open();
    const auto choose = [](TForm_DownloadFileInfo* w, const QString& name) {
        w->ComboBoxEx_Category->setCurrentIndex(w->ComboBoxEx_Category->findData(name));
        w->ComboBoxEx_CategoryChange();
    };
    TForm_DownloadFileInfo* a = HandOver(nginx.HttpUrl("/a.bin"));
    TForm_DownloadFileInfo* b = HandOver(nginx.HttpUrl("/b.bin"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // another category moves the path into its folder and keeps the name; none moves nothing
    choose(a, "Tools");
    EXPECT_EQ(a->Edit_SaveAs->text(), Dl() + "/Tools/a.bin");
    choose(a, "");
    EXPECT_EQ(a->Edit_SaveAs->text(), Dl() + "/Tools/a.bin");
    choose(a, "Tools");
    a->SpeedButton_StartClick();
    choose(b, "Tools");
    b->Edit_Description->setText("later");
    b->SpeedButton_ScheduleClick();

    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    EXPECT_EQ(ReadTestFile(Dl() + "/Tools/a.bin"), fileA);
    ASSERT_NE(Record("a.bin")->Category, nullptr);
    EXPECT_EQ(Record("a.bin")->Category->Name, "Tools");

    TLocalDownloadinfo* scheduled = Record("b.bin");
    ASSERT_NE(scheduled, nullptr);
    EXPECT_EQ(scheduled->LocalFileName, Dl() + "/Tools/b.bin");
    EXPECT_EQ(scheduled->Status, "Scheduled");
    EXPECT_EQ(scheduled->ImageIndex, ImageIndex::Scheduled);
    EXPECT_EQ(scheduled->Description, "later");
    ASSERT_NE(scheduled->Category, nullptr);
    EXPECT_EQ(scheduled->Category->Name, "Programs");
    EXPECT_GE(System().List().AssociatedRow(scheduled), 0);
    EXPECT_EQ(System().AssociatedDownloader(scheduled), nullptr);
    const TIniFile ini(scheduled->DatFileName());
    EXPECT_EQ(ini.ReadString("Options", "Status", ""), "Scheduled");
    EXPECT_EQ(ini.ReadString("Options", "Category", ""), "Programs");
    // its downloader and window go
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::none_of(
            System().DownloadFormsList.begin(), System().DownloadFormsList.end(),
            [&](const auto& h) { return h->Downloader->DownloadInfo == scheduled; });
    }));
}

TEST_F(SaveAsWindowTest, IgnoredLinksAreStoredAndNeverAddedAgain) {
    Open();
    const QString a = nginx.HttpUrl("/a.bin");
    const QString b =
        "http://user:secret@127.0.0.1:" + QString::number(nginx.HttpPort()) + "/b.bin";
    for (const QString& url : {a, b}) {
        TForm_DownloadFileInfo* w = HandOver(url);
        ASSERT_NE(w, nullptr);
        w->SpeedButton_IgnoreClick();
        EXPECT_FALSE(w->isVisible());
    }
    EXPECT_EQ(ReadInteger("IgnoreLinks", "count", 0), 2);
    EXPECT_EQ(ReadString("IgnoreLinks", "1", ""), a);
    EXPECT_EQ(ReadString("IgnoreLinks", "2", ""), UrlWithoutPassword(b));
    ASSERT_TRUE(WaitFreed());
    EXPECT_EQ(DatFiles(), 0);
    EXPECT_EQ(System().Downloads.Count(), 0);

    // handed over, typed or dropped again: nothing is added, nothing asks
    messages.clear();
    form->CheckInstances(a);
    form->AddUrlText(a);
    form->DropUrl(a);
    form->CheckInstances(b);
    EXPECT_TRUE(form->DownloadUi().OpenSaveAsWindows().isEmpty());
    EXPECT_TRUE(System().DownloadFormsList.empty());
    EXPECT_EQ(System().Downloads.Count(), 0);
    EXPECT_EQ(DatFiles(), 0);
    EXPECT_TRUE(messages.isEmpty());
    // another link still comes
    EXPECT_NE(HandOver(nginx.HttpUrl("/slow/c.bin")), nullptr);
}

TEST_F(SaveAsWindowTest, IgnoringTheLinkTheProgramWasStartedForEndsTheProgram) {
    const QString url = nginx.HttpUrl("/a.bin");
    Open({url});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->DownloadUi().OpenSaveAsWindows().isEmpty(); }));
    TForm_DownloadFileInfo* w = form->DownloadUi().OpenSaveAsWindows().first();
    int ended = 0;
    w->OnEndProgram = [&] { ++ended; };
    w->SpeedButton_IgnoreClick();
    EXPECT_EQ(ended, 1);
    // another link ignored does not end it
    TForm_DownloadFileInfo* other = HandOver(nginx.HttpUrl("/b.bin"));
    ASSERT_NE(other, nullptr);
    other->OnEndProgram = [&] { ++ended; };
    other->SpeedButton_IgnoreClick();
    EXPECT_EQ(ended, 1);
}

enum class TEnd { Enter, Escape, TitleBar };

class SaveAsKeysTest : public SaveAsWindowTest, public ::testing::WithParamInterface<TEnd> {};

TEST_P(SaveAsKeysTest, EnterStartsEscAndTheTitleBarAbort) {
    Open();
    TForm_DownloadFileInfo* w = HandOver(nginx.HttpUrl("/a.bin"));
    ASSERT_NE(w, nullptr);
    switch (GetParam()) {
    case TEnd::Enter:
        QTest::keyClick(w->Edit_SaveAs, Qt::Key_Return);
        break;
    case TEnd::Escape:
        QTest::keyClick(w->Edit_Description, Qt::Key_Escape);
        break;
    case TEnd::TitleBar:
        w->close();
        break;
    }
    EXPECT_FALSE(w->isVisible());
    if (GetParam() == TEnd::Enter) {
        ASSERT_TRUE(WaitStatus("a.bin", "Done"));
        EXPECT_EQ(ReadTestFile(Dl() + "/Programs/a.bin"), fileA);
    } else {
        ASSERT_TRUE(WaitFreed());
        EXPECT_EQ(System().Downloads.Count(), 0);
        EXPECT_EQ(DatFiles(), 0);
        EXPECT_FALSE(QFileInfo::exists(Dl() + "/Programs/a.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, SaveAsKeysTest,
                         ::testing::Values(TEnd::Enter, TEnd::Escape, TEnd::TitleBar));

TEST_F(SaveAsWindowTest, WindowsOpenedTogetherAreCascadedOnTheScreen) {
    Open();
    QList<TForm_DownloadFileInfo*> windows;
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("/file-%1.zip").arg(i);
        nginx.AddFile(name.mid(1), "x");
        windows.append(HandOver(nginx.HttpUrl(name)));
        ASSERT_NE(windows.last(), nullptr);
    }
    const QRect area = form->screen()->availableGeometry();
    QSet<QPair<int, int>> places;
    for (const TForm_DownloadFileInfo* w : windows) {
        EXPECT_TRUE(area.contains(w->frameGeometry())) << w->x() << "," << w->y();
        places.insert({w->x(), w->y()});
    }
    EXPECT_EQ(places.size(), windows.size()) << "two windows lie exactly on top of each other";
    // each window its own: none has a parent
    for (const TForm_DownloadFileInfo* w : windows)
        EXPECT_EQ(w->parentWidget(), nullptr);
}

TEST_F(SaveAsWindowTest, ANewCategoryMadeInTheWindowIsChosenAndShownInTheTree) {
    Open();
    TForm_DownloadFileInfo* w = HandOver(nginx.HttpUrl("/a.bin"));
    ASSERT_NE(w, nullptr);
    w->ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TForm_AddCategory&>(dialog);
        d.Edit_CategoryName->setText("Firmware");
        d.Edit_CategoryExtensions->setText("img");
        d.Edit_DefaultDirectory->setText("Firmware");
        d.Button_OKClick();
        return d.result();
    };
    w->Button_NewCategoryClick();
    // made below the category chosen in the window
    EXPECT_EQ(w->ComboBoxEx_Category->currentData().toString(), "Firmware");
    EXPECT_EQ(w->ComboBoxEx_Category->currentText(), "  Firmware");
    EXPECT_EQ(w->Edit_SaveAs->text(), Dl() + "/Firmware/a.bin");
    ASSERT_NE(Categories().GetByName("Firmware"), nullptr);
    EXPECT_TRUE(ReadTestFile(TCategoryList::FileName()).contains("\n\tFirmware\timg\t"));
    bool inTree = false;
    for (int i = 0; i < form->TreeView_Categories->NodeCount(); ++i)
        inTree |= form->TreeView_Categories->ItemAt(i)->text(0) == "Firmware";
    EXPECT_TRUE(inTree);
    w->SpeedButton_StartClick();
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    EXPECT_EQ(Record("a.bin")->Category, Categories().GetByName("Firmware"));
}

} // namespace

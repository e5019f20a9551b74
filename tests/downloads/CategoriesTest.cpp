#include "downloads/Unit_Categories.h"
#include "foundation/Unit_Registry.h"
#include "support/TempHome.h"

namespace {

class CategoriesTest : public TempHomeTest {
protected:
    void WriteCatDat(const QByteArray& text) { WriteTestFile(TCategoryList::FileName(), text); }
    static QStringList Texts(const TCategoryNode& node) {
        QStringList out;
        for (const TCategoryNode* n : node.PreOrder())
            out.append(QString(node.DepthBelow(n) - 1, '-') + n->Text);
        return out;
    }
};

TEST_F(CategoriesTest, LoadsFieldsAsWrittenAndFillsMissingOnesFromTheOptions) {
    WriteBool("Options", "ShowCompletedDialog", false);
    WriteCatDat("Video\tavi mpg\tYes\t/data/Video\r\n"
                "Music\tmp3  wav\tNo\t/data/Music/\tYes\r\n"
                "\tLive\tMP3\tyes\t\tNo\r\n"
                "Odd\t zip\r\n");
    TCategoryList list;
    ASSERT_EQ(list.Count(), 4);
    const TCategory* video = list.Get(0);
    EXPECT_EQ(video->Name, "Video");
    EXPECT_EQ(video->Extensions, (QStringList{"avi", "mpg"}));
    EXPECT_TRUE(video->AutoSave);
    EXPECT_FALSE(video->ShowCompleteDialog); // from ShowCompletedDialog
    EXPECT_EQ(video->SaveFolder, "/data/Video/");
    const TCategory* music = list.Get(1);
    EXPECT_EQ(music->Extensions, (QStringList{"mp3", "wav"}));
    EXPECT_TRUE(music->ShowCompleteDialog);
    EXPECT_FALSE(list.Get(2)->AutoSave); // only exactly "Yes"
    EXPECT_EQ(list.Get(2)->SaveFolder, "");
    EXPECT_EQ(list.Get(3)->Extensions, (QStringList{"", "zip"}));
    EXPECT_EQ(list.Get(4), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
}

TEST_F(CategoriesTest, FileNamesFindTheFirstMatchingCategory) {
    WriteCatDat("Programs\texe zip\tNo\t\tYes\r\nArchives\tzip gz\tNo\t\tYes\r\n"
                "Plain\t\tNo\t\tYes\r\nOdd\t zip\tNo\t\tYes\r\n");
    TCategoryList list;
    const struct {
        const char* file;
        const char* category;
    } cases[] = {{"setup.EXE", "Programs"}, {"a.zip", "Programs"}, {"archive.tar.gz", "Archives"},
                 {"README", "Odd"},        {"x.doc", ""},         {"name.zip ", "Programs"}};
    for (const auto& c : cases) {
        const TCategory* found = list.GetByFileName(c.file);
        EXPECT_EQ(found ? found->Name : QString(), c.category) << c.file;
    }
    EXPECT_EQ(list.GetByName("ARCHIVES"), list.Get(1));
}

TEST_F(CategoriesTest, TreeIsSortedAndSavedInPreOrderWithDepth) {
    const QByteArray file = "Zeta\tz\tNo\t\tYes\r\n"
                            "\tsub b\tb\tNo\t\tYes\r\n"
                            "\t\tdeep\td\tYes\t/x/\tNo\r\n"
                            "\tSub A\ta\tNo\t\tYes\r\n"
                            "alpha\t\tNo\t\tYes\r\n";
    WriteCatDat(file);
    TCategoryList list;
    EXPECT_EQ(Texts(list.CategoriesNode()),
              (QStringList{"alpha", "Zeta", "-Sub A", "-sub b", "--deep"}));
    EXPECT_TRUE(list.CategoriesNode().Child(0)->Expanded);
    ASSERT_TRUE(list.SaveToFile());
    EXPECT_EQ(ReadTestFile(TCategoryList::FileName()),
              "alpha\t\tNo\t\tYes\r\n"
              "Zeta\tz\tNo\t\tYes\r\n"
              "\tSub A\ta\tNo\t\tYes\r\n"
              "\tsub b\tb\tNo\t\tYes\r\n"
              "\t\tdeep\td\tYes\t/x/\tNo\r\n");
    EXPECT_EQ(list.GetSubCategories(list.GetByName("zeta")).size(), 3);
    EXPECT_EQ(list.FindNode(list.GetByName("SUB A"))->Text, "Sub A");

    // moving a node keeps it sorted at its new place and is saved at its new depth
    TCategoryNode* deep = list.FindNode(list.GetByName("deep"));
    TCategoryList::MoveNodeSorted(list.CategoriesNode(), *deep);
    // a node never moves below itself
    TCategoryNode* zeta = list.FindNode(list.GetByName("Zeta"));
    TCategoryList::MoveNodeSorted(*zeta->Child(0), *zeta);
    EXPECT_EQ(Texts(list.CategoriesNode()),
              (QStringList{"alpha", "deep", "Zeta", "-Sub A", "-sub b"}));
}

TEST_F(CategoriesTest, LinesIndentedTooDeepKeepTheirCategoryOnSave) {
    WriteCatDat("\t\tFirst\tf\tNo\t\tYes\r\n"
                "Music\tmp3\tNo\t\tYes\r\n"
                "\t\t\tLive\tlive\tNo\t\tYes\r\n"
                "\tRock\trock\tNo\t\tYes\r\n");
    TCategoryList list;
    EXPECT_EQ(Texts(list.CategoriesNode()), (QStringList{"First", "Music", "-Live", "-Rock"}));
    ASSERT_TRUE(list.SaveToFile());
    EXPECT_EQ(ReadTestFile(TCategoryList::FileName()), "First\tf\tNo\t\tYes\r\n"
                                                      "Music\tmp3\tNo\t\tYes\r\n"
                                                      "\tLive\tlive\tNo\t\tYes\r\n"
                                                      "\tRock\trock\tNo\t\tYes\r\n");
}

TEST_F(CategoriesTest, AddAndRemoveKeepTheFileInStep) {
    WriteCatDat("Music\tmp3\tNo\t\tYes\r\n\tLive\tlive\tNo\t\tYes\r\n");
    {
        TCategoryList list;
        auto video = std::make_unique<TCategory>();
        video->SetName("Video");
        video->SetExtensions("avi");
        list.AddCategory(std::move(video), true);
        auto removed = list.RemoveCategory(list.GetByName("Music"));
        ASSERT_EQ(removed.size(), 2u);
        EXPECT_EQ(removed[0]->Name, "Music");
        EXPECT_EQ(removed[1]->Name, "Live");
        // the subcategory is gone from the list too, so no new download is given it
        EXPECT_EQ(list.GetByFileName("x.live"), nullptr);
        EXPECT_EQ(list.Count(), 1);
    }
    EXPECT_EQ(ReadTestFile(TCategoryList::FileName()), "Video\tavi\tNo\t\tYes\r\n");
}

TEST_F(CategoriesTest, ASubcategoryWithoutItsParentIsKeptAtTheTop) {
    WriteCatDat("\tOrphan\tiso\tNo\t\tYes\r\nTop\tzip\tNo\t\tYes\r\n");
    {
        TCategoryList list;
        ASSERT_NE(list.GetByFileName("a.iso"), nullptr);
        EXPECT_EQ(list.GetByFileName("a.iso")->Name, "Orphan");
        EXPECT_EQ(Texts(list.CategoriesNode()), (QStringList{"Orphan", "Top"}));
        ASSERT_TRUE(list.SaveToFile());
    }
    // written back as a category of its own, which the next start reads the same
    EXPECT_EQ(ReadTestFile(TCategoryList::FileName()),
              "Orphan\tiso\tNo\t\tYes\r\nTop\tzip\tNo\t\tYes\r\n");
}

TEST_F(CategoriesTest, ANodeWithoutCategoryStopsTheSave) {
    const QByteArray file = "Music\tmp3\tNo\t\tYes\r\n";
    WriteCatDat(file);
    TCategoryList list;
    TCategoryList::AddTreeNodeSorted(list.CategoriesNode(), "Ghost");
    EXPECT_FALSE(list.SaveToFile());
    EXPECT_EQ(ReadTestFile(TCategoryList::FileName()), file);
}

TEST_F(CategoriesTest, MissingOrOddFilesGiveWhatTheyCan) {
    {
        TCategoryList list;
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.CategoriesNode().ChildCount(), 0);
    }
    WriteCatDat(QByteArray("\x00\x01\xff", 3) + "\r\n\r\n\t\r\nNoFields\r\n");
    TCategoryList list;
    EXPECT_NE(list.GetByName("NoFields"), nullptr);
}

TEST(CategoryTest, WritesItsLine) {
    TempHome home;
    TCategory c;
    c.SetName("Music");
    c.SetExtensions("mp3 wav");
    c.SetSaveFolder("/home/me/Music");
    c.ShowCompleteDialog = true;
    EXPECT_EQ(c.toString(), "Music\tmp3 wav\tNo\t/home/me/Music/\tYes");
    c.SetExtensions("");
    EXPECT_EQ(c.toString(), "Music\t\tNo\t/home/me/Music/\tYes");
}

} // namespace

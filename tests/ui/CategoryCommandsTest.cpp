// Deleting a category while downloads refer to it.
#include "MainWindowFixture.h"

#include "downloads/Unit_Category.h"
#include "platform/IniFile.h"
#include "ui/Unit_DownloadFileInfo.h"

namespace {

TEST_F(MainWindowTest, ADeletedCategoryAndItsSubcategoriesLeaveEveryRecordAndTheProgram) {
    WriteBool("Options", "ShowSaveDialog", true);
    Open();
    // A new download of the category waits on its save-as window.
    form->CheckInstances(nginx.HttpUrl("/a.bin"));
    TForm_DownloadFileInfo* prompt = nullptr;
    for (const auto& holder : System().DownloadFormsList)
        if (auto* w = dynamic_cast<TDownloadFileInfoWindow*>(holder->DownloadFileInfo.get()))
            prompt = w->Form();
    ASSERT_NE(prompt, nullptr);
    TLocalDownloadinfo* record = System().DownloadFormsList.front()->Downloader->DownloadInfo;
    ASSERT_NE(record->Category, nullptr);
    ASSERT_EQ(record->Category->Name, "Programs");

    TCategoryTreeView* tree = form->TreeView_Categories;
    tree->setCurrentItem(tree->CategoriesNode()->child(0));
    ASSERT_EQ(tree->currentItem()->text(0), "Programs");
    messages.clear();
    form->DeleteCategory1Click();
    EXPECT_EQ(messages, QStringList{"Are you sure that you want to delete the category: Programs "
                                    "and it's sub-categories?"});

    // Starting from the window now saves the record without the category that went.
    prompt->SpeedButton_StartClick();
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    EXPECT_EQ(record->Category, nullptr);
    EXPECT_EQ(TIniFile(record->TempFileName + ".dat").ReadString("Options", "Category", "x"), "");

    // The subcategory went too: not in the list, the tree or the file, given to no download.
    EXPECT_EQ(Categories().Count(), 0);
    EXPECT_EQ(Categories().GetByFileName("x.zip"), nullptr);
    EXPECT_EQ(tree->CategoriesNode()->childCount(), 0);
    EXPECT_EQ(ReadTestFile(TCategoryList::FileName()), "");
}

} // namespace

// The rules behind the category, save-as and add-URL dialogs that need no window.
#include "downloads/CategoryChecks.h"
#include "downloads/IgnoredLinks.h"
#include "downloads/UrlHistory.h"
#include "foundation/AddressText.h"
#include "foundation/Unit_Registry.h"
#include "support/TempHome.h"

namespace {

struct MergeCase {
    const char* list;
    const char* words;
    const char* merged;
};

class MergeExtensionsTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeExtensionsTest, AddsOnlyWordsTheListDoesNotHold) {
    const MergeCase& c = GetParam();
    EXPECT_EQ(MergeExtensions(c.list, c.words), QString(c.merged));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeExtensionsTest,
    ::testing::Values(MergeCase{"exe zip", "mp3 OGG", "exe zip mp3 ogg"},
                      // a word held anywhere in the text counts as there
                      MergeCase{"exe zip mp3", "mp", "exe zip mp3"},
                      MergeCase{"exe zip mp3 ogg", "  mp3   ogg  flac ", "exe zip mp3 ogg flac"},
                      MergeCase{"EXE Zip", "", "exe zip"},
                      // a word already there in other letters is not added twice
                      MergeCase{"exe zip OGG", "ogg", "exe zip ogg"}, MergeCase{"", "iso", "iso"}));

struct FolderCase {
    const char* typed;
    const char* folder;
};

class CategoryFolderPathTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(CategoryFolderPathTest, ARelativeFolderLiesBelowTheDefaultFolder) {
    EXPECT_EQ(CategoryFolderPath(GetParam().typed, "/home/me/Downloads"),
              QString(GetParam().folder));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryFolderPathTest,
    ::testing::Values(FolderCase{"Music", "/home/me/Downloads/Music"},
                      FolderCase{"Music/Live/", "/home/me/Downloads/Music/Live"},
                      FolderCase{"/srv/video/", "/srv/video"}, FolderCase{" /srv/a b ", "/srv/a b"},
                      FolderCase{"../escape", "/home/me/escape"}));

struct AddressCase {
    const char* text;
    bool address;
};

class AddressTextTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTextTest, TellsTypedAddressesFromOtherText) {
    EXPECT_EQ(IsAddressText(GetParam().text), GetParam().address) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressTextTest,
    ::testing::Values(AddressCase{"http://hello world", false},
                      AddressCase{"http://hello\tworld", false},
                      AddressCase{"http://two words/a.zip", false},
                      AddressCase{"http://host", true}, AddressCase{"http://www.host/a.zip", true},
                      AddressCase{"http://www.host/a file.zip", false},
                      AddressCase{"ftp://me:secret@ftp.example.org:2121/pub/a.iso", true},
                      AddressCase{"http://[::1]:8080/a.bin", true},
                      AddressCase{"http://host:abc/a.bin", false}, AddressCase{"http://", false},
                      AddressCase{"http://bücher.example/a.zip", true},
                      AddressCase{"http://a\"b/c", false}));

class IgnoredLinksTest : public TempHomeTest {};

TEST_F(IgnoredLinksTest, LinksAreNumberedInTheOrderTheyCameAndKeptWithoutPasswords) {
    EXPECT_FALSE(IsIgnoredLink("http://host/a.zip"));
    EXPECT_EQ(IgnoreLink("http://host/a.zip"), 1);
    EXPECT_EQ(IgnoreLink("ftp://me:secret@host/b.zip"), 2);
    EXPECT_EQ(ReadInteger("IgnoreLinks", "count", 0), 2);
    EXPECT_EQ(ReadString("IgnoreLinks", "1", ""), "http://host/a.zip");
    EXPECT_EQ(ReadString("IgnoreLinks", "2", ""), "ftp://me@host/b.zip");
    EXPECT_TRUE(IsIgnoredLink(" http://host/a.zip "));
    EXPECT_TRUE(IsIgnoredLink("ftp://me:other@host/b.zip"));
    EXPECT_FALSE(IsIgnoredLink("http://host/a.zip?x"));
    EXPECT_FALSE(IsIgnoredLink("http://host/"));
    EXPECT_FALSE(IsIgnoredLink(""));
}

class UrlHistoryTest : public TempHomeTest {};

TEST_F(UrlHistoryTest, KeepsTheLastNineDistinctAddressesOldestFirst) {
    EXPECT_TRUE(LoadUrlHistory().isEmpty());
    AddToUrlHistory("  http://host/1.zip  ");
    EXPECT_EQ(ReadTestFile(UrlHistoryFileName()), "http://host/1.zip\r\n");
    for (int i = 2; i <= 9; ++i)
        AddToUrlHistory(QString("http://host/%1.zip").arg(i));
    // known already (in other letters): it stays where it is
    AddToUrlHistory("HTTP://HOST/3.ZIP");
    AddToUrlHistory("");
    EXPECT_EQ(LoadUrlHistory().size(), 9);
    EXPECT_EQ(LoadUrlHistory().first(), "http://host/1.zip");
    AddToUrlHistory("http://host/10.zip");
    AddToUrlHistory("http://host/11.zip");
    QStringList expected;
    for (int i = 3; i <= 11; ++i)
        expected.append(QString("http://host/%1.zip").arg(i));
    EXPECT_EQ(LoadUrlHistory(), expected);
}

} // namespace

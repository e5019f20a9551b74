// The download complete window's archive buttons, with a fake in place of the window.
#include "archive/CompleteActions.h"
#include "archive/ArchiveTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Keeps the calls in the order they came, so a test can check the sequence and not just the final
// state. Nothing clears the lists between clicks; a test that clicks twice clears them itself.
class TFakeArchiveUi : public TArchiveUi {
public:
    void SetBusy(bool busy) override { busyCalls.append(busy); }
    void ShowPlainMessage(const QString& text) override { messages.append(text); }
    // An empty chosen, the initial state, plays the user cancelling the picker.
    QString ChooseFolder(const QString& start) override {
        pickerStart = start;
        return chosen;
    }
    QList<bool> busyCalls;
    QStringList messages;
    QString pickerStart;
    QString chosen;
};

struct TButtonsCase {
    const char* file;
    QList<TBuiltEntry> entries; // empty: the file is not an archive
    TCompleteButtons buttons;
};

// Name and content must both say zip: fake.zip has only the name, archive.zip.part only the
// content, and neither gets a button. The installer is looked for at the top level in any letter
// case, so SETUP.EXE counts, while tools/setup.exe in sub.zip leaves unZip and the second row on
// but the install button off.
TEST_F(ArchiveTest, ArchiveButtonsFollowNameAndContent) {
    const QList<TButtonsCase> cases = {
        {"setup.exe", {}, {false, false, false}},
        {"tools.zip", {{"readme.txt", "r"}, {"SETUP.EXE", "s"}}, {true, true, true}},
        {"TOOLS2.ZIP", {{"install.exe", "s"}}, {true, true, true}},
        {"sub.zip", {{"tools/setup.exe", "s"}}, {true, false, true}},
        {"fake.zip", {}, {false, false, false}},
        {"archive.zip.part", {{"setup.exe", "s"}}, {false, false, false}},
    };
    for (const TButtonsCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = home.Path() + "/" + c.file;
        if (c.entries.isEmpty())
            WriteTestFile(path, "MZ not an archive");
        else
            WriteZip(c.file, c.entries);
        const TCompleteButtons buttons = CompleteButtonsFor(path);
        EXPECT_EQ(buttons.unZip, c.buttons.unZip);
        EXPECT_EQ(buttons.unZipAndInstall, c.buttons.unZipAndInstall);
        EXPECT_EQ(buttons.secondRow, c.buttons.secondRow);
    }
}

// One good entry stands among three that must be left out for different reasons: a name, a size
// and a checksum. The click still succeeds, since skipped entries are reported and do not fail the
// whole extraction.
TEST_F(ArchiveTest, UnZipExtractsIntoTheChosenFolderAndOpensIt) {
    TBuiltEntry bomb{"bomb.bin", "x", 0, true};
    bomb.claimedSize = 0x7fffffff;
    TBuiltEntry damaged{"damaged.txt", "d"};
    damaged.wrongCrc = true;
    const QString zip =
        WriteZip("tools.zip", {{"a.txt", "a"}, {"../evil.txt", "e"}, bomb, damaged});
    TFakeArchiveUi ui;
    // Cancelled picker: nothing happens and the window stays.
    EXPECT_FALSE(UnZipClick(zip, ui));
    // The picker starts in the archive's own folder, passed with its trailing slash.
    EXPECT_EQ(ui.pickerStart, home.Path() + "/");
    EXPECT_TRUE(ui.busyCalls.isEmpty());

    ui.chosen = Target();
    EXPECT_TRUE(UnZipClick(zip, ui));
    EXPECT_EQ(ReadTestFile(Target() + "/a.txt"), "a");
    // Exactly one pair: the cancelled click before must not have added to it, and the busy state
    // must end once extraction is over.
    EXPECT_EQ(ui.busyCalls, (QList<bool>{true, false}));
    EXPECT_EQ(opened, QStringList{Target()});
    EXPECT_TRUE(started.isEmpty());
    // Every entry left out is told, by name and why.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("../evil.txt (its name leads outside the folder)"));
    EXPECT_TRUE(ui.messages[0].contains("bomb.bin"));
    EXPECT_TRUE(ui.messages[0].contains("damaged.txt (its data is damaged)"));
    // The bracket matters: it opens the reason that follows a skipped name, so this checks that
    // the extracted entry is not listed among the failures.
    EXPECT_FALSE(ui.messages[0].contains("a.txt ("));
}

// An installer below the top level and a file that is no archive at all end in the same message,
// and in both cases the click returns false.
TEST_F(ArchiveTest, UnZipAndInstallWithoutInstallerSaysSoAndStays) {
    TFakeArchiveUi ui;
    EXPECT_FALSE(UnZipAndInstallClick(WriteZip("sub.zip", {{"tools/setup.exe", "s"}}), ui));
    EXPECT_EQ(ui.messages, QStringList{"Setup.exe or Install.exe not found"});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(started.isEmpty());

    ui.messages.clear();
    WriteTestFile(home.Path() + "/fake.zip", "not a zip");
    EXPECT_FALSE(UnZipAndInstallClick(home.Path() + "/fake.zip", ui));
    EXPECT_EQ(ui.messages, QStringList{"Setup.exe or Install.exe not found"});
}

// The installer goes through the open handler, so it shows up in opened. The test does not know
// the folder it was unpacked to, so it checks the end of the path and reads the file back to prove
// that it was extracted before it was opened.
TEST_F(ArchiveTest, UnZipAndInstallStartsTheInstallerFromThePrivateFolder) {
    TFakeArchiveUi ui;
    EXPECT_TRUE(UnZipAndInstallClick(WriteZip("tools.zip", {{"Setup.exe", "s"}}), ui));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith("/Setup.exe"));
    EXPECT_EQ(ReadTestFile(opened[0]), "s");
    EXPECT_EQ(ui.busyCalls, (QList<bool>{true, false}));
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(ArchiveTest, OpenRunAndOpenFolderHandTheFileOrItsFolderOn) {
    const QString file = home.Path() + "/report.pdf";
    WriteTestFile(file, "%PDF");
    EXPECT_TRUE(OpenRunClick(file));
    EXPECT_TRUE(OpenFolderClick(file));
    EXPECT_EQ(opened, (QStringList{file, home.Path() + "/"}));
}

} // namespace

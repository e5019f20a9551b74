// The list's commands on finished downloads: archives, text, files that are gone, and
// what the status bar tells after a failure.
#include "MainWindowFixture.h"

#include "archive/ZipBuilder.h"
#include "platform/ShellOpen.h"
#include "support/ScriptedHttpServer.h"
#include "ui/Unit_Viewer.h"

#include <QApplication>

#include <memory>

namespace {

// Serves ZIP archives and a text file on top of the base fixture's files, so that one set covers a
// readable archive, one with an installer, one with bad entries and one that is no archive at all.
class ListCommandsTest : public MainWindowTest {
protected:
    void SetUp() override {
        nginx.AddFile("docs.zip", BuildZip({{"docs/readme.txt", "read me"}}));
        nginx.AddFile("tools.zip", BuildZip({{"readme.txt", "r"}, {"SETUP.EXE", "MZ"}}));
        // Three fates in one archive: good.txt can be written, ../evil.txt climbs out of the
        // target folder, and the last flag of bad.txt makes its data fail the check on extraction.
        nginx.AddFile("mixed.zip", BuildZip({{"good.txt", "good"},
                                             {"../evil.txt", "evil"},
                                             {"bad.txt", "bad", 0, false, 0, true}}));
        // Named like an archive but without ZIP data, so Extract is offered for it and the failure
        // shows only when the extraction is tried.
        nginx.AddFile("fake.zip", "this is no archive");
        nginx.AddFile("notes.txt", "first line\nsecond line\n");
        MainWindowTest::SetUp();
    }
    // Downloads the files and waits until every one is done.
    void Finish(const QStringList& names) {
        // The addresses are all added before the first wait, so the downloads can overlap. A
        // failing ASSERT below leaves this helper only; the calling test goes on.
        for (const QString& name : names) form->AddUrlText(nginx.HttpUrl("/" + name));
        for (const QString& name : names) ASSERT_TRUE(WaitStatus(name, "Done")) << name.toStdString();
    }
};

TEST_F(ListCommandsTest, ExtractTellsWhatWasExtractedAndWhatWasLeftOut) {
    Open();
    Finish({"docs.zip", "mixed.zip", "fake.zip"});
    const QString target = home.Path() + "/out";
    // Answers the folder question without a dialog and ignores the proposed start folder, so the
    // three archives go to the same target.
    form->ChooseExtractFolder = [&](const QString&) { return target; };
    struct Case {
        QString name;
        QStringList lines; // the message's lines, in order
    };
    const QString fake = home.DownloadDir() + "/fake.zip";
    // mixed.zip gives five lines: the success line for good.txt, an empty one, the heading, then
    // one line for each refused entry in archive order. fake.zip gets the failure text with both
    // paths instead.
    const Case cases[] = {
        {"docs.zip", {"File(s) extracted to: " + target}},
        {"mixed.zip",
         {"File(s) extracted to: " + target, "", "These files of the archive were not extracted:",
          "../evil.txt (its name leads outside the folder)", "bad.txt (its data is damaged)"}},
        {"fake.zip",
         {"Nothing was extracted from " + fake,
          "It is not a readable ZIP archive, or the folder cannot be made: " + target}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Select({Record(c.name)});
        EXPECT_TRUE(form->Actions().Extract1->isEnabled());
        // The fixture's handler appends to messages, so without this the second archive would find
        // two entries and fail the size check.
        messages.clear();
        form->Extract1Click();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].split('\n'), c.lines);
    }
    // Damaged or refused entries do not stop the good one beside them from being written.
    EXPECT_EQ(ReadTestFile(target + "/good.txt"), "good");
    // From home/out the name ../evil.txt leads to home/evil.txt, so that is the place to look for
    // an escaped entry.
    EXPECT_FALSE(QFileInfo::exists(home.Path() + "/evil.txt"));
}

TEST_F(ListCommandsTest, FinishedFilesOpenExtractOrShowAsTextByTheirKind) {
    Open();
    Finish({"docs.zip", "tools.zip", "fake.zip", "notes.txt"});
    struct Case {
        QString name;
        bool extract, install, viewAsText;
    };
    // fake.zip still offers Extract but not Extract and Install, while tools.zip offers both
    // because of its SETUP.EXE. View As Text does not depend on the kind.
    const Case cases[] = {
        {"docs.zip", true, false, true},
        {"tools.zip", true, true, true},
        {"fake.zip", true, false, true},
        {"notes.txt", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Select({Record(c.name)});
        EXPECT_EQ(form->Actions().Extract1->isEnabled(), c.extract);
        EXPECT_EQ(form->Actions().ExtractInstall1->isEnabled(), c.install);
        EXPECT_EQ(form->Actions().ViewAsText1->isEnabled(), c.viewAsText);
    }

    // Enter on a finished archive extracts it; on another file it opens it.
    QStringList chosen;
    // Records the folder proposed to the user, which has to be the download folder, and answers
    // with another one that the extraction must then use.
    form->ChooseExtractFolder = [&](const QString& start) {
        chosen.append(start);
        return home.Path() + "/entered";
    };
    QStringList opened;
    // Catches the path that would go to the desktop, so no program is started by the test.
    SetOpenWithSystemHandler([&](const QString& target) { opened.append(target); });
    Select({Record("docs.zip")});
    form->ListEnter();
    EXPECT_EQ(chosen, QStringList{home.DownloadDir()});
    EXPECT_EQ(ReadTestFile(home.Path() + "/entered/docs/readme.txt"), "read me");
    Select({Record("notes.txt")});
    form->ListEnter();
    EXPECT_EQ(opened, QStringList{home.DownloadDir() + "/notes.txt"});
    // The recording handler refers to the local list opened, so it must be replaced before this
    // test returns.
    SetOpenWithSystemHandler([](const QString&) {});

    // View As Text shows the file in a window of its own, captioned with its name.
    form->Actions().ViewAsText1->trigger();
    // The viewer is not handed back by the action, so it is looked for among the application's
    // visible top-level windows. The action works on notes.txt, which is still selected.
    TForm_Viewer* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = dynamic_cast<TForm_Viewer*>(w); v && v->isVisible()) viewer = v;
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), "notes.txt");
    EXPECT_EQ(viewer->toPlainText(), "first line\nsecond line\n");
    viewer->close();
    // A closed viewer is not simply forgotten: the main window has it in its list of objects to
    // destroy.
    EXPECT_TRUE(form->ObjectsToDestroy.contains(viewer));
}

TEST_F(ListCommandsTest, OpeningAFileThatIsGoneOrHasNoProgramSaysSo) {
    Open();
    Finish({"notes.txt"});
    const QString path = home.DownloadDir() + "/notes.txt";
    // The desktop's own opener, found on a PATH where it knows no program for the file.
    const QString bin = home.Path() + "/bin";
    WriteTestFile(bin + "/xdg-open", "#!/bin/sh\nexit 3\n");
    // A freshly written script is not executable, and the search along PATH would pass over it.
    QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray path0 = qgetenv("PATH");
    // The folder goes in front, so this xdg-open is found before one installed on the machine; the
    // old PATH stays behind it for other programs.
    qputenv("PATH", QFile::encodeName(bin) + ":" + path0);
    SetOpenWithSystemHandler(nullptr);
    // put back even when a check below ends the test early
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        // A shared_ptr runs its deleter even for a null pointer, which a unique_ptr would not do.
        // It is declared after path0 and so runs while path0 still exists.
        SetOpenWithSystemHandler([](const QString&) {});
        qputenv("PATH", path0);
    });
    Select({Record("notes.txt")});
    messages.clear();
    form->ListEnter();
    // The opener is a process of its own and its exit status comes later, so the message needs a
    // wait. The missing file further down is reported within the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_EQ(messages, QStringList{"No program is set up to open this file: " + path});

    ASSERT_TRUE(QFile::remove(path));
    messages.clear();
    form->ListEnter();
    EXPECT_EQ(messages, QStringList{"The file no longer exists: " + path});

    // The row stays through a new start until the user removes it.
    form.reset();
    // Built on the same home folder, so the list comes from what the first window stored. Record
    // pointers from before the restart are no longer valid.
    Open();
    ASSERT_NE(Record("notes.txt"), nullptr);
    EXPECT_EQ(Record("notes.txt")->Status, "Done");
}

TEST_F(ListCommandsTest, TheTimeLeftGoesBackToNothingWhenTheOnlyDownloadFails) {
    // Replaces the 0 that the fixture's SetUp stored, and has to be written before the window
    // opens.
    WriteInteger("Options", "RetryTimes", 3); // a retry stays pending
    ScriptedHttpServer server;
    // The server names 2 MB, sends a third of it slowly and hangs up.
    server.Serve("/cut.bin", {ScriptedHttpServer::Response(200, "OK", {"Content-Length: 2000000"},
                                                           QByteArray(700'000, 'x')),
                              true, -1, 200'000});
    Open();
    form->AddUrlText(server.Url("/cut.bin"));
    // Proves that a time was shown at all; otherwise the last check would also pass for a panel
    // that never changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->PanelText(4) != "00:00:00"; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Record("cut.bin") && Record("cut.bin")->ImageIndex == ImageIndex::Failed; },
        20000));
    // With a retry pending the download is not over for good, yet it must no longer count towards
    // the time left.
    ASSERT_NE(Record("cut.bin")->RetryTimer, nullptr);
    QTest::qWait(500);
    EXPECT_EQ(form->PanelText(4), "00:00:00");
}

} // namespace

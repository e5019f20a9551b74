/*
 * Drives the real main window through its own click handlers and checks the list, the stored
 * options and the files on disk. Tests write their options, open the window, add addresses served
 * by the local nginx and wait for a status while the event loop runs. Commands are called
 * directly, so checks right after a call show what it does at once, and waits mark what finishes
 * later. A restart is played by DoBeforeTerminate, which stores the state, then dropping the form
 * and opening a new one on the same home folder.
 */
#include "MainWindowFixture.h"

namespace {

TEST_F(MainWindowTest, TheListModelStaysConsistentThroughDownloadsAndFilters) {
    Open();
    // Has to exist before the first download to see the rows being inserted. Fatal ends the
    // program at the first inconsistent signal or index, and as a local the tester goes before the
    // window does.
    QAbstractItemModelTester tester(&System().List(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    form->AddUrlText(nginx.HttpUrl("/b.bin"));
    form->AddUrlText(nginx.HttpUrl("/missing.zip"));
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    ASSERT_TRUE(WaitStatus("b.bin", "Done"));
    // nginx has no such file, and with RetryTimes at 0 the failure is final. It is recognised by
    // its image index, not by its status text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Record("missing.zip") && Record("missing.zip")->ImageIndex == 10; }, 30000));
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/a.bin"), fileA);
    // Every node of the tree filters the same model.
    TCategoryTreeView* tree = form->TreeView_Categories;
    // Each selection changes the filter and so removes and inserts rows under the tester's eyes;
    // what the filters show is not checked here.
    for (int i = 0; i < tree->NodeCount(); ++i)
        tree->setCurrentItem(tree->ItemAt(i));
    // All must bring back every row, the failed one included.
    tree->setCurrentItem(tree->AllNode());
    EXPECT_EQ(System().List().rowCount(), 3);
}

TEST_F(MainWindowTest, ColumnsAndSortAreStoredAndRestored) {
    Open();
    TDownloadListView* list = form->VDT_Downloads;
    QHeaderView* header = list->header();
    // Defaults: Save Path before Time Added; Time Added and Description hidden.
    QStringList shown;
    // Walks the positions on screen and maps each to its column, because the order shown can
    // differ from the column numbers.
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!header->isSectionHidden(c))
            shown.append(list->model()->headerData(c, Qt::Horizontal).toString());
    }
    EXPECT_EQ(shown, (QStringList{"File Name", "Status", "Completed", "Total", "Time Left", "kB/s",
                                  "Save Path"}));
    EXPECT_EQ(System().List().SortColumn(), 0);

    // The sort column reverses; another column starts ascending.
    list->HeaderClicked(1);
    EXPECT_EQ(System().List().SortColumn(), 1);
    EXPECT_EQ(System().List().SortOrder(), Qt::AscendingOrder);
    list->HeaderClicked(1);
    EXPECT_EQ(System().List().SortOrder(), Qt::DescendingOrder);
    list->HeaderClicked(3);
    EXPECT_EQ(System().List().SortOrder(), Qt::AscendingOrder);
    // The second click leaves column 3 descending, which differs from the starting sort on column
    // 0, so a window that restored nothing would be noticed.
    list->HeaderClicked(3);
    header->resizeSection(0, 177);
    // moveSection takes positions, not column numbers, so column 7 is first turned into its
    // present position.
    header->moveSection(header->visualIndex(7), 1);
    list->SetColumnVisible(8, true);
    list->SetColumnVisible(4, false);
    // The form is dropped without being closed by a user, so the layout has to be stored by this
    // call.
    form->DoBeforeTerminate();
    form.reset();

    Open();
    // The old list and header went with the first window; both pointers must be fetched again.
    list = form->VDT_Downloads;
    header = list->header();
    EXPECT_EQ(header->sectionSize(0), 177);
    EXPECT_EQ(header->visualIndex(7), 1);
    EXPECT_FALSE(header->isSectionHidden(8));
    EXPECT_TRUE(header->isSectionHidden(4));
    EXPECT_EQ(System().List().SortColumn(), 3);
    EXPECT_EQ(System().List().SortOrder(), Qt::DescendingOrder);
    // The arrow in the header is separate from the model's sort order and has to be restored as
    // well.
    EXPECT_EQ(header->sortIndicatorSection(), 3);
}

TEST_F(MainWindowTest, RowsSortByEachColumn) {
    Open();
    form->AddUrlText(nginx.HttpUrl("/b.bin"));
    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    ASSERT_TRUE(WaitStatus("b.bin", "Done"));
    // a.bin is smaller than b.bin: names and sizes sort alike.
    for (int column : {0, 2, 3}) {
        form->VDT_Downloads->HeaderClicked(column);
        // Column 0 is the sort column from the start, so its first click turns it descending and a
        // second is needed. Columns 2 and 3 start ascending and skip this.
        if (System().List().SortOrder() != Qt::AscendingOrder)
            form->VDT_Downloads->HeaderClicked(column);
        EXPECT_EQ(System().List().Node(0).FileName, "a.bin") << column;
        // One more click on the same column reverses it, which brings the 900,000 bytes of b.bin
        // before the 400,000 of a.bin.
        form->VDT_Downloads->HeaderClicked(column);
        EXPECT_EQ(System().List().Node(0).FileName, "b.bin") << column;
    }
}

TEST_F(MainWindowTest, AddRefusesOtherSchemesAndDeleteAsksForUnfinishedOnes) {
    Open();
    form->AddUrlText("ftp2://host/a");
    EXPECT_EQ(messages, QStringList{"The URL is not supported for downloading!"});
    EXPECT_EQ(System().Downloads.Count(), 0);

    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    form->AddUrlText(nginx.HttpUrl("/slow/c.bin"));
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));

    // Finished only: no question.
    messages.clear();
    Select({Record("a.bin")});
    // With No as the answer, a question asked by mistake would also keep the record, so its
    // removal confirms that none was asked.
    answer = false;
    form->SpeedButton_DeleteClick();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(Record("a.bin"), nullptr);
    EXPECT_TRUE(QFileInfo::exists(home.DownloadDir() + "/a.bin")) << "finished files stay";

    // An unfinished one: asked once; No keeps it.
    Select({Record("c.bin")});
    form->SpeedButton_DeleteClick();
    EXPECT_EQ(messages, QStringList{"One or more of the files are not downloaded. Delete anyway?"});
    ASSERT_NE(Record("c.bin"), nullptr);
    answer = true;
    form->SpeedButton_DeleteClick();
    // A running download is taken down after the call returns, so both the record and its .dat
    // file are waited for.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Record("c.bin") == nullptr && DatFiles() == 0; }, 10000));
    // The pieces beside the .dat file must be gone too; names that begin with a dot do not count.
    EXPECT_TRUE(QDir(home.ProgramDir() + "/Partial Downloads")
                    .entryList(QDir::Files)
                    .filter(QRegularExpression("^[^.]"))
                    .isEmpty());
}

TEST_F(MainWindowTest, PauseResumeRedownloadAndClearDone) {
    Open();
    form->AddUrlText(nginx.HttpUrl("/slow/c.bin"));
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    // The pointer is used across pause and resume, which work on the same record and do not make a
    // new one.
    TLocalDownloadinfo* c = Record("c.bin");
    Select({c});
    form->SpeedButton_PauseClick();
    EXPECT_TRUE(messages.isEmpty()) << "nginx resumes: nothing to ask";
    EXPECT_EQ(c->Status, "Paused");
    // Pausing takes effect within the call: the downloader is already gone, with no wait.
    EXPECT_EQ(System().AssociatedDownloader(c), nullptr);
    EXPECT_TRUE(form->Actions().Redownload1->isEnabled());
    form->SpeedButton_ResumeClick();
    EXPECT_NE(System().AssociatedDownloader(c), nullptr);
    // The slow folder needs far more than the usual 30 seconds. Comparing the whole content
    // afterwards shows that the parts from before and after the pause fit together.
    ASSERT_TRUE(WaitStatus("c.bin", "Done", 120000));
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/c.bin"), fileC);

    // Re-Download deletes the finished file and fetches it again.
    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    // Changed on disk so that only a new fetch can restore the expected content.
    WriteTestFile(home.DownloadDir() + "/a.bin", "changed");
    Select({Record("a.bin")});
    form->Redownload1Click();
    // The click itself must move the status away from Done. If it did not, this wait would end at
    // once and the next check would read the changed file.
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/a.bin"), fileA);

    // Clear all done and erroneous: no question, finished files stay.
    form->AddUrlText(nginx.HttpUrl("/missing.zip"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Record("missing.zip") && Record("missing.zip")->ImageIndex == 10; }, 30000));
    messages.clear();
    // Takes away three records, the finished c.bin and a.bin and the failed missing.zip, while the
    // two downloaded files stay.
    form->ClearAllDoneandErrenous1Click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(System().Downloads.Count(), 0);
    EXPECT_EQ(DatFiles(), 0);
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/c.bin"), fileC);
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/a.bin"), fileA);
}

TEST_F(MainWindowTest, ExtractUnpacksAFinishedArchiveIntoTheChosenFolder) {
    // a small archive made by Debian's zip, served and downloaded
    const QString source = home.Path() + "/src";
    WriteTestFile(source + "/docs/readme.txt", "read me");
    QProcess zip;
    // zip stores names relative to its working directory, so the entry becomes docs/readme.txt and
    // not a path from the root.
    zip.setWorkingDirectory(source);
    zip.start("zip", {"-q", "-r", home.Path() + "/pack.zip", "docs"});
    ASSERT_TRUE(zip.waitForFinished(30000) && zip.exitCode() == 0);
    // nginx already runs since SetUp; files can be added to it later.
    nginx.AddFile("pack.zip", ReadTestFile(home.Path() + "/pack.zip"));
    nginx.AddFile("a.txt", "plain");
    Open();
    form->AddUrlText(nginx.HttpUrl("/a.txt"));
    form->AddUrlText(nginx.HttpUrl("/pack.zip"));
    ASSERT_TRUE(WaitStatus("a.txt", "Done"));
    ASSERT_TRUE(WaitStatus("pack.zip", "Done"));
    Select({Record("a.txt")});
    EXPECT_FALSE(form->Actions().Extract1->isEnabled());
    Select({Record("pack.zip")});
    EXPECT_TRUE(form->Actions().Extract1->isEnabled());
    EXPECT_FALSE(form->Actions().ExtractInstall1->isEnabled()) << "there is no installer inside";
    const QString target = home.Path() + "/unpacked";
    form->ChooseExtractFolder = [&](const QString&) { return target; };
    messages.clear();
    form->Extract1Click();
    EXPECT_EQ(ReadTestFile(target + "/docs/readme.txt"), "read me");
    EXPECT_EQ(messages, QStringList{"File(s) extracted to: " + target});
    // without an installer inside, Extract and Install does nothing
    form->ExtractandInstall1Click();
    // Still the one message from the extraction above: messages was not cleared, so a second entry
    // would mean that the call had said something.
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(MainWindowTest, PauseAllAndResumeAll) {
    // With a single slot c.bin keeps d.bin waiting, which gives the test one running and one
    // queued download to pause.
    WriteInteger("Options", "MaxSimultaneousDownloads", 1);
    Open();
    form->AddUrlText(nginx.HttpUrl("/slow/c.bin"));
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    form->AddUrlText(nginx.HttpUrl("/slow/d.bin"));
    ASSERT_TRUE(WaitStatus("d.bin", "Queued"));
    form->PauseAll1Click();
    ASSERT_TRUE(WaitStatus("c.bin", "Paused"));
    EXPECT_EQ(Record("d.bin")->Status, "Paused");
    EXPECT_TRUE(System().Downloaders.isEmpty());
    form->ResumeAll1Click();
    EXPECT_FALSE(System().Downloaders.isEmpty());
    // Leaves no download running when the window is torn down.
    form->PauseAll1Click();
}

TEST_F(MainWindowTest, HandedOverTextsAreAddedRefusedOrIgnored) {
    Open();
    struct Case {
        QString text;
        int added;
        QStringList messages;
    };
    // An unknown scheme with a host is refused aloud, while a mail address, a command-line switch
    // and an empty text are passed over in silence.
    const Case cases[] = {
        {nginx.HttpUrl("/a.bin"), 1, {}},
        {nginx.HttpsUrl("/b.bin"), 1, {}},
        {"gopher://host/file", 0, {"The URL is not supported for downloading!"}},
        {"mailto:someone@example.org", 0, {}},
        {"/uninstall", 0, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        messages.clear();
        // A new download may appear as a record, as a downloader or as both right after the call.
        // The two counts are added, and a rise of 1 or 2 is taken as one addition below.
        const int before = System().Downloads.Count() + int(System().Downloaders.size());
        form->CheckInstances(c.text);
        const int after = System().Downloads.Count() + int(System().Downloaders.size());
        EXPECT_EQ(after - before > 0 ? 1 : 0, c.added) << c.text.toStdString();
        EXPECT_EQ(messages, c.messages) << c.text.toStdString();
    }
}

TEST_F(MainWindowTest, ASecondStartAddsItsAddressOnce) {
    // The test process plays the program that is already running; the zarvo process started below
    // is the second one.
    TInstanceManager instances(TInstanceManager::InstanceFolder());
    ASSERT_EQ(instances.CheckInstance("", 1000), TInstanceManager::Start);
    // The receiver has to be there before the second process starts, or its address would find
    // nobody to take it.
    ASSERT_TRUE(instances.CreateReceiver());
    Open();
    instances.InstanceCallback = [&] { form->CheckInstances(instances.InstanceText); };
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationDirPath() + "/zarvo", {nginx.HttpUrl("/b.bin")});
    // Waits with the event loop running, not with waitForFinished, because this process must
    // answer the second one while that is still alive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(WaitStatus("b.bin", "Done"));
    EXPECT_EQ(System().Downloads.Count(), 1);
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/b.bin"), fileB);
    // The name a second copy would get, had the address been added twice.
    EXPECT_FALSE(QFileInfo::exists(home.DownloadDir() + "/b(1).bin"));
    // The callback refers to locals of this test and is cleared before they go.
    instances.InstanceCallback = nullptr;
}

TEST_F(MainWindowTest, StartUpCleansRestoresTheTreeAndTakesTheAddressAfterTheLoopRuns) {
    const QString partial = home.ProgramDir() + "/Partial Downloads/";
    // No ORPHAN01.dat belongs to this piece, so the start removes it. The .dat.bak beside it has
    // to survive the same cleaning.
    WriteTestFile(partial + "ORPHAN01.0", "x");
    WriteTestFile(partial + "ORPHAN01.dat.bak", "x");
    // The number counts through the whole tree, Programs and Tools included, so other categories
    // in cat.dat would shift it.
    WriteInteger("Options", "ChoosenCategory", 6); // "Status" > "Paused" (after two categories)
    WriteBool("Options", "UseSchedule", true);
    Open({nginx.HttpUrl("/a.bin")});
    EXPECT_FALSE(QFileInfo::exists(partial + "ORPHAN01.0"));
    EXPECT_TRUE(QFileInfo::exists(partial + "ORPHAN01.dat.bak"));
    EXPECT_EQ(form->TreeView_Categories->currentItem()->text(0), "Paused");
    EXPECT_EQ(System().List().View().kind, TListView::StatusChild);
    EXPECT_FALSE(form->Scheduler()->Disabled());
    EXPECT_EQ(form->PanelText(2), "Scheduler Enabled");
    // No events have run since the window was opened, so no timer can have fired yet.
    EXPECT_EQ(System().Downloads.Count(), 0) << "the address waits for the first timer tick";
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    // Leaves time for further ticks, which must not add the address again.
    QTest::qWait(600);
    EXPECT_EQ(System().Downloads.Count(), 1) << "and is taken once";

    // The tree selection and the panel are stored at the end.
    form->TreeView_Categories->setCurrentItem(form->TreeView_Categories->HistoryNode());
    form->DoBeforeTerminate();
    // The default of -1 makes a value that was never stored fail the comparison.
    EXPECT_EQ(ReadInteger("Options", "ChoosenCategory", -1),
              form->TreeView_Categories->AbsoluteIndex(form->TreeView_Categories->HistoryNode()));
}

TEST_F(MainWindowTest, StatusBarPanelsToggleTheirOptions) {
    Open();
    EXPECT_EQ(form->PanelText(2), "Scheduler Disabled");
    form->StatusBarPanelClick(2);
    EXPECT_EQ(form->PanelText(2), "Scheduler Enabled");
    EXPECT_FALSE(form->Scheduler()->Disabled());
    EXPECT_TRUE(ReadBool("Options", "UseSchedule", false));
    // The hang-up panel flips the stored option even without dial-up, the button does not.
    form->StatusBarPanelClick(1);
    // A missing option reads as false, so true shows that the click stored it. The panel's text
    // stays at disabled all the same.
    EXPECT_TRUE(ReadBool("Options", "DisconnectAfterDownload", false));
    EXPECT_EQ(form->PanelText(1), "Hang Up Disabled");
    form->SpeedButton_HangUpClick();
    // The button answers with a message and leaves the stored option as the panel set it.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(ReadBool("Options", "DisconnectAfterDownload", false));
}

TEST_F(MainWindowTest, SchedulerWindowStartsAndStopsDownloads) {
    Open();
    form->AddUrlText(nginx.HttpUrl("/slow/c.bin"));
    form->AddUrlText(nginx.HttpUrl("/slow/d.bin"));
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    ASSERT_TRUE(WaitStatus("d.bin", "Downloading"));
    Select({Record("c.bin"), Record("d.bin")});
    form->ScheduleDownload1Click();
    EXPECT_EQ(Record("c.bin")->Status, "Scheduled");
    EXPECT_EQ(Record("d.bin")->Status, "Scheduled");
    EXPECT_TRUE(System().Downloaders.isEmpty());

    TScheduler& s = *form->Scheduler();
    // One minute before the window opens, so enabling the scheduler must not start anything yet.
    TDateTime now = ToDateTime(QDateTime(QDate(2026, 6, 1), QTime(7, 59)));
    ArmScheduler(s, now, QTime(8, 0), QTime(17, 0));
    EXPECT_TRUE(System().Downloaders.isEmpty());
    now = ToDateTime(QDateTime(QDate(2026, 6, 1), QTime(8, 0)));
    // Called by hand after moving the clock, so the test does not wait for a real timer. The start
    // time itself, 08:00, already belongs to the window.
    s.OnTimer();
    EXPECT_EQ(System().Downloaders.size(), 2);
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    // One minute past the end at 17:00: both downloads stop and go back to Scheduled, ready for
    // the next day's window.
    now = ToDateTime(QDateTime(QDate(2026, 6, 1), QTime(17, 1)));
    s.OnTimer();
    EXPECT_TRUE(System().Downloaders.isEmpty());
    EXPECT_EQ(Record("c.bin")->Status, "Scheduled");
    EXPECT_EQ(Record("c.bin")->ImageIndex, 13);
    EXPECT_EQ(Record("d.bin")->Status, "Scheduled");
}

TEST_F(MainWindowTest, DroppedRowsTakeTheCategoryAndFiltersKeepTheSelection) {
    Open();
    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    form->AddUrlText(nginx.HttpUrl("/b.bin"));
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    ASSERT_TRUE(WaitStatus("b.bin", "Done"));
    TCategoryTreeView* tree = form->TreeView_Categories;
    // The first child is Programs and its first child is Tools, in the order of the fixture's
    // cat.dat.
    QTreeWidgetItem* tools = tree->CategoriesNode()->child(0)->child(0);
    ASSERT_EQ(tools->text(0), "Tools");
    // Both got "Programs" by their extension; one moves to "Tools".
    Select({Record("b.bin")});
    EXPECT_TRUE(tree->AcceptsRowsOn(tools));
    EXPECT_FALSE(tree->AcceptsRowsOn(tree->StatusNode()));
    // Gives the selected rows the category and also moves the tree to it, which is why the list
    // then shows b.bin alone.
    form->DropRowsOnCategory(tools);
    EXPECT_EQ(tree->currentItem(), tools);
    EXPECT_EQ(System().List().rowCount(), 1);
    EXPECT_EQ(System().List().Node(0).FileName, "b.bin");
    // "Programs" shows its sub-category's downloads too; the selection stays.
    Select({Record("b.bin")});
    tree->setCurrentItem(tree->CategoriesNode()->child(0));
    // a.bin belongs to Programs itself and b.bin to Tools below it. The selection is kept by
    // record, though the row may have moved.
    EXPECT_EQ(System().List().rowCount(), 2);
    EXPECT_EQ(form->SelectedRecords().Count(), 1);
    EXPECT_EQ(form->SelectedRecords().Get(0), Record("b.bin"));
    // A category never goes below itself; onto "Categories" it becomes top-level.
    EXPECT_FALSE(tree->AcceptsCategoryOn(tree->CategoriesNode()->child(0), tools));
    EXPECT_TRUE(tree->AcceptsCategoryOn(tools, tree->CategoriesNode()));
    form->DropCategoryOnCategory(tools, tree->CategoriesNode());
    // Programs and Tools now stand side by side. The moved node is read from the tree's current
    // item, not through the old tools pointer.
    EXPECT_EQ(tree->CategoriesNode()->childCount(), 2);
    EXPECT_EQ(tree->currentItem()->text(0), "Tools");
    EXPECT_EQ(tree->currentItem()->parent(), tree->CategoriesNode());
    // Dropped onto "All": no category.
    Select({Record("b.bin")});
    form->DropRowsOnCategory(tree->AllNode());
    EXPECT_EQ(Record("b.bin")->Category, nullptr);
}

} // namespace

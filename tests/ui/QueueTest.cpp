// Downloads waiting for a place: accepted in the save-as window while every place is taken,
// and the scheduler's window closing on a queue.
#include "MainWindowFixture.h"

#include "ui/Unit_DownloadFileInfo.h"

#include <QLineEdit>

#include <csignal>
#include <cstdio>

namespace {

// The save-as window of the new download of url, while it is open.
TForm_DownloadFileInfo* PromptFor(TDownloadSystem& system, const QString& url) {
    for (const auto& holder : system.DownloadFormsList) {
        auto* window = dynamic_cast<TDownloadFileInfoWindow*>(holder->DownloadFileInfo.get());
        if (window && window->Form() && !holder->Released &&
            holder->Downloader->DownloadInfo->URL->Url == url)
            return window->Form();
    }
    return nullptr;
}

TLocalDownloadinfo* RecordOf(TDownloadSystem& system, const QString& name) {
    for (TLocalDownloadinfo* r : system.Downloads)
        if (QFileInfo(r->LocalFileName).fileName() == name) return r;
    return nullptr;
}

bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    return QTest::qWaitFor(done, ms);
}

// Fills the three places with slow downloads, then hands over f.bin and g.bin with the
// save-as window on and accepts both once their downloaders have learnt the size and
// paused for want of a place: f.bin into a folder of the user's choice.
void QueueTwoThroughTheSaveAsWindow(TForm_Main& form, const QString& base, const QString& chosen) {
    TDownloadSystem& system = *form.DownloadSystem();
    WriteBool("Options", "ShowSaveDialog", false);
    for (const char* name : {"c", "d", "e"})
        form.AddUrlText(base + "/slow/" + name + ".bin");
    ASSERT_TRUE(WaitFor([&] {
        for (const char* name : {"c.bin", "d.bin", "e.bin"}) {
            const TLocalDownloadinfo* r = RecordOf(system, name);
            if (!r || r->Status != "Downloading") return false;
        }
        return true;
    }));
    WriteBool("Options", "ShowSaveDialog", true);
    form.CheckInstances(base + "/f.bin");
    form.CheckInstances(base + "/g.bin");
    // Both learnt the size and stepped aside: only the three slow ones hold a place.
    ASSERT_TRUE(WaitFor([&] {
        return PromptFor(system, base + "/f.bin") && PromptFor(system, base + "/g.bin") &&
               system.Downloaders.size() == 3;
    }));
    TForm_DownloadFileInfo* f = PromptFor(system, base + "/f.bin");
    f->Edit_SaveAs->setText(chosen + "/f.bin");
    f->SpeedButton_StartClick();
    PromptFor(system, base + "/g.bin")->SpeedButton_StartClick();
    for (const char* name : {"f.bin", "g.bin"}) {
        const TLocalDownloadinfo* r = RecordOf(system, name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->Status, "Queued") << name;
        EXPECT_EQ(r->ImageIndex, ImageIndex::Queued) << name;
    }
}

class QueueTest : public MainWindowTest {
protected:
    void SetUp() override {
        nginx.AddFile("slow/e.bin", fileC);
        nginx.AddFile("f.bin", fileA);
        nginx.AddFile("g.bin", fileB);
        MainWindowTest::SetUp();
    }
    QString Base() const { return nginx.HttpUrl("/").chopped(1); }
    QString Chosen() const { return home.Path() + "/chosen"; }
};

TEST_F(QueueTest, AcceptedInTheSaveAsWindowWhilePlacesAreTakenTheyQueueAndStartInListOrder) {
    Open();
    QueueTwoThroughTheSaveAsWindow(*form, Base(), Chosen());
    ASSERT_FALSE(HasFailure());
    // A place frees: the first of the queue starts, the second waits for the next one.
    Select({Record("c.bin")});
    form->SpeedButton_PauseClick();
    EXPECT_NE(System().AssociatedDownloader(Record("f.bin")), nullptr);
    EXPECT_EQ(Record("g.bin")->Status, "Queued");
    ASSERT_TRUE(WaitStatus("f.bin", "Done"));
    Select({Record("d.bin")});
    form->SpeedButton_PauseClick();
    ASSERT_TRUE(WaitStatus("g.bin", "Done"));
    EXPECT_EQ(ReadTestFile(Chosen() + "/f.bin"), fileA);
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/g.bin"), fileB);
}

// Run only as the child of the test below: home=<root> base=<address of the server>
// chosen=<folder>. Queues two downloads through their save-as windows, then dies by SIGKILL.
TEST(QueueChild, DISABLED_QueuesThroughTheSaveAsWindowAndIsKilled) {
    QHash<QString, QString> args;
    for (const QString& a : QCoreApplication::arguments())
        if (const qsizetype eq = a.indexOf('='); eq > 0) args.insert(a.left(eq), a.mid(eq + 1));
    PointAtHome(args.value("home"));
    SetCategories(nullptr);
    // the chosen folder is created when asked
    SetMessageBoxHandler([](const QString&, TMessageKind) { return true; });
    TForm_Main form({});
    form.show();
    QueueTwoThroughTheSaveAsWindow(form, args.value("base"), args.value("chosen"));
    if (::testing::Test::HasFailure()) return;
    std::printf("queued\n");
    std::fflush(stdout);
    std::raise(SIGKILL);
}

TEST_F(QueueTest, QueuedFromTheSaveAsWindowTheyKeepTheirRecordThroughAKill) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=QueueChild.DISABLED_QueuesThroughTheSaveAsWindowAndIsKilled",
                 "home=" + home.Path(), "base=" + Base(), "chosen=" + Chosen()});
    ASSERT_TRUE(WaitFor([&] { return child.state() == QProcess::NotRunning; }, 90000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
    ASSERT_TRUE(output.contains("queued")) << output.toStdString();

    // A new start finds both with the address, the chosen file name and the category.
    SetCategories(nullptr);
    Open();
    struct Case {
        QString name, local;
    };
    const Case cases[] = {{"f.bin", Chosen() + "/f.bin"},
                          {"g.bin", home.DownloadDir() + "/g.bin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TLocalDownloadinfo* r = Record(c.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->LocalFileName, c.local);
        EXPECT_EQ(r->URL->Url, Base() + "/" + c.name);
        ASSERT_NE(r->Category, nullptr);
        EXPECT_EQ(r->Category->Name, "Programs");
        EXPECT_EQ(r->Status, "Paused") << "nothing restarts by itself after a start";
    }
    Select({Record("f.bin")});
    form->SpeedButton_ResumeClick();
    ASSERT_TRUE(WaitStatus("f.bin", "Done"));
    EXPECT_EQ(ReadTestFile(Chosen() + "/f.bin"), fileA);
}

TEST_F(QueueTest, WhenTheSchedulersWindowClosesNothingOfItsQueueStartsOrRuns) {
    WriteInteger("Options", "MaxSimultaneousDownloads", 1);
    Open();
    for (const char* name : {"c", "d", "e"})
        form->AddUrlText(nginx.HttpUrl(QString("/slow/") + name + ".bin"));
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    Select({Record("c.bin"), Record("d.bin"), Record("e.bin")});
    form->ScheduleDownload1Click();
    ASSERT_TRUE(System().Downloaders.isEmpty());

    TScheduler& s = *form->Scheduler();
    TDateTime now = ToDateTime(QDateTime(QDate(2026, 6, 1), QTime(8, 0)));
    ArmScheduler(s, now, QTime(8, 0), QTime(8, 1));
    s.OnTimer();
    // one place: one runs, two wait
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    EXPECT_EQ(Record("d.bin")->Status, "Queued");
    EXPECT_EQ(Record("e.bin")->Status, "Queued");

    now = ToDateTime(QDateTime(QDate(2026, 6, 1), QTime(8, 2)));
    s.OnTimer();
    QTest::qWait(500); // the paused transfers have ended and the free places were handed out
    EXPECT_TRUE(System().Downloaders.isEmpty());
    for (const char* name : {"c.bin", "d.bin", "e.bin"}) {
        EXPECT_EQ(Record(name)->Status, "Scheduled") << name;
        EXPECT_EQ(Record(name)->ImageIndex, ImageIndex::Scheduled) << name;
    }
    // The next window starts all three again, one at a time.
    now = ToDateTime(QDateTime(QDate(2026, 6, 2), QTime(8, 0)));
    s.OnTimer();
    EXPECT_EQ(System().Downloaders.size(), 1);
    EXPECT_EQ(Record("d.bin")->Status, "Queued");
}

} // namespace

// File > View Server Statistics and Clear Statistics.
#include "MainWindowFixture.h"

#include "mirrors/Unit_ServerStats.h"
#include "platform/ShellOpen.h"

#include <QAction>

namespace {

// Runs the two statistics commands against a private TServerStats. The handlers record opened
// paths and questions in lists, so a test can trigger an action and then compare what was
// collected.
class ServerStatisticsCommandsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        stats = std::make_unique<TServerStats>(); // files in this test's program folder
        // Mixed case on purpose: the speed below is added under the lower-case name, and the
        // reports are searched for that spelling.
        stats->AddPing("FTP.Site.Example", 40);
        stats->AddPing("mirror.example.net", 90);
        stats->AddSpeed("ftp.site.example", 12345);
        SetOpenWithSystemHandler([this](const QString& path) { opened.append(path); });
        // The answer is read when the question is asked, so a test can change it between two
        // triggers.
        SetMessageBoxHandler([this](const QString& text, TMessageKind kind) {
            messages.append(text);
            kinds.append(kind);
            return answer;
        });
        Open();
        // Needs the window, so it comes after Open(); the commands then work on this object.
        form->Statistics = [this]() -> TServerStats& { return *stats; };
    }
    void TearDown() override {
        // The handler from SetUp captures this fixture, so one that captures nothing replaces it.
        SetOpenWithSystemHandler([](const QString&) {});
        MainWindowTest::TearDown();
    }
    std::unique_ptr<TServerStats> stats;
    QStringList opened;
    QList<TMessageKind> kinds;
};

TEST_F(ServerStatisticsCommandsTest, ViewWritesBothReportsAndOpensThePingReport) {
    QAction* view = form->Actions().ViewServerStatistics1;
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(view->shortcut(), QKeySequence("Ctrl+Alt+S"));
    // Removed first, so that finding it again below proves the command wrote it.
    QFile::remove(stats->StatsFile());
    view->trigger();
    // Comparing the whole list also shows that the speed report is not opened.
    EXPECT_EQ(opened, QStringList{stats->PingReportFile()});
    EXPECT_TRUE(stats->PingReportFile().startsWith(home.ProgramDir()));
    const QString ping = QString::fromUtf8(ReadTestFile(stats->PingReportFile()));
    const QString speed = QString::fromUtf8(ReadTestFile(stats->SpeedReportFile()));
    // mirror.example.net has a ping but no speed, yet must appear in both reports.
    for (const QString& report : {ping, speed}) {
        EXPECT_TRUE(report.startsWith("<HTML><HEAD><TITLE>Server Statistics</TITLE>"));
        EXPECT_TRUE(report.contains("ftp.site.example"));
        EXPECT_TRUE(report.contains("mirror.example.net"));
        EXPECT_TRUE(report.contains(">.example<"));
    }
    // The speed of 12345 added in SetUp appears in the ping report as 12.3.
    EXPECT_TRUE(ping.contains("12.3"));
    EXPECT_TRUE(QFileInfo::exists(stats->StatsFile())); // saved again
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ServerStatisticsCommandsTest, ClearAsksAndOnlyYesClears) {
    // Creates the files, which the No pass expects to find.
    form->Actions().ViewServerStatistics1->trigger();
    const QStringList files = {stats->StatsFile(), stats->PingReportFile(),
                               stats->SpeedReportFile()};
    const QString question = "Statistics are useful for determining which mirror sites to "
                             "download from. Are you sure that you want to clear statistics?";
    QAction* clear = form->Actions().ClearStatistics1;
    EXPECT_TRUE(clear->isEnabled());
    // No must come first, since Yes removes what No has to leave in place.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        messages.clear();
        answer = yes;
        clear->trigger();
        EXPECT_EQ(messages, QStringList{question});
        // Unlike messages, kinds is not emptied between passes, so only its last entry counts.
        EXPECT_EQ(kinds.value(kinds.size() - 1), TMessageKind::WarningQuestion);
        for (const QString& f : files)
            EXPECT_EQ(QFileInfo::exists(f), !yes) << f.toStdString();
        EXPECT_EQ(stats->Hosts().isEmpty(), yes);
        EXPECT_EQ(stats->Domains().isEmpty(), yes);
    }
    // the statistics start again with the next ping
    stats->AddPing("new.example.org", 20);
    // One host, not three: the two from SetUp do not come back.
    EXPECT_EQ(stats->Hosts().size(), 1);
}

} // namespace

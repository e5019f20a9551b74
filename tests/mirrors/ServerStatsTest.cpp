/*
 * Checks the averages of ping and speed kept per host and per domain, from the reports that feed
 * them to the saved file, the sorting of mirrors and the HTML reports. Changes gather in memory
 * and reach the disk after a delay, on SaveNow() or when the object ends; a new object loads the
 * file again. Several tests use this by ending one object in an inner block, or by writing the
 * file before they create one.
 */
#include "mirrors/Unit_ServerStats.h"
#include "platform/Paths.h"
#include "platform/ShellOpen.h"
#include "support/TempHome.h"

#include <QFile>
#include <QLocale>
#include <QTest>

namespace {

class ServerStatsTest : public TempHomeTest {
protected:
    // The reports contain decimal numbers, and the test for them expects a point, as in "12.3",
    // whatever the locale of the machine.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        // The handler is global, and one test installs a lambda that refers to its own local
        // variable. It has to be replaced before a later test could call it.
        SetOpenWithSystemHandler([](const QString&) {});
    }
};

TEST_F(ServerStatsTest, PingsAverageIntoHostAndDomainAndSurviveARestart) {
    {
        // The inner block matters: the end of this object writes the file that the second one
        // loads.
        TServerStats stats;
        stats.AddPing("FTP.SITE.EXAMPLE", 40);
        stats.AddPing("ftp.site.example", 61); // 50.5 rounds to the even 50
        stats.AddPing("ftp.site.example", 99999);
        stats.AddPing("ftp.site.example", -1);
        stats.AddSpeed("ftp.site.example", 12345);
        // A speed for a host that was never pinged creates no entry, neither for the host nor for
        // its domain.
        stats.AddSpeed("never.pinged.org", 500);
    }
    TServerStats stats; // loads what the first one saved
    ASSERT_EQ(stats.Hosts().size(), 1);
    const TServer& host = stats.Hosts()[0];
    EXPECT_EQ(host.Name, "ftp.site.example");
    EXPECT_EQ(host.AvgPing, 50);
    // Only 40 and 61 were counted; 99999 and -1 are out of range and change neither the average
    // nor the count.
    EXPECT_EQ(host.PingCount, 2);
    EXPECT_EQ(host.AvgSpeed, 12345);
    EXPECT_EQ(host.SpeedCount, 1);
    ASSERT_EQ(stats.Domains().size(), 1);
    EXPECT_EQ(stats.Domains()[0].Name, "example");
    EXPECT_EQ(stats.Domains()[0].AvgPing, 50);
    // The first line counts the host lines; the domain lines follow without a count of their own.
    // The fields are name, average ping, number of pings, average speed and number of speeds,
    // split by tabs.
    EXPECT_EQ(ReadTestFile(stats.StatsFile()),
              "1\r\nftp.site.example\t50\t2\t12345\t1\r\nexample\t50\t2\t12345\t1\r\n");
}

TEST_F(ServerStatsTest, ChangesAreHeldInMemoryAndWrittenASecondLater) {
    TServerStats stats;
    // every download reports: none of them waits for the file
    for (int i = 0; i < 50; ++i) {
        stats.AddPing("mirror.example", 30);
        stats.AddSpeed("mirror.example", 1000 * (i + 1));
    }
    EXPECT_FALSE(QFile::exists(stats.StatsFile()));
    EXPECT_TRUE(stats.HasUnsavedChanges());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(stats.StatsFile()); }, 10000));
    EXPECT_FALSE(stats.HasUnsavedChanges());
    // The speeds run from 1000 to 50000 in steps of 1000, so their mean is (1000 + 50000) / 2 =
    // 25500.
    EXPECT_EQ(ReadTestFile(stats.StatsFile()),
              "1\r\nmirror.example\t30\t50\t25500\t50\r\nexample\t30\t50\t25500\t50\r\n");
    // the next change waits again; the end writes it
    stats.AddPing("other.example", 10);
    EXPECT_TRUE(stats.HasUnsavedChanges());
    EXPECT_FALSE(ReadTestFile(stats.StatsFile()).contains("other.example"));
    stats.SaveNow();
    EXPECT_TRUE(ReadTestFile(stats.StatsFile()).contains("other.example"));
}

// The hosts h0 to h99 fill the list with pings 200 to 299. "slow" with 500 finds no place, and
// "fast" with 20 goes to the front and pushes out h99, the slowest.
TEST_F(ServerStatsTest, ListsKeepTheFastestHundred) {
    TServerStats stats;
    for (int i = 0; i < 100; ++i)
        stats.AddPing(QString("h%1").arg(i), 200 + i);
    stats.AddPing("slow", 500);
    EXPECT_EQ(stats.Hosts().size(), 100);
    EXPECT_EQ(stats.Hosts().last().Name, "h99");
    stats.AddPing("fast", 20);
    EXPECT_EQ(stats.Hosts().size(), 100);
    EXPECT_EQ(stats.Hosts().first().Name, "fast");
    EXPECT_EQ(stats.Hosts().last().Name, "h98");
    // a changed average moves the entry to its place
    stats.AddPing("h0", 1000); // (1000 + 200) / 2 = 600
    EXPECT_EQ(stats.Hosts().last().Name, "h0");
}

// A host without an entry of its own gets 9999 and is ranked by its domain: b.fast counts as 30
// through x.fast and so comes before a.example with 45. Where neither is known, the mirror goes
// last.
TEST_F(ServerStatsTest, SortMirrorsUsesTheDomainWhenTheHostIsUnknown) {
    TServerStats stats;
    stats.AddPing("a.example", 45);
    stats.AddPing("x.fast", 30);
    TMirrorList mirrors;
    for (const char* url : {"http://none.nowhere/f", "http://a.example/f", "http://b.fast/f"})
        mirrors.Add(std::make_unique<TFileMirror>(url));
    stats.SortMirrors(mirrors);
    EXPECT_EQ(mirrors.Get(0)->Url.Host, "b.fast");
    EXPECT_EQ(mirrors.Get(0)->HostAvgPing, 9999);
    EXPECT_EQ(mirrors.Get(0)->DomainAvgPing, 30);
    EXPECT_EQ(mirrors.Get(1)->Url.Host, "a.example");
    EXPECT_EQ(mirrors.Get(1)->HostAvgPing, 45);
    EXPECT_EQ(mirrors.Get(2)->Url.Host, "none.nowhere");
}

TEST_F(ServerStatsTest, BadFilesStartEmptyAndAreReplacedAtTheNextSave) {
    const QByteArray files[] = {
        "2\r\nhost\t1\t1\t0\t0\r\n",       // fewer host lines than announced
        "x\r\n",                           // no count
        "1\r\nhost\t1\t1\t0\r\n",          // missing field
        "1\r\nhost\tfast\t1\t0\t0\r\n",    // not a number
        QByteArray("\x00\x01\x02\xff", 4), // binary
        QByteArray(2 * 1024 * 1024, '1'),  // huge
    };
    for (const QByteArray& content : files) {
        // The file has to be in place before the object is created, since loading happens then.
        WriteTestFile(ProgramFolder() + "serverstats.txt", content);
        TServerStats stats;
        EXPECT_TRUE(stats.Hosts().isEmpty());
        stats.AddPing("h.org", 10);
        stats.SaveNow();
        // Only the start is compared, as the line for the domain "org" follows. The two zeros are
        // the speed fields of a host that never reported one.
        EXPECT_TRUE(ReadTestFile(stats.StatsFile()).startsWith("1\r\nh.org\t10\t1\t0\t0\r\n"));
    }
}

// "%1", "%2" and "%3" are the place markers of QString::arg, so a line built by chained arg calls
// would put later fields into the name. The host with the signs has the lower ping and therefore
// comes first.
TEST_F(ServerStatsTest, NamesHoldingPercentSignsAreSavedAsTheyAre) {
    {
        TServerStats stats;
        stats.AddPing("a%1b%2c.ex%3ample", 30);
        stats.AddPing("plain.example", 40);
    }
    TServerStats stats;
    ASSERT_EQ(stats.Hosts().size(), 2);
    EXPECT_EQ(stats.Hosts()[0].Name, "a%1b%2c.ex%3ample");
    EXPECT_EQ(stats.Hosts()[0].AvgPing, 30);
    EXPECT_EQ(stats.Domains()[0].Name, "ex%3ample");
}

// One more report would take a count past the range of int. The reported values equal the stored
// averages, so a correct result leaves all four numbers as they were, for the host and for the
// domain.
TEST_F(ServerStatsTest, CountsAtTheLargestIntStayThere) {
    WriteTestFile(ProgramFolder() + "serverstats.txt",
                  "1\r\nbig.example.net\t100\t2147483647\t1000\t2147483647\r\n"
                  "net\t100\t2147483647\t1000\t2147483647\r\n");
    TServerStats stats;
    stats.AddPing("big.example.net", 100);
    stats.AddSpeed("big.example.net", 1000);
    ASSERT_EQ(stats.Hosts().size(), 1);
    for (const TServer& s : {stats.Hosts()[0], stats.Domains()[0]}) {
        EXPECT_EQ(s.AvgPing, 100);
        EXPECT_EQ(s.PingCount, 2147483647);
        EXPECT_EQ(s.AvgSpeed, 1000);
        EXPECT_EQ(s.SpeedCount, 2147483647);
    }
}

TEST_F(ServerStatsTest, ReportsEscapeNamesAndClearRemovesEverything) {
    QString opened;
    // Keeps the last path opened, which shows that the ping report is the one put before the user,
    // though both are written.
    SetOpenWithSystemHandler([&](const QString& path) { opened = path; });
    TServerStats stats;
    stats.AddPing("<script>.evil", 10);
    stats.AddPing("b.org", 20);
    stats.AddSpeed("b.org", 12345);
    stats.MakeReports();
    EXPECT_EQ(opened, stats.PingReportFile());
    const QString ping = QString::fromUtf8(ReadTestFile(stats.PingReportFile()));
    const QString speed = QString::fromUtf8(ReadTestFile(stats.SpeedReportFile()));
    EXPECT_TRUE(ping.startsWith("<HTML><HEAD><TITLE>Server Statistics</TITLE></HEAD><BODY>"));
    EXPECT_TRUE(ping.endsWith("</table></body></html>"));
    // Names go into HTML, so the angle brackets of a host name must arrive as entities and not as
    // a tag.
    EXPECT_FALSE(ping.contains("<script>"));
    EXPECT_TRUE(ping.contains("&lt;script&gt;.evil"));
    // 12345 bytes per second divided by 1000 gives 12.345, shown with one decimal; dividing by
    // 1024 would give 12.1.
    EXPECT_TRUE(ping.contains("12.3"));
    EXPECT_TRUE(ping.contains(".org"));
    EXPECT_TRUE(ping.contains("Average Download Speed per Connection[kB/s]"));
    // the speed report lists the fastest first: b.org before the host without speed
    EXPECT_LT(speed.indexOf("b.org"), speed.indexOf("evil"));
    EXPECT_TRUE(speed.contains("Average Download Speed [kB/s]"));

    // Clearing has to take the files along with the lists, or the next object would load the old
    // numbers again.
    stats.Clear();
    EXPECT_TRUE(stats.Hosts().isEmpty());
    EXPECT_TRUE(stats.Domains().isEmpty());
    for (const QString& f : {stats.StatsFile(), stats.PingReportFile(), stats.SpeedReportFile()})
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
}

} // namespace

/*
 * Runs the check for a new version against a local scripted web server, and tests the parsing of
 * the answer on its own. A check fetches one text file, takes version, address and news from its
 * first line and compares the version with the one in the settings. A newer version leads to an
 * offer, and a yes leads to a download or a page to open; otherwise the status text may say the
 * program is up to date. The settings carry the last version told from one check to the next, so
 * the order of checks within a test matters.
 */
#include "foundation/Unit_Registry.h"
#include "options/VersionChecker.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"

#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kGuardMs = 20000; // failure guard only

// What a check did, through its four ways out.
struct CheckResult {
    // Lists rather than single values, so that a callback that ran twice, or should not have run,
    // shows up in the comparison.
    QStringList offers, added, opened, statusTexts;
};

class VersionCheckerTest : public TempHomeTest {
protected:
    void SetUp() override {
        // The checker takes its host from the settings, so this has to be written before a check
        // starts.
        WriteString("Options", "WebSiteHost", "127.0.0.1:" + QString::number(server.Port()));
    }

    // One check, answered yes or no; returns once the check has ended.
    CheckResult Check(bool answer) {
        // Declared before the checker because the callbacks hold a reference to it: the checker is
        // destroyed first.
        CheckResult result;
        TVersionChecker checker;
        checker.OnOffer = [&](const QString& text) {
            result.offers << text;
            return answer;
        };
        checker.OnAddDownload = [&](const QString& url) { result.added << url; };
        checker.OnOpenPage = [&](const QString& url) { result.opened << url; };
        checker.OnStatusText = [&](const QString& text) { result.statusTexts << text; };
        checker.CheckNewVersions();
        // The check ends in the event loop, which this wait keeps running. ASSERT_TRUE cannot be
        // used here, since it returns without a value and this function returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !checker.Busy(); }, kGuardMs));
        return result;
    }

    void Serve(const QByteArray& body, int status = 200) {
        server.Serve("/zv_ver.txt",
                     {ScriptedHttpServer::Response(status, status == 200 ? "OK" : "Not Found", {},
                                                   body)});
    }

    ScriptedHttpServer server;
};

// The whole question is compared, so the wording and its carriage returns are part of what the
// tests fix.
QString Offer(const QString& version, const QString& news) {
    return "Version " + version + " of Zarvo Pro has been released.\r\r"
           "The new version is shareware - try for free and pay to keep.\r\r"
           "New in this version:\r" + news + "\r\rDownload it now?";
}

const QString kLatest = "You are using the latest version of Zarvo Free";

// One answer of the server, the settings before it and everything the check may do with it.
struct AnswerCase {
    const char* name;
    QByteArray body;
    int status;
    bool yes;             // the answer to an offer
    QString stored;       // LatestCheckedVersion before, empty: not set ("1.45")
    QString offeredNews;  // the news of the offer; null: no offer
    QString added, opened;
    bool latest;          // the status text says the program is up to date
    QString storedAfter;  // LatestCheckedVersion after, empty: still not set
};

class VersionAnswerTest : public VersionCheckerTest,
                          public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(VersionAnswerTest, OnlyANewerVersionIsOfferedAndOnlyOnYesActedOn) {
    const AnswerCase& c = GetParam();
    if (!c.stored.isEmpty()) WriteString("Options", "LatestCheckedVersion", c.stored);
    Serve(c.body, c.status);
    const CheckResult result = Check(c.yes);

    // Fatal, because the next line takes the first request from the list.
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests().first().target, "/zv_ver.txt");
    // Null and empty differ here: a row with {} expects no offer, while a row with "" expects an
    // offer whose news is empty.
    if (c.offeredNews.isNull())
        EXPECT_TRUE(result.offers.isEmpty()) << result.offers.value(0).toStdString();
    else
        EXPECT_EQ(result.offers, QStringList{Offer("1.50", c.offeredNews)});
    EXPECT_EQ(result.added, c.added.isEmpty() ? QStringList{} : QStringList{c.added});
    EXPECT_EQ(result.opened, c.opened.isEmpty() ? QStringList{} : QStringList{c.opened});
    EXPECT_EQ(result.statusTexts, c.latest ? QStringList{kLatest} : QStringList{});
    // A row without storedAfter expects the setting untouched, so "beta" must still be "beta". A
    // declined offer is stored like an accepted one, which keeps it from being made again.
    EXPECT_EQ(ReadString("Options", "LatestCheckedVersion", ""),
              c.storedAfter.isEmpty() ? c.stored : c.storedAfter);
}

const QByteArray kManyBytes(3'000'000, 'x');
// The length is given because the bytes begin with a zero, where a plain C string would end.
const QByteArray kBinary = QByteArray("\x00\xff\x13#\x00\x01", 6) + QByteArray(200'000, '\x00');

// The ending of the address decides what a yes does: .exe goes to the downloads, .html is opened
// as a page. With nothing stored, 1.50 is newer but 1.40 and 1.45 are not. The body counts even
// with status 404: a readable version there gives the up-to-date text, while an unreadable answer
// gives no text at all.
INSTANTIATE_TEST_SUITE_P(
    Answers, VersionAnswerTest,
    ::testing::Values(
        AnswerCase{"NewerInstaller",
                   "1.50#http://127.0.0.1:1/zarvo-pro.exe#Faster joining#unused#\r\nmore\r\n", 200,
                   true, "", "Faster joining", "http://127.0.0.1:1/zarvo-pro.exe", "", false,
                   "1.50"},
        AnswerCase{"NewerInstallerDeclined", "1.50#http://127.0.0.1:1/zarvo-pro.exe#N#u#\n", 200,
                   false, "", "N", "", "", false, "1.50"},
        AnswerCase{"NewerPage", "1.50#http://www.example.org/pro.html#N#u#\n", 200, true, "", "N",
                   "", "http://www.example.org/pro.html", false, "1.50"},
        AnswerCase{"OlderVersion", "1.40#http://127.0.0.1:1/a.exe#N#u#\n", 200, true, "", {}, "",
                   "", true, ""},
        AnswerCase{"SameVersionAsTold", "1.50#http://127.0.0.1:1/a.exe#N#u#\n", 200, true, "1.50",
                   {}, "", "", true, ""},
        AnswerCase{"NewsWithoutItsHash", "1.50#http://127.0.0.1:1/a.exe#Faster\n", 200, true, "",
                   "", "http://127.0.0.1:1/a.exe", "", false, "1.50"},
        AnswerCase{"NoLineEnd", "1.50#http://127.0.0.1:1/a.exe#N#u#", 200, true, "", "N",
                   "http://127.0.0.1:1/a.exe", "", false, "1.50"},
        AnswerCase{"ErrorPageAnnouncingNoNewerVersion", "1.45#x#y#z#\n", 404, true, "", {}, "", "",
                   true, ""},
        AnswerCase{"HtmlErrorPage", "<html><body>Not Found</body></html>\n", 404, true, "", {}, "",
                   "", false, ""},
        AnswerCase{"BinaryData", kBinary, 200, true, "", {}, "", "", false, ""},
        AnswerCase{"MegabytesWithoutLineEnd", kManyBytes, 200, true, "", {}, "", "", false, ""},
        AnswerCase{"EmptyAnswer", "", 200, true, "", {}, "", "", false, ""},
        AnswerCase{"StoredVersionNotANumber", "1.50#http://127.0.0.1:1/a.exe#N#u#\n", 200, true,
                   "beta", {}, "", "", true, ""},
        // The file never names a local file or another program: such an address is left.
        AnswerCase{"LocalFileAddress", "1.50#file:///etc/passwd#N#u#\n", 200, true, "", "N", "",
                   "", false, "1.50"},
        AnswerCase{"OtherSchemeAddress", "1.50#javascript:alert(1)#N#u#\n", 200, true, "", "N", "",
                   "", false, "1.50"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(VersionCheckerTest, ANewVersionIsOfferedOnceThenOnlyTheStatusSaysUpToDate) {
    Serve("1.50#http://127.0.0.1:1/zarvo-pro.exe#Faster joining#unused#\r\n");
    const CheckResult first = Check(true);
    EXPECT_EQ(first.offers.size(), 1);
    EXPECT_EQ(first.added, QStringList{"http://127.0.0.1:1/zarvo-pro.exe"});
    // The first check stored 1.50, so the same answer is no longer newer and not even a yes adds a
    // download.
    const CheckResult second = Check(true);
    EXPECT_TRUE(second.offers.isEmpty());
    EXPECT_TRUE(second.added.isEmpty());
    EXPECT_EQ(second.statusTexts, QStringList{kLatest});
}

TEST_F(VersionCheckerTest, AServerThatCannotBeReachedChangesNothingAndShowsNothing) {
    // Listening for a moment gets a free port from the system; once it is closed, a connection to
    // it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    WriteString("Options", "WebSiteHost", "127.0.0.1:" + QString::number(port));
    const CheckResult result = Check(true);
    EXPECT_TRUE(result.offers.isEmpty());
    // Silence, not the up-to-date text: without an answer nothing is known about the newest
    // version.
    EXPECT_TRUE(result.statusTexts.isEmpty());
    EXPECT_TRUE(result.added.isEmpty() && result.opened.isEmpty());
    EXPECT_EQ(ReadString("Options", "LatestCheckedVersion", ""), "");
}

TEST(VersionFileTest, TheFirstLineSplitsIntoFieldsEndedByHash) {
    struct Case {
        QByteArray answer;
        QString version, url, news;
    } cases[] = {
        {"1.50#http://h/a.exe#News#x#", "1.50", "http://h/a.exe", "News"},
        {"1.50#http://h/a.exe#News#x#\rsecond#", "1.50", "http://h/a.exe", "News"},
        {"1.50#http://h/a.exe\n#News#", "1.50", "", ""},
        {"1.50#http://h/a.exe#News", "1.50", "http://h/a.exe", ""},
        {"1.50", "", "", ""},
        {"", "", "", ""},
        {"#", "", "", ""},
    };
    // Address and news count only when their closing hash is on the first line, so "News" without
    // one is dropped. The version alone may end with the text. A carriage return or a line feed
    // ends the line: in the third case the hash after the address comes too late, and the address
    // stays empty.
    for (const Case& c : cases) {
        const TVersionFile f = ParseVersionFile(c.answer);
        EXPECT_EQ(f.Version, c.version) << c.answer.toStdString();
        EXPECT_EQ(f.DownloadUrl, c.url) << c.answer.toStdString();
        EXPECT_EQ(f.News, c.news) << c.answer.toStdString();
    }
    // Exact comparison works because 1.5 and 2.0 have exact binary forms.
    EXPECT_EQ(VersionNumber("1.50"), 1.5);
    EXPECT_EQ(VersionNumber("2"), 2.0);
    // Digits are needed on both sides of a point, and only one point is allowed. Signs of other
    // number formats, such as a comma, an exponent, "inf" or a leading blank, give no number
    // instead of a partly read one.
    for (const char* bad : {"", "1.", ".5", "1,50", "1.5.0", "v1.5", "inf", "nan", "1e9", " 1.5"})
        EXPECT_FALSE(VersionNumber(bad)) << bad;
}

} // namespace

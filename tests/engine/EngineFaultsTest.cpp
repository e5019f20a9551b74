// Servers that misbehave, records that do not match the disk, sizes past 32 bits: each
// case once stopped a download for good, finished it with wrong bytes, or picked an
// address nothing can fetch.
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "platform/Paths.h"
#include "support/DownloadRun.h"
#include "support/NginxServer.h"
#include "support/ScriptedFtpServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestData.h"
#include "support/VsftpdServer.h"

#include <QFile>

namespace {

using Reply = ScriptedHttpServer::Reply;

// The first byte a request asks for ("Range: bytes=N-"), 0 without a Range header.
qint64 RangeStart(const ScriptedHttpServer::Request& request) {
    const QByteArray range = request.headers.value("range");
    return range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
}

// A 206 head for the bytes from start to last of a file of total bytes.
QByteArray PartialHead(qint64 start, qint64 last, qint64 total) {
    return "HTTP/1.1 206 Partial Content\r\nConnection: close\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " +
           QByteArray::number(start) + "-" + QByteArray::number(last) + "/" +
           QByteArray::number(total) + "\r\nContent-Length: " + QByteArray::number(last - start + 1) +
           "\r\n\r\n";
}

class EngineFaultsTest : public TempHomeTest {
protected:
    void SetUp() override {
        WriteString("Options", "PartialDownloadsDirectory", home.Path() + "/partial");
        WriteInteger("Options", "SmallestSplitSize", 100);
        WriteInteger("Options", "TimeOutTime", 1000);
        WriteInteger("Options", "MirrorTimeOutTime", 1000);
    }
    QString Local(const QString& name = "file.bin") const { return home.DownloadDir() + "/" + name; }

    const QByteArray file = RandomBytes(1'048'576, 31);
    ScriptedHttpServer http;
};

TEST_F(EngineFaultsTest, ASilentServerAfterItsHeadersTimesOut) {
    // every range gets its head and then nothing at all
    http.ServeBy("/f.bin", [](const ScriptedHttpServer::Request& r) {
        const qint64 start = RangeStart(r);
        return Reply{PartialHead(start, 999'999, 1'000'000), false};
    });
    DownloadRun d(http.Url("/f.bin"), Local());
    d.Start(4);
    EXPECT_FALSE(d.Wait(20000));
    ASSERT_TRUE(d.failed) << "the download was still waiting";
    EXPECT_EQ(d.downloader->LastError, Vocabulary().Timeout);
}

TEST_F(EngineFaultsTest, ASilentFtpDataConnectionTimesOut) {
    ScriptedFtpServer ftp;
    ftp.AddFile("f.bin", file.left(1000));
    ftp.Override("RETR", "150 Opening BINARY mode data connection."); // and no data follows
    ASSERT_TRUE(ftp.Start());
    DownloadRun d("ftp://127.0.0.1:" + QString::number(ftp.Port()) + "/f.bin", Local());
    d.Start(1);
    EXPECT_FALSE(d.Wait(20000));
    ASSERT_TRUE(d.failed) << "the download was still waiting";
    EXPECT_EQ(d.downloader->LastError, Vocabulary().Timeout);
}

TEST_F(EngineFaultsTest, RangesTheServerCutsShortAreAskedForAgainAndTheTotalIsTheSize) {
    // at most 100,000 bytes per response, with the true total in Content-Range
    http.ServeBy("/f.bin", [this](const ScriptedHttpServer::Request& r) {
        const qint64 start = RangeStart(r);
        const qint64 last = std::min<qint64>(start + 99'999, file.size() - 1);
        return Reply{PartialHead(start, last, file.size()) + file.mid(start, last - start + 1)};
    });
    DownloadRun d(http.Url("/f.bin"), Local());
    d.Start(4);
    ASSERT_TRUE(d.Wait());
    EXPECT_EQ(d.record->FileSize, file.size());
    EXPECT_EQ(d.downloader->Slots.Count(), 4);
    EXPECT_EQ(d.Join(), file);
}

TEST_F(EngineFaultsTest, ARangeWithAnotherTotalFailsAndNothingIsJoined) {
    // the first answer names the true size; every later one another (a changed file), and
    // each serves at most 100,000 bytes, so that no part can take the whole file over
    http.ServeBy("/f.bin", [this](const ScriptedHttpServer::Request& r) {
        const qint64 start = RangeStart(r);
        const qint64 total = start == 0 ? file.size() : file.size() - 1;
        const qint64 last = std::min<qint64>(start + 99'999, total - 1);
        return Reply{PartialHead(start, last, total) + file.mid(start, last - start + 1)};
    });
    DownloadRun d(http.Url("/f.bin"), Local());
    d.Start(4);
    EXPECT_FALSE(d.Wait());
    EXPECT_TRUE(d.failed);
    EXPECT_EQ(d.record->FileSize, file.size());
}

TEST_F(EngineFaultsTest, AFirstPartOnAServerWithoutRangesStartsOverFromItsFirstByte) {
    // no Accept-Ranges, and every request gets the whole file with a 200
    http.Serve("/f.bin", {ScriptedHttpServer::Response(200, "OK", {}, file)});
    DownloadRun d(http.Url("/f.bin"), Local());
    d.record->FileSize = file.size();
    d.record->Save();
    WriteTestFile(d.record->TempFileName + ".0", QByteArray(5000, 'M')); // paused earlier
    d.Start(4);
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    EXPECT_EQ(http.Requests().value(0).headers.value("range"), "bytes=5000-");
    EXPECT_EQ(d.Join(), file);
}

TEST_F(EngineFaultsTest, AServerThatNamesNoLengthGivesAnUnknownSizeThenTheRealOne) {
    // no length: the body ends when the connection closes
    http.Serve("/f.bin", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + file});
    DownloadRun d(http.Url("/f.bin"), Local());
    bool sizeKnown = false;
    d.Start(4);
    d.downloader->OnFileSizeRequestDone = [&](TDownloader*) { sizeKnown = true; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizeKnown || d.allDone; }, 30000));
    EXPECT_TRUE(sizeKnown) << "\"file size known\" never came";
    ASSERT_TRUE(d.Wait());
    EXPECT_EQ(d.record->FileSize, file.size());
    EXPECT_EQ(d.downloader->Slots.Count(), 1);
    EXPECT_EQ(d.Join(), file);
}

TEST_F(EngineFaultsTest, ResumeFromWhatIsOnDisk) {
    NginxServer nginx;
    nginx.AddFile("file.bin", file);
    ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    const qint64 q = file.size() / 4;
    struct Case {
        const char* name;
        QList<qint64> parts; // part files on disk, each holding marker bytes
        int slots;           // connections as the resumed download starts
    };
    const Case cases[] = {
        {"the record names parts, the folder has none", {}, 1}, // it starts over
        {"the first part file is gone", {q, 2 * q}, 3},
        {"every part", {0, q, 2 * q, 3 * q}, 4},
        {"a stale part past the end of the file", {0, q, 2 * q, 3 * q, 2 * file.size()}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRun d(nginx.HttpUrl("/file.bin"), Local(c.name));
        d.record->FileSize = file.size();
        d.record->NumOfParts = 4;
        d.record->Save();
        // 100 marker bytes at the start of each part: a resume keeps them, a new fetch would not
        QByteArray expected = file;
        for (qint64 start : c.parts) {
            WriteTestFile(d.record->TempFileName + "." + QString::number(start), QByteArray(100, 'Z'));
            if (start < file.size()) expected.replace(start, 100, QByteArray(100, 'Z'));
        }
        d.Start(4);
        EXPECT_EQ(d.downloader->Slots.Count(), c.slots);
        ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
        EXPECT_EQ(d.Join(), expected);
    }
}

TEST_F(EngineFaultsTest, AMirrorThatCannotBeFetchedIsNeverChosen) {
    NginxServer nginx;
    nginx.AddFile("file.bin", file);
    ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    // a mirror list line without a scheme
    const QString main = nginx.HttpUrl("/file.bin");
    WriteTestFile(ProgramFolder() + "mirrors.lst",
                  ("x,y,1," + main + "\r\nx,y,1," + main.mid(QString("http://").size()) + "\r\n").toUtf8());
    DownloadRun d(main, Local());
    d.Start(4, true);
    ASSERT_GE(d.downloader->Mirrors.Count(), 2);
    // before any ping has answered, a mirror without slots would weigh least
    for (int i = 0; i < 4; ++i) {
        const TFileMirror* chosen = d.downloader->ChooseMirror();
        ASSERT_NE(chosen, nullptr);
        EXPECT_TRUE(IsFetchableUrl(chosen->Url)) << chosen->Url.Url.toStdString();
    }
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    EXPECT_EQ(d.Join(), file);
}

TEST_F(EngineFaultsTest, SizesPast4GiBSplitIntoRangesPast4GiB) {
    const qint64 size = 5'368'709'120; // 5 GiB; the server sends heads only
    http.ServeBy("/big.bin", [size](const ScriptedHttpServer::Request& r) {
        return Reply{PartialHead(RangeStart(r), size - 1, size), false};
    });
    WriteInteger("Options", "TimeOutTime", 60000);
    DownloadRun d(http.Url("/big.bin"), Local("big.bin"));
    d.Start(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.Requests().size() == 4; }, 30000));
    QStringList ranges;
    for (const auto& r : http.Requests()) ranges.append(QString::fromLatin1(r.headers.value("range")));
    ranges.sort();
    EXPECT_EQ(ranges, QStringList({"bytes=0-", "bytes=1342177280-", "bytes=2684354560-",
                                   "bytes=4026531840-"}));
    EXPECT_EQ(d.record->FileSize, size);
    EXPECT_EQ(d.downloader->Slots.GetSlot(3)->EndB(), size - 1);
    d.downloader->Pause();
}

TEST_F(EngineFaultsTest, FtpSplitsAndResumes) {
    VsftpdServer ftp;
    ftp.AddFile("pub/file.bin", file);
    ASSERT_TRUE(ftp.Start()) << ftp.Error().toStdString();
    const QString url = ftp.Url("/pub/file.bin");
    {
        SCOPED_TRACE("a new download");
        DownloadRun fresh(url, Local("fresh.bin"));
        fresh.Start(4);
        ASSERT_TRUE(fresh.Wait()) << fresh.downloader->LastError.toStdString();
        EXPECT_EQ(fresh.Join(), file);
    }
    DownloadRun d(url, Local());
    d.record->FileSize = file.size();
    d.record->NumOfParts = 4;
    d.record->Save();
    // the second part is complete, the first and third have begun (with marker bytes)
    const qint64 q = file.size() / 4;
    QByteArray expected = file;
    WriteTestFile(d.record->TempFileName + ".0", QByteArray(300, 'A'));
    WriteTestFile(d.record->TempFileName + "." + QString::number(q), file.mid(q, q));
    WriteTestFile(d.record->TempFileName + "." + QString::number(2 * q), QByteArray(300, 'C'));
    expected.replace(0, 300, QByteArray(300, 'A'));
    expected.replace(2 * q, 300, QByteArray(300, 'C'));
    d.Start(4);
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    EXPECT_EQ(d.Join(), expected);
}

} // namespace

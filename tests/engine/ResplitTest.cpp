// Parts divided again while they run: a slow mirror's far range moves to a fast one, a
// mirror that lies once it is given such a range is dropped, and a program killed right
// after a division resumes from its part files. Every download must end byte-identical.
#include "engine/PartFiles.h"
#include "foundation/Unit_Registry.h"
#include "platform/Paths.h"
#include "support/DownloadRun.h"
#include "support/NginxServer.h"
#include "support/ScriptedFtpServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestData.h"
#include "support/VsftpdServer.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

namespace {

using Reply = ScriptedHttpServer::Reply;

QString HostPort(const QString& url) {
    const TUrl u(url);
    return u.Host + ":" + QString::number(u.Port);
}

// The first byte a request asks for ("Range: bytes=N-"), 0 without a Range header.
qint64 RangeStart(const ScriptedHttpServer::Request& request) {
    const QByteArray range = request.headers.value("range");
    return range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
}

void SetOptions(const QString& partial) {
    WriteString("Options", "PartialDownloadsDirectory", partial);
    WriteInteger("Options", "SmallestSplitSize", 100);
    WriteInteger("Options", "MirrorTimeOutTime", 5000);
    WriteInteger("Options", "TimeOutTime", 10000);
}

void WriteMirrors(const QStringList& bases) {
    QByteArray text = "// test mirrors\r\n";
    for (const QString& b : bases)
        text += "x,y,1," + b.toUtf8() + "\r\n";
    WriteTestFile(ProgramFolder() + "mirrors.lst", text);
}

// Two servers of the same file: 64 KiB/s and 2 MiB/s per connection, so that the slow one
// is measured far below a third of the fast one whatever second nginx's bursts fall in.
class ResplitTest : public TempHomeTest {
protected:
    void SetUp() override {
        SetOptions(Partial());
        slow.AddFile("f.bin", file);
        fast.AddFile("f.bin", file);
        ASSERT_TRUE(slow.Start()) << slow.Error().toStdString();
        ASSERT_TRUE(fast.Start()) << fast.Error().toStdString();
    }
    QString Partial() const { return home.Path() + "/partial"; }
    QString Local() const { return home.DownloadDir() + "/f.bin"; }
    int PartFileCount() const {
        int files = 0;
        for (const TPartSummary& s : SummarisePartFiles(Partial()))
            files += s.files;
        return files;
    }

    const QByteArray file = RandomBytes(12 * 1024 * 1024, 71);
    NginxServer slow{{{"/", "64k"}}};
    NginxServer fast{{{"/", "2m"}}};
};

TEST_F(ResplitTest, AFastMirrorTakesTheFarRangeOfAPartOnASlowOne) {
    VsftpdServer slowFtp(64 * 1024), fastFtp(2 * 1024 * 1024);
    for (VsftpdServer* ftp : {&slowFtp, &fastFtp}) {
        ftp->AddFile("f.bin", file);
        ASSERT_TRUE(ftp->Start()) << ftp->Error().toStdString();
    }
    const struct {
        const char* name;
        QString slowBase, fastBase;
    } cases[] = {
        {"http", slow.HttpUrl("/"), fast.HttpUrl("/")},
        {"ftp", slowFtp.Url("/"), fastFtp.Url("/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteMirrors({c.slowBase, c.fastBase});
        DownloadRun d(c.slowBase + "f.bin", home.DownloadDir() + "/" + c.name);
        // the first part stays on the slow address typed, the second goes to the fast mirror
        d.StartPinged(
            2, DownloadRun::FixedPings({{HostPort(c.slowBase), 50}, {HostPort(c.fastBase), 10}}));
        const qint64 half = file.size() / 2;
        QList<qint64> fastStarts;
        bool secondRunningAtFirstSplit = false, split = false;
        d.downloader->OnSlotChange = [&](TDownloader* x, TPartDownloadSlot* slot) {
            if (slot->Mirror && slot->Mirror->Url.Url == c.fastBase + "f.bin" &&
                !fastStarts.contains(slot->StartB()))
                fastStarts.append(slot->StartB());
            if (split || x->Slots.Count() <= 2) return;
            split = true;
            for (int i = 0; i < x->Slots.Count(); ++i)
                if (x->Slots.GetSlot(i)->StartB() == half)
                    secondRunningAtFirstSplit = x->Slots.GetSlot(i)->StatusText != "Done";
        };
        ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
        // the slow part was divided before any connection was free, and the fast mirror
        // fetched a range that began inside the slow part's
        EXPECT_TRUE(secondRunningAtFirstSplit);
        QStringList starts;
        for (qint64 start : fastStarts)
            starts.append(QString::number(start));
        EXPECT_TRUE(std::any_of(fastStarts.begin(), fastStarts.end(),
                                [&](qint64 start) { return start > 0 && start < half; }))
            << "the fast mirror's ranges began at " << starts.join(", ").toStdString();
        // the slots stay in range order, one range after the other; every range is a part
        // file, and the record counts them all
        const TPartDownloadSlots& slots = d.downloader->Slots;
        EXPECT_EQ(slots.GetSlot(0)->StartB(), 0);
        for (int i = 0; i + 1 < slots.Count(); ++i)
            EXPECT_EQ(slots.GetSlot(i)->EndB() + 1, slots.GetSlot(i + 1)->StartB()) << i;
        EXPECT_EQ(slots.GetSlot(slots.Count() - 1)->EndB(), file.size() - 1);
        EXPECT_GT(d.downloader->Slots.Count(), 2);
        EXPECT_EQ(PartFileCount(), d.downloader->Slots.Count());
        EXPECT_EQ(d.record->NumOfParts, d.downloader->Slots.Count());
        EXPECT_EQ(d.Join(), file);
    }
}

TEST_F(ResplitTest, AMirrorThatLiesAboutAFarRangeIsDroppedAndThePartMoves) {
    struct Case {
        const char* name;
        std::function<QByteArray(qint64 start)> lie;
        TFileMirrorError mark;
    };
    const qint64 size = file.size();
    const auto head = [size](qint64 start, qint64 total, qint64 length) {
        return "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " +
               QByteArray::number(start) + "-" + QByteArray::number(size - 1) + "/" +
               QByteArray::number(total) + "\r\nContent-Length: " + QByteArray::number(length) +
               "\r\nConnection: close\r\n\r\n";
    };
    const Case cases[] = {
        {"another total",
         [&](qint64 start) { return head(start, size + 1, size - start) + file.mid(start); },
         fmeFileSizeMismatch},
        {"the whole file with a 200",
         [&](qint64) {
             return ScriptedHttpServer::Response(200, "OK", {"Accept-Ranges: bytes"}, file);
         },
         fmeResumeNotSupported},
        {"a body shorter than its range",
         [&](qint64 start) { return head(start, size, 1000) + file.mid(start, 1000); },
         fmeLostConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the liar serves its first range honestly at 2 MiB/s, which measures it fastest,
        // and lies to every request after that
        ScriptedHttpServer liar("127.0.0.2");
        QList<qint64> lied;
        liar.ServeBy("/f.bin", [&](const ScriptedHttpServer::Request& r) {
            if (liar.Requests().size() == 1)
                return Reply{ScriptedHttpServer::FileResponse(file, r), true, -1, 2 * 1024 * 1024};
            lied.append(RangeStart(r));
            return Reply{c.lie(RangeStart(r))};
        });
        WriteMirrors({slow.HttpUrl("/"), liar.Url("/"), fast.HttpUrl("/")});
        DownloadRun d(slow.HttpUrl("/f.bin"), home.DownloadDir() + "/" + c.name);
        // the fast honest mirror answers pings last: it is only tried once the liar is gone
        d.StartPinged(2, DownloadRun::FixedPings({{HostPort(slow.HttpUrl("/")), 50},
                                                  {HostPort(liar.Url("/")), 10},
                                                  {HostPort(fast.HttpUrl("/")), 200}}));
        ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
        ASSERT_FALSE(lied.isEmpty()) << "no range was divided onto the liar";
        EXPECT_GT(lied.first(), 0);
        EXPECT_LT(lied.first(), size / 2) << "the lie was not about a far range of the slow part";
        const TFileMirror* mirror = d.downloader->Mirrors.GetMirror(liar.Url("/f.bin"));
        ASSERT_NE(mirror, nullptr);
        EXPECT_EQ(int(mirror->ErrorState), int(c.mark));
        EXPECT_EQ(d.Join(), file);
    }
}

TEST_F(ResplitTest, AnFtpMirrorNamingAnotherSizeIsDroppedBeforeItSendsAByte) {
    // another file under the same name: a byte of it would spoil the download
    ScriptedFtpServer ftp;
    QByteArray other = file;
    for (char& c : other)
        c = char(~c);
    ftp.AddFile("f.bin", other + "tail");
    ASSERT_TRUE(ftp.Start());
    const QString ftpBase = "ftp://127.0.0.1:" + QString::number(ftp.Port()) + "/";
    WriteMirrors({fast.HttpUrl("/"), ftpBase});
    DownloadRun d(fast.HttpUrl("/f.bin"), Local());
    d.StartPinged(
        2, DownloadRun::FixedPings({{HostPort(fast.HttpUrl("/")), 50}, {HostPort(ftpBase), 10}}));
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    const TFileMirror* mirror = d.downloader->Mirrors.GetMirror(ftpBase + "f.bin");
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(int(mirror->ErrorState), int(fmeFileSizeMismatch));
    const QList<QByteArray> commands = ftp.Commands();
    EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), [](const QByteArray& c) {
        return c.startsWith("RETR");
    })) << "the other file was asked for";
    EXPECT_EQ(d.Join(), file);
}

// Run only as the child of the test below. Arguments: url=... (a new download) or base=...
// (its record, to resume), local=..., partial=..., mirrors=<base>,<base>...,
// pings=<host:port>=<ms>,..., and kill=1 to die by SIGKILL at the first division of a part.
TEST(ResplitChild, DISABLED_DownloadsAndJoins) {
    QHash<QString, QString> args;
    for (const QString& a : QCoreApplication::arguments())
        if (const qsizetype eq = a.indexOf('='); eq > 0) args.insert(a.left(eq), a.mid(eq + 1));
    SetOptions(args.value("partial"));
    WriteMirrors(args.value("mirrors").split(','));
    QHash<QString, int> pings;
    for (const QString& p : args.value("pings").split(','))
        pings.insert(p.section('=', 0, 0), p.section('=', 1).toInt());
    DownloadRun d(args.value("url"), args.value("local"), args.value("base"));
    std::printf("record %s\n", qPrintable(d.record->TempFileName));
    std::fflush(stdout);
    d.StartPinged(2, DownloadRun::FixedPings(pings));
    if (args.value("kill") == "1")
        d.downloader->OnSlotChange = [](TDownloader* x, TPartDownloadSlot*) {
            if (x->Slots.Count() > 2) std::raise(SIGKILL);
        };
    ASSERT_TRUE(d.Wait(120000)) << d.downloader->LastError.toStdString();
    d.Join();
}

TEST_F(ResplitTest, KilledRightAfterADivisionItResumesByteIdentical) {
    const QString pings =
        HostPort(slow.HttpUrl("/")) + "=50," + HostPort(fast.HttpUrl("/")) + "=10";
    const QStringList common = {"--gtest_also_run_disabled_tests",
                                "--gtest_filter=ResplitChild.DISABLED_DownloadsAndJoins",
                                "partial=" + Partial(), "pings=" + pings,
                                "mirrors=" + slow.HttpUrl("/") + "," + fast.HttpUrl("/")};
    struct Case {
        const char* name;
        bool selfKill; // inside the division's first event; else as soon as its file shows
    };
    const Case cases[] = {{"killed by itself as the new range starts", true},
                          {"killed from outside once the new part file is there", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString local = home.DownloadDir() + "/" + c.name;
        QProcess first;
        first.start(QCoreApplication::applicationFilePath(),
                    common + QStringList{"url=" + slow.HttpUrl("/f.bin"), "local=" + local,
                                         QString("kill=") + (c.selfKill ? "1" : "0")});
        ASSERT_TRUE(first.waitForStarted());
        QString base;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                while (first.canReadLine()) {
                    const QString line = QString::fromLocal8Bit(first.readLine()).trimmed();
                    if (line.startsWith("record ")) base = line.mid(7);
                }
                if (!c.selfKill && PartFileCount() > 2 && first.processId() > 0)
                    ::kill(pid_t(first.processId()), SIGKILL);
                return first.state() == QProcess::NotRunning;
            },
            60000));
        ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << first.readAll().toStdString();
        ASSERT_FALSE(base.isEmpty());
        EXPECT_GT(PartFileCount(), 2) << "killed before the division reached the disk";

        QProcess resumed;
        resumed.start(QCoreApplication::applicationFilePath(),
                      common + QStringList{"base=" + base});
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return resumed.state() == QProcess::NotRunning; }, 120000));
        EXPECT_EQ(resumed.exitCode(), 0) << resumed.readAll().toStdString();
        EXPECT_EQ(ReadTestFile(local), file);
        EXPECT_EQ(PartFileCount(), 0);
    }
}

} // namespace

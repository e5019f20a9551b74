/*
 * Runs whole downloads in a temporary home against local servers and compares the joined file, or
 * the error left behind, with what each server's behaviour should lead to. A real nginx serves the
 * plain and the slowed file, while scripted servers and bare sockets play the awkward ones. Most
 * tests drive a Download, which builds the record and downloader, waits on their events and then
 * joins the parts. Tests that need part files on disk beforehand build record and downloader by
 * hand, since the downloader looks at the disk while it is constructed. Progress depends on the Qt
 * event loop, which runs inside the qWaitFor calls.
 */
#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/DMDownloader.h"
#include "engine/Unit_CombineParts.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "support/NginxServer.h"
#include "support/PartRunner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <algorithm>
#include <utility>

namespace {

// One download as the download system would run it: the record, the downloader, and what
// its events said.
struct Download {
    // Declared before the downloader, which keeps a raw pointer to it: members are destroyed in
    // reverse order, so the timer goes first, then the downloader, then the record.
    std::unique_ptr<TLocalDownloadinfo> record;
    std::unique_ptr<TDownloader> downloader;
    bool allDone = false, failed = false;
    int deletedSlots = 0, partSpeeds = 0;
    QTimer timeOuts; // the download system checks every second; the tests check more often

    // With a pinger the mirrors get its fixed times before the first connection is made,
    // so the split sees them all.
    Download(const QString& url, const QString& local, int split, const QString& base = {},
             TPinger pinger = {}) {
        // Without a base a new record is made and saved. With one, the record is loaded from the
        // files of that name, and url and local are ignored.
        if (base.isEmpty()) {
            record = std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(url), "");
            record->LocalFileName = local;
            record->Save();
        } else {
            record = std::make_unique<TLocalDownloadinfo>(nullptr, base);
        }
        Start(split, std::move(pinger));
    }
    void Start(int split, TPinger pinger) {
        if (!pinger) {
            downloader = std::make_unique<TDownloader>(record.get(), split, true, true, true, true);
        } else {
            downloader = std::make_unique<TDownloader>(record.get(), split, true, true, false,
                                                       false, std::move(pinger));
            // The handler holds a reference to this local, so it is cleared below before the local
            // goes out of scope.
            int pinged = 0;
            downloader->OnPingedMirror = [&](TDownloader*, TFileMirror*, int) { ++pinged; };
            // The mirror count is read again at each poll, so mirrors added while waiting are
            // waited for too.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return pinged == downloader->Mirrors.Count(); }, 30000));
            downloader->OnPingedMirror = nullptr;
            downloader->CanStartNow = true;
            downloader->Slots.GetSlot(0)->Start(); // as the constructor does when it may
        }
        // Each handler captures this, so a Download has to stay at one address while it runs. They
        // are set before the waits in Wait run the event loop.
        downloader->OnAllPartsDone = [this](TDownloader*) { allDone = true; };
        downloader->OnDownloadError = [this](TDownloader*) { failed = true; };
        downloader->OnSlotDelete = [this](TDownloader*, TPartDownloadSlot*) { ++deletedSlots; };
        downloader->OnPartSpeed = [this](TDownloader*, const QString&, qint64) { ++partSpeeds; };
        downloader->StartDownload();
        QObject::connect(&timeOuts, &QTimer::timeout,
                         [this] { downloader->CheckSlotsForTimeOut(TickCount()); });
        // Started after StartDownload, so the first time-out check comes 100 ms into the run.
        timeOuts.start(100);
    }
    bool Wait() {
        // A failure ends the wait early and still gives false, as does running out of time. A test
        // that expects a failure has to look at failed as well to tell the two apart.
        return QTest::qWaitFor([this] { return allDone || failed; }, 60000) && allDone;
    }
    // Joins the parts as the download system does and gives the file's bytes.
    QByteArray Join() {
        bool joined = false;
        // The callback's bool is ignored: callers judge the join by comparing the returned bytes.
        TCombineParts::Start({record->TempFileName, record->LocalFileName, record->FileSize},
                             {{}, {}, [&](bool) { joined = true; }});
        EXPECT_TRUE(QTest::qWaitFor([&] { return joined; }, 60000));
        return ReadTestFile(record->LocalFileName);
    }
};

// Gives each test its own nginx and settings in a temporary home. Mirror lists and options have to
// be written before a Download is made, because its constructor starts the work.
class DownloaderTest : public TempHomeTest {
protected:
    void SetUp() override {
        WriteString("Options", "PartialDownloadsDirectory", home.Path() + "/partial");
        // With this limit the parts of about 250,000 bytes used here are allowed, while a file of
        // 102,400 bytes (100 times 1024) stays whole.
        WriteInteger("Options", "SmallestSplitSize", 100);
        // The silent-mirror test needs these limits to run out well within the 60 seconds that
        // Wait allows.
        WriteInteger("Options", "MirrorTimeOutTime", 800);
        WriteInteger("Options", "TimeOutTime", 1500);
        nginx.AddFile("file.bin", file);
        // The same bytes under the rate-limited folder, for tests in which transfers must last
        // long enough to overlap or be interrupted.
        nginx.AddFile("slow/file.bin", file);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its server.
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    }
    QString Local(const QString& name = "file.bin") const {
        return home.DownloadDir() + "/" + name;
    }
    void WriteMirrors(const QStringList& bases) {
        // An empty list of bases leaves just this comment line, so the file exists but names no
        // mirror.
        QByteArray text = "// test mirrors\r\n";
        for (const QString& b : bases)
            text += "x,y,1," + b.toUtf8() + "\r\n";
        WriteTestFile(ProgramFolder() + "mirrors.lst", text);
    }
    QString NginxBase(const QString& folder = "/") const { return nginx.HttpUrl(folder); }
    // Fixed ping times by "host:port"; nginx answers in 50 ms.
    TPinger Pings(QHash<QString, int> times) const {
        // The hash is a copy and the lambda copies it again, so the pinger stays valid after this
        // call. A host and port that are not listed get -1.
        times.insert("127.0.0.1:" + QString::number(nginx.HttpPort()), 50);
        return [times](const QString& host, int port) {
            return times.value(host + ":" + QString::number(port), -1);
        };
    }
    static QString HostPort(const QString& base) {
        // Goes through TUrl so that the key has the same host:port form that the pinger builds.
        const TUrl url(base);
        return url.Host + ":" + QString::number(url.Port);
    }
    // The file with every byte changed: what a server holds when it must not be fetched.
    static QByteArray Inverted(QByteArray data) {
        // Flipping every bit leaves no byte equal to its original, so a single byte from the wrong
        // source makes a comparison fail. The parameter is a copy, and the caller's data stays as
        // it was.
        for (char& c : data)
            c = char(~c);
        return data;
    }

    const QByteArray file = RandomBytes(1'000'000, 11);
    NginxServer nginx{{{"/slow/", "200k"}}};
};

// The plain case: 1,000,000 bytes over four slow connections, about 250,000 bytes each, with the
// slots, the record and the joined bytes all in agreement at the end.
TEST_F(DownloaderTest, SplitsIntoFourPartsAndJoinsThemByteForByte) {
    // each connection is slowed down, so every part is fetched by its own slot
    Download d(nginx.HttpUrl("/slow/file.bin"), Local(), 4);
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    EXPECT_EQ(d.downloader->Slots.Count(), 4);
    EXPECT_EQ(d.record->NumOfParts, 4);
    EXPECT_EQ(d.record->FileSize, file.size());
    EXPECT_EQ(d.record->ImageIndex, ImageIndex::Done);
    EXPECT_EQ(d.downloader->ResumeSupport, rsYes);
    EXPECT_EQ(d.Join(), file);
    // Looked at after the join, since the part files are its input. Parts are named by their start
    // offset, so the patterns match ".0" and ".250000" but not the record's ".dat".
    EXPECT_TRUE(
        QDir(home.Path() + "/partial").entryList({"*.0", "*.[1-9]*"}, QDir::Files).isEmpty());
}

TEST_F(DownloaderTest, AFastPartTakesOverTheRangesOfPartsThatHaveNotBegun) {
    // the first connection gets the whole file at once; the later parts are never answered
    ScriptedHttpServer scripted;
    // A hold of -1 sends the reply in full and 0 holds it back from its first byte. A request
    // without a Range header counts as one from byte 0, so the first connection is served either
    // way.
    scripted.ServeBy("/f.bin", [&](const ScriptedHttpServer::Request& r) {
        return ScriptedHttpServer::Reply{
            ScriptedHttpServer::FileResponse(file, r), true,
            r.headers.value("range", "bytes=0-").startsWith("bytes=0-") ? -1 : 0};
    });
    Download d(scripted.Url("/f.bin"), Local(), 4);
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    // Three of the four slots are deleted as the first part grows over their ranges, and the
    // record's part count has to follow, or the join would expect parts that do not exist.
    EXPECT_EQ(d.deletedSlots, 3);
    EXPECT_EQ(d.downloader->Slots.Count(), 1);
    EXPECT_EQ(d.record->NumOfParts, 1);
    EXPECT_EQ(d.Join(), file);
}

TEST_F(DownloaderTest, ResumesFromItsPartFilesAfterAStop) {
    QString base;
    {
        Download d(nginx.HttpUrl("/slow/file.bin"), Local(), 4);
        // Copied out because the record is destroyed at the end of this block.
        base = d.record->TempFileName;
        // Stops at about a fifth of the file: enough for part files to have content, too little
        // for the download to be complete.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return d.downloader->TransferCount() > 200'000; }, 30000));
        EXPECT_EQ(d.downloader->Slots.Count(), 4);
        // as a killed process leaves it: no pause, the objects simply go
    }
    // the same record, now from the fast location, which holds other bytes: a part that
    // was fetched again would show them
    const QByteArray changed = Inverted(file);
    nginx.AddFile("file.bin", changed);
    {
        // The saved record sits beside the parts. Changing its URL here makes the resumed download
        // fetch from the fast location, and it has to be on disk before the record is loaded
        // again.
        TIniFile ini(base + ".dat");
        ini.WriteString("Options", "URL", nginx.HttpUrl("/file.bin"));
        ini.UpdateFile();
    }
    QByteArray expected = changed;
    qint64 kept = 0;
    for (const QString& name :
         QDir(home.Path() + "/partial").entryList({"*.[0-9]*"}, QDir::Files)) {
        // The suffix is the part's first byte: a name ending in ".250000" gives 250000.
        const qint64 start = QFileInfo(name).suffix().toLongLong();
        const QByteArray bytes = ReadTestFile(home.Path() + "/partial/" + name);
        // What is on disk is laid over the new server bytes, so the expected file has old bytes
        // where parts were kept and inverted ones where fetching went on.
        expected.replace(start, bytes.size(), bytes);
        kept += bytes.size();
    }
    // With nothing kept, a download that started over would pass as well.
    ASSERT_GT(kept, 0);
    WriteMirrors({});
    Download again(QString(), QString(), 4, base);
    EXPECT_EQ(again.record->NumOfParts, 4);
    ASSERT_TRUE(again.Wait()) << again.downloader->LastError.toStdString();
    EXPECT_EQ(again.Join(), expected);
}

TEST_F(DownloaderTest, AFailingMirrorMovesItsSlotsElsewhere) {
    QTcpServer closed; // a port that accepts nothing once closed
    // Port 0 lets the system pick a free port. It has to be read before close, after which
    // serverPort gives 0.
    closed.listen(QHostAddress("127.0.0.2"), 0);
    const QString dead = "http://127.0.0.2:" + QString::number(closed.serverPort()) + "/";
    closed.close();
    ScriptedHttpServer missingServer; // answers 404 to everything
    const QString missing = missingServer.Url("/missing/");
    // Each base ends in a slash, and the downloader's mirrors carry the file name after it, as the
    // URLs checked below show.
    WriteMirrors({NginxBase("/slow/"), dead, missing});
    // the bad mirrors answer pings first: the split gives the dead one two parts (weights
    // 10 and 20 against 20 and 50) and the missing one the last
    Download d(nginx.HttpUrl("/slow/file.bin"), Local(), 4, {},
               Pings({{HostPort(dead), 10}, {HostPort(missing), 20}}));
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    EXPECT_EQ(d.Join(), file);
    // A refused connection and a 404 must leave different marks, and the mirror that worked must
    // stay unmarked.
    const struct {
        QString url;
        TFileMirrorError mark;
    } marks[] = {
        {nginx.HttpUrl("/slow/file.bin"), fmeNone},
        {dead + "file.bin", fmeCouldNotConnect},
        {missing + "file.bin", fmeFileNotFound},
    };
    for (const auto& m : marks) {
        // Without this check the loop below would pass silently for a URL that is not among the
        // mirrors.
        ASSERT_NE(d.downloader->Mirrors.GetMirror(m.url), nullptr) << m.url;
        for (const auto& mirror : d.downloader->Mirrors)
            if (mirror->Url.Url == m.url) {
                EXPECT_EQ(mirror->ErrorState, m.mark) << m.url;
            }
    }
    // Shows that the 404 mark came from a real request and not from the mirror being passed over.
    EXPECT_TRUE(std::any_of(missingServer.Requests().begin(), missingServer.Requests().end(),
                            [](const auto& r) { return r.target == "/missing/file.bin"; }));
}

TEST_F(DownloaderTest, ASilentMirrorTimesOutAndTheSlotMovesOn) {
    // The connection itself succeeds because the socket is listening, which is why the mark
    // expected below is fmeLostConnection and not fmeCouldNotConnect.
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress("127.0.0.4"), 0));
    const QString silentBase = "http://127.0.0.4:" + QString::number(silent.serverPort()) + "/";
    WriteMirrors({NginxBase("/slow/"), silentBase});
    // the silent mirror answers pings first, so the split sends it three parts
    Download d(nginx.HttpUrl("/slow/file.bin"), Local(), 4, {},
               Pings({{HostPort(silentBase), 10}}));
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    EXPECT_EQ(d.Join(), file);
    TFileMirror* mirror = d.downloader->Mirrors.GetMirror(silentBase + "file.bin");
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->ErrorState, fmeLostConnection);
    EXPECT_EQ(d.downloader->Mirrors.GetMirror(nginx.HttpUrl("/slow/file.bin"))->ErrorState,
              fmeNone);
}

TEST_F(DownloaderTest, AServerWithoutRangesIsFetchedByOneSlot) {
    ScriptedHttpServer scripted;
    // A plain 200 with the whole body and no Accept-Ranges, so the four requested slots must
    // shrink to one.
    scripted.Serve("/f.bin", {ScriptedHttpServer::Response(200, "OK", {}, file)});
    Download d(scripted.Url("/f.bin"), Local(), 4);
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    EXPECT_EQ(d.downloader->Slots.Count(), 1);
    EXPECT_EQ(d.downloader->ResumeSupport, rsNo);
    EXPECT_EQ(d.Join(), file);
}

TEST_F(DownloaderTest, AServerWithoutALengthIsFetchedAndJoined) {
    ScriptedHttpServer scripted;
    // Ranges are offered but there is no Content-Length, so the size is unknown and the body ends
    // when the connection closes.
    scripted.Serve("/f.bin", {"HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n\r\n" + file});
    Download d(scripted.Url("/f.bin"), Local(), 4);
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    EXPECT_EQ(d.record->FileSize, file.size()); // learnt when its one part ended
    EXPECT_TRUE(d.downloader->AllPartsDone());
    EXPECT_EQ(d.Join(), file);
}

TEST_F(DownloaderTest, NotFoundOnTheFirstConnectionFailsTheDownload) {
    Download d(nginx.HttpUrl("/missing.bin"), Local(), 4);
    EXPECT_FALSE(d.Wait());
    // Wait also gives false when time runs out, so this shows that the download really reported a
    // failure.
    EXPECT_TRUE(d.failed);
    EXPECT_EQ(d.downloader->LastError, "File not found");
    EXPECT_EQ(d.record->Status, "File not found");
    EXPECT_EQ(d.record->ImageIndex, ImageIndex::Failed);
}

TEST_F(DownloaderTest, TheSplitStartsAfterWhatTheFirstPartAlreadyHolds) {
    // every reply stops after its headers: the ranges asked for are what the parts fetch
    ScriptedHttpServer scripted;
    scripted.ServeBy("/f.bin", [&](const ScriptedHttpServer::Request& r) {
        const QByteArray bytes = ScriptedHttpServer::FileResponse(file, r);
        // The position of the blank line plus its four characters is the length of the headers, so
        // no body byte is sent and no part can grow during the test.
        return ScriptedHttpServer::Reply{bytes, true, bytes.indexOf("\r\n\r\n") + 4};
    });
    auto record =
        std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(scripted.Url("/f.bin")), "");
    record->LocalFileName = Local();
    record->Save();
    // Has to exist before the downloader is constructed, as that is when the first part's length
    // is taken into account.
    WriteTestFile(record->TempFileName + ".0", file.left(10'000));
    TDownloader downloader(record.get(), 4, false, true, true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripted.Requests().size() == 4; }, 30000));
    QStringList ranges;
    for (const auto& r : scripted.Requests())
        ranges.append(QString(r.headers.value("range")));
    // Requests arrive in varying order. Sorting as text is enough here because the starts differ
    // in their first digit.
    ranges.sort();
    // The 990,000 bytes still missing are shared out, not the whole million: 990,000 / 4 =
    // 247,500, so the parts begin fetching at 10,000, then 257,500, 505,000 and 752,500.
    const QStringList starts = {"bytes=10000-", "bytes=257500-", "bytes=505000-", "bytes=752500-"};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ranges.value(i).startsWith(starts[i])) << ranges.join(" | ");
    // The first slot still covers the file from byte 0, although its request began at 10,000:
    // StartB is where the part begins, not where fetching resumes. Its end is 10,000 + 247,500 - 1
    // = 257,499.
    const struct {
        qint64 start, end;
    } expected[] = {{0, 257'499}, {257'500, 504'999}, {505'000, 752'499}, {752'500, 999'999}};
    ASSERT_EQ(downloader.Slots.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        const TPartDownloadSlot* slot = downloader.Slots.GetSlot(i);
        EXPECT_EQ(slot->StartB(), expected[i].start) << i;
        EXPECT_EQ(slot->EndB(), expected[i].end) << i;
        EXPECT_EQ(slot->FileName, record->TempFileName + "." + QString::number(expected[i].start));
    }
    EXPECT_EQ(record->NumOfParts, 4);
    // The replies are still held, so the transfers are stopped here instead of being waited for.
    downloader.Pause();
}

TEST_F(DownloaderTest, ResumeFinishesOnlyThePartsThatAreNotComplete) {
    auto record = std::make_unique<TLocalDownloadinfo>(
        std::make_unique<TUrl>(nginx.HttpUrl("/file.bin")), "");
    record->LocalFileName = Local();
    // Size and part count are saved as an earlier run would have left them, so the downloader
    // restores the four parts and does not split afresh.
    record->FileSize = file.size();
    record->NumOfParts = 4;
    record->Save();
    const QString base = record->TempFileName;
    // the parts hold bytes the server does not have: kept parts keep them
    const QByteArray marked = Inverted(file);
    // Four states in one record: a full part of 257,500 bytes, one with 100 bytes, an empty one,
    // and a full last part of 247,500 bytes.
    WriteTestFile(base + ".0", marked.left(257'500));
    WriteTestFile(base + ".257500", marked.mid(257'500, 100));
    WriteTestFile(base + ".505000", {});
    WriteTestFile(base + ".752500", marked.mid(752'500));
    QByteArray expected = file;
    // The first part and the 100 bytes after it adjoin, so one replacement of 257,600 bytes covers
    // both.
    expected.replace(0, 257'600, marked.left(257'600));
    expected.replace(752'500, 247'500, marked.mid(752'500));
    TDownloader downloader(record.get(), 4, false, true, true, true);
    ASSERT_EQ(downloader.Slots.Count(), 4);
    // The slots are checked before the event loop runs again, so they show what the constructor
    // made of the part files. A complete part gets no mirror at all.
    EXPECT_EQ(downloader.Slots.GetSlot(0)->StatusText, "Done");
    EXPECT_EQ(downloader.Slots.GetSlot(0)->Mirror, nullptr);
    EXPECT_EQ(downloader.Slots.GetSlot(3)->StatusText, "Done");
    EXPECT_EQ(downloader.Slots.GetSlot(1)->StatusText, "Contacting host");
    EXPECT_EQ(downloader.Slots.GetSlot(1)->BytesAtStart, 100);
    EXPECT_EQ(downloader.Slots.GetSlot(2)->StatusText, "Contacting host");
    // Bytes already on disk count as transferred: 505,100 before anything is fetched.
    EXPECT_EQ(downloader.TransferCount(), 257'500 + 100 + 247'500);
    bool done = false;
    downloader.OnAllPartsDone = [&](TDownloader*) { done = true; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    bool joined = false;
    TCombineParts::Start({base, record->LocalFileName, record->FileSize},
                         {{}, {}, [&](bool) { joined = true; }});
    ASSERT_TRUE(QTest::qWaitFor([&] { return joined; }, 30000));
    EXPECT_EQ(ReadTestFile(record->LocalFileName), expected);
}

TEST_F(DownloaderTest, AFinishedPartHandsItsConnectionToAnIdleSlot) {
    // the first part's reply waits after its headers until the test lets it go on; the
    // second part's first request is never answered
    ScriptedHttpServer scripted;
    bool secondAsked = false;
    scripted.ServeBy("/f.bin", [&](const ScriptedHttpServer::Request& r) {
        const QByteArray bytes = ScriptedHttpServer::FileResponse(file, r);
        qsizetype hold = -1;
        if (r.headers.value("range").startsWith("bytes=300000-"))
            hold = bytes.indexOf("\r\n\r\n") + 4;
        // exchange gives the old value, so the first request for this range is held and the retry
        // is answered. It stands after the range test so that other requests do not set the flag.
        if (r.headers.value("range").startsWith("bytes=401000-") &&
            !std::exchange(secondAsked, true))
            hold = 0;
        return ScriptedHttpServer::Reply{bytes, true, hold};
    });
    auto record =
        std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(scripted.Url("/f.bin")), "");
    record->LocalFileName = Local();
    record->FileSize = file.size();
    record->NumOfParts = 3;
    record->Save();
    const QString base = record->TempFileName;
    // The first part covers bytes 0 to 399,999, so its request starts at 300,000. The second holds
    // 1000 bytes from 400,000 on and asks from 401,000.
    WriteTestFile(base + ".0", file.left(300'000)); // 100,000 bytes to go
    // a part that has begun is not taken over at the first part's end
    WriteTestFile(base + ".400000", file.mid(400'000, 1000));
    WriteTestFile(base + ".800000", file.mid(800'000)); // complete
    TDownloader downloader(record.get(), 3, false, true, true, true);
    bool done = false;
    downloader.OnAllPartsDone = [&](TDownloader*) { done = true; };
    TPartDownloadSlot* first = downloader.Slots.GetSlot(0);
    TPartDownloadSlot* second = downloader.Slots.GetSlot(1);
    // Both unfinished parts must have asked before the second is paused. The complete third part
    // sends no request.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return secondAsked && scripted.Requests().size() == 2; }, 30000));
    // the second part has no mirror left to try: it goes idle
    second->Pause();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return second->PartDownloader()->State == pdPaused; }, 30000));
    // If the first part had already finished, there would be no hand-over left to observe.
    ASSERT_NE(first->PartDownloader()->State, pdPartDone);
    TPartDownloader* firstTransfer = first->PartDownloader();
    // Set by hand once the pause has taken effect, so that the first part finds an idle slot when
    // it ends.
    second->PartDownloader()->State = pdIdle;
    scripted.ReleaseHeld();
    // when the first part is done its transfer moves over and fetches the idle range
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->PartDownloader() == firstTransfer; }, 30000));
    EXPECT_EQ(first->PartDownloader(), nullptr);
    EXPECT_EQ(first->StatusText, "Done");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    // One request from 300,000 and two from 401,000: the unanswered one and the one made after the
    // hand-over.
    EXPECT_EQ(scripted.Requests().size(), 3);
    EXPECT_TRUE(scripted.Requests().last().headers.value("range").startsWith("bytes=401000-"));
    bool joined = false;
    TCombineParts::Start({base, record->LocalFileName, record->FileSize},
                         {{}, {}, [&](bool) { joined = true; }});
    ASSERT_TRUE(QTest::qWaitFor([&] { return joined; }, 30000));
    EXPECT_EQ(ReadTestFile(record->LocalFileName), file);
}

TEST_F(DownloaderTest, SmallFilesAreNotSplit) {
    // Exactly 100 times 1024 bytes, against a SmallestSplitSize of 100: four slots are asked for,
    // but one fetches the file.
    const QByteArray small = RandomBytes(102'400, 2);
    nginx.AddFile("small.bin", small);
    Download d(nginx.HttpUrl("/small.bin"), Local("small.bin"), 4);
    ASSERT_TRUE(d.Wait());
    EXPECT_EQ(d.downloader->Slots.Count(), 1);
    EXPECT_EQ(d.Join(), small);
}

} // namespace

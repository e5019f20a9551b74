// The scenarios every part transfer goes through, run once per protocol against a real
// server: nginx for HTTP (and HTTPS), vsftpd for FTP (passive and active).
#include "engine/FTPPartDownloader.h"
#include "engine/HTTPPartDownloader.h"
#include "foundation/Unit_Registry.h"
#include "support/NginxServer.h"
#include "support/PartRunner.h"
#include "support/TempHome.h"
#include "support/VsftpdServer.h"

#include <QFile>

#include <functional>

namespace {

enum class Protocol { Http, Ftp };

// The parameter decides which server a test uses: nginx for Http, vsftpd for Ftp. Every server
// object exists in both cases, but only the chosen one is started, so the URL helpers must follow
// the same choice.
class PartTransferTest : public TempHomeTest, public ::testing::WithParamInterface<Protocol> {
protected:
    // Files are registered before their server starts. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        if (Http()) {
            nginx.AddFile("file.bin", file);
            nginx.AddFile("slow/file.bin", file);
            ASSERT_TRUE(nginx.Start()) << nginx.Error();
            WriteString("Options", "TrustedCAFile", nginx.CaFile());
        } else {
            vsftpd.AddFile("pub/file.bin", file);
            ASSERT_TRUE(vsftpd.Start()) << vsftpd.Error();
        }
    }
    bool Http() const { return GetParam() == Protocol::Http; }
    // A base name only: the part file on disk adds a dot and the first byte of its range, such as
    // ".0" or ".100000".
    QString Part() const { return home.Path() + "/ABCDEFGH"; }
    static QString FtpUrl(const VsftpdServer& server) {
        return server.Url("/pub/file.bin");
    }
    QString Url() const { return Http() ? nginx.HttpUrl("/file.bin") : FtpUrl(vsftpd); }
    // The file from a server that sends it slowly.
    QString SlowUrl() {
        // HTTP needs only another path on the running nginx, while FTP needs a second server that
        // is started here. Call this once per test, or that server would be started again.
        if (Http()) return nginx.HttpUrl("/slow/file.bin");
        slowFtp.AddFile("pub/file.bin", file);
        EXPECT_TRUE(slowFtp.Start()) << slowFtp.Error();
        return FtpUrl(slowFtp);
    }
    // The ways each protocol fetches a whole file: HTTP and HTTPS; FTP passive and active.
    struct Way {
        const char* name;
        QString url;
        // Run just before the transfer, because both FTP ways share one URL and differ only in the
        // PassiveMode setting.
        std::function<void()> setUp;
    };
    QList<Way> Ways() const {
        if (Http())
            return {{"http", nginx.HttpUrl("/file.bin"), [] {}},
                    {"https", nginx.HttpsUrl("/file.bin"), [] {}}};
        return {{"passive", Url(), [] { WriteBool("Options", "PassiveMode", true); }},
                {"active", Url(), [] { WriteBool("Options", "PassiveMode", false); }}};
    }
    // The end is inclusive: 100,000 to 599,999 is a range of 500,000 bytes. Leaving both at 0 asks
    // for the whole file.
    std::unique_ptr<TPartDownloader> Transfer(const QString& url, qint64 start = 0,
                                              qint64 end = 0) {
        if (Http()) return std::make_unique<THTTPPartDownloader>(url, Part(), start, end);
        return std::make_unique<TFTPPartDownloader>(url, Part(), start, end);
    }

    // At about 100,000 bytes a second the slow servers need some ten seconds for this, which
    // leaves time to stop a transfer midway.
    const QByteArray file = RandomBytes(1'000'000, 7);
    NginxServer nginx{{{"/slow/", "100k"}}};
    VsftpdServer vsftpd;
    VsftpdServer slowFtp{100'000};
};

TEST_P(PartTransferTest, FetchesAWholeFileAndLearnsSizeAndRangeSupport) {
    for (const Way& way : Ways()) {
        SCOPED_TRACE(way.name);
        way.setUp();
        // Without this the second way would find the first one's complete part file and resume it
        // instead of fetching the file.
        QFile::remove(Part() + ".0");
        auto part = Transfer(way.url);
        PartRunner run(*part);
        EXPECT_EQ(run.Run(), pdPartDone);
        EXPECT_EQ(part->FileName, Part() + ".0");
        EXPECT_EQ(ReadTestFile(Part() + ".0"), file);
        EXPECT_EQ(part->FileSize, file.size());
        EXPECT_EQ(part->ResumeSupport, rsYes);
        EXPECT_EQ(part->ResumeText, "Yes");
        ASSERT_FALSE(run.states.isEmpty());
        EXPECT_EQ(run.states.first(), pdContacting);
        for (auto s : {pdConnected, pdGotFileSize, pdGotResumeInfo, pdDownloading})
            EXPECT_TRUE(run.states.contains(s)) << int(s);
        // Only HTTP is held to an exact order, with resume support reported before the size. For
        // FTP the states above may come in any order after pdContacting.
        if (Http()) {
            EXPECT_EQ(run.states.mid(0, 4),
                      (QList<TPartDownloaderState>{pdContacting, pdConnected, pdGotResumeInfo,
                                                   pdGotFileSize}));
        }
    }
}

TEST_P(PartTransferTest, ResumesAfterWhatThePartFileHoldsAndStopsAtTheRangeEnd) {
    // the part file holds bytes the server does not have: a resume keeps them, a transfer
    // that started its range again would not
    QByteArray held = file.mid(100'000, 1000);
    for (char& c : held)
        c = char(~c);
    WriteTestFile(Part() + ".100000", held);
    // With 1000 bytes held, the transfer has to go on at 101,000 and still lacks 499,000 bytes.
    auto part = Transfer(Url(), 100'000, 599'999);
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), pdPartDone);
    EXPECT_TRUE(run.states.contains(pdRangeEnd));
    const QByteArray got = ReadTestFile(Part() + ".100000");
    ASSERT_GE(got.size(), 500'000);
    EXPECT_EQ(got.left(1000), held);
    EXPECT_EQ(got.mid(1000, 499'000),
              file.mid(101'000, 499'000)); // bytes past the end are cut later
    // The size of the whole file is expected, not that of the range.
    EXPECT_EQ(part->FileSize, file.size());
    // For HTTP the cast gives null and the check is skipped.
    if (auto* ftp = dynamic_cast<TFTPPartDownloader*>(part.get())) {
        EXPECT_EQ(ftp->InitialSize, 1000);
    }
}

TEST_P(PartTransferTest, AbortDeletesThePartFileAndPauseKeepsIt) {
    {
        WriteTestFile(Part() + ".0", "left over");
        // Run() is not called here, so the state and the deletion must both come from Abort()
        // itself.
        auto idle = Transfer(Url());
        PartRunner run(*idle);
        idle->Abort(); // nothing runs: reported at once
        EXPECT_EQ(run.states, QList<TPartDownloaderState>{pdAborted});
        EXPECT_FALSE(QFile::exists(Part() + ".0"));
    }
    const QString slow = SlowUrl();
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "pause" : "abort");
        auto part = Transfer(slow);
        PartRunner run(*part);
        // stopped in the middle: some bytes are on disk, most are still to come
        part->OnChange = [&](TPartDownloader* p, TPartDownloaderState s) {
            // Assigning OnChange displaces any handler set before it, so the states are recorded
            // here by hand.
            run.states.append(s);
            // Waiting for a first byte on disk makes sure a pause has something to keep. The two
            // flags prevent a second stop if more pdDownloading events arrive afterwards.
            if (s == pdDownloading && p->BytesOnDisk > 0 && !p->Paused && !p->Aborted)
                pause ? p->Pause() : p->Abort();
        };
        EXPECT_EQ(run.Run(), pause ? pdPaused : pdAborted);
        EXPECT_EQ(QFile::exists(Part() + ".0"), pause);
        if (pause) {
            const QByteArray kept = ReadTestFile(Part() + ".0");
            EXPECT_GT(kept.size(), 0);
            EXPECT_LT(kept.size(), file.size());
            // This also fails if BytesOnDisk differs from the file's real length, so the count may
            // not run ahead of what was written.
            EXPECT_EQ(kept, file.left(part->BytesOnDisk));
        }
        // The pause round comes first and leaves its file behind; the abort round must start from
        // nothing.
        QFile::remove(Part() + ".0");
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, PartTransferTest,
                         ::testing::Values(Protocol::Http, Protocol::Ftp), [](const auto& info) {
                             return info.param == Protocol::Http ? "Http" : "Ftp";
                         });

} // namespace

#include "engine/FTPPartDownloader.h"
#include "foundation/Unit_Registry.h"
#include "support/PartRunner.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempHome.h"
#include "support/VsftpdServer.h"

#include <QFile>
#include <QFileInfo>

namespace {

class FtpPartTest : public TempHomeTest {
protected:
    void SetUp() override {
        vsftpd.AddFile("pub/file.bin", file);
        ASSERT_TRUE(vsftpd.Start()) << vsftpd.Error().toStdString();
    }
    QString Part() const { return home.Path() + "/ABCDEFGH"; }
    QString VsftpdUrl(const QString& path) const { return vsftpd.Url(path); }
    std::unique_ptr<TFTPPartDownloader> Transfer(const QString& url, qint64 start = 0,
                                                 qint64 end = 0) {
        return std::make_unique<TFTPPartDownloader>(url, Part(), start, end);
    }

    const QByteArray file = RandomBytes(2'000'000, 7);
    VsftpdServer vsftpd;
};

TEST_F(FtpPartTest, FetchesAWholeFilePassiveAndActive) {
    for (const bool passive : {true, false}) {
        WriteBool("Options", "PassiveMode", passive);
        QFile::remove(Part() + ".0");
        auto part = Transfer(VsftpdUrl("/pub/file.bin"));
        PartRunner run(*part);
        EXPECT_EQ(run.Run(), pdPartDone) << "passive " << passive;
        EXPECT_EQ(ReadTestFile(Part() + ".0"), file);
        EXPECT_EQ(part->FileSize, file.size());
        EXPECT_EQ(part->ResumeSupport, rsYes);
        EXPECT_EQ(run.states.first(), pdContacting);
        for (auto s : {pdConnected, pdGotFileSize, pdGotResumeInfo, pdDownloading})
            EXPECT_TRUE(run.states.contains(s)) << int(s);
    }
}

TEST_F(FtpPartTest, AppendsAfterWhatThePartFileHoldsAndStopsPastTheRangeEnd) {
    const qint64 start = 1'048'576;
    WriteTestFile(Part() + ".1048576", file.mid(start, 1000));
    auto part = Transfer(VsftpdUrl("/pub/file.bin"), start, 1'499'999);
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), pdPartDone);
    EXPECT_TRUE(run.states.contains(pdRangeEnd));
    EXPECT_EQ(part->InitialSize, 1000);
    const QByteArray got = ReadTestFile(Part() + ".1048576");
    ASSERT_GT(got.size(), 1'500'000 - start);
    EXPECT_EQ(got.left(1'500'000 - start), file.mid(start, 1'500'000 - start));
}

TEST_F(FtpPartTest, RefusalsOfTheServer) {
    const struct {
        QString url;
        TFileMirrorError error;
        const char* text;
    } cases[] = {
        {"ftp://joe:wrong@127.0.0.1:" + QString::number(vsftpd.Port()) + "/pub/file.bin",
         fmeLoginFailed, "Couldn't login"},
        {VsftpdUrl("/nowhere/file.bin"), fmeFileNotFound, "File not found"},
        {VsftpdUrl("/pub/missing.bin"), fmeFileNotFound, "File not found"},
        {"ftp://127.0.0.1:1/pub/file.bin", fmeCouldNotConnect, "Couldn't connect to host"},
    };
    for (const auto& c : cases) {
        auto part = Transfer(c.url);
        PartRunner run(*part);
        EXPECT_EQ(run.Run(), pdError) << c.url.toStdString();
        EXPECT_EQ(part->ErrorState, c.error) << c.url.toStdString();
        EXPECT_EQ(part->ErrorText, c.text);
    }
}

TEST_F(FtpPartTest, AbortDeletesThePartFileAndPauseKeepsIt) {
    for (const bool pause : {true, false}) {
        auto part = Transfer(VsftpdUrl("/pub/file.bin"));
        PartRunner run(*part);
        part->OnChange = [&](TPartDownloader* p, TPartDownloaderState s) {
            run.states.append(s);
            if (s == pdDownloading) pause ? p->Pause() : p->Abort();
        };
        EXPECT_EQ(run.Run(), pause ? pdPaused : pdAborted);
        EXPECT_EQ(QFile::exists(Part() + ".0"), pause);
        if (pause) {
            const QByteArray kept = ReadTestFile(Part() + ".0");
            EXPECT_EQ(kept, file.left(kept.size()));
            QFile::remove(Part() + ".0");
        }
    }
}

class ScriptedFtpPartTest : public TempHomeTest {
protected:
    QString Part() const { return home.Path() + "/ABCDEFGH"; }
    QString Url(const ScriptedFtpServer& s) const {
        return "ftp://127.0.0.1:" + QString::number(s.Port()) + "/d/f.bin";
    }
    const QByteArray file = RandomBytes(50'000, 3);
};

TEST_F(ScriptedFtpPartTest, RefusedRestFetchesTheFirstPartWholeAndFailsLaterParts) {
    ScriptedFtpServer server;
    server.AddFile("f.bin", file);
    server.Override("REST", "500 REST not understood.");
    ASSERT_TRUE(server.Start());

    WriteTestFile(Part() + ".0", "stale bytes");
    TFTPPartDownloader first(Url(server), Part(), 0, 0);
    PartRunner run(first);
    EXPECT_EQ(run.Run(), pdPartDone);
    EXPECT_EQ(first.ResumeSupport, rsNo);
    EXPECT_EQ(ReadTestFile(Part() + ".0"), file);

    TFTPPartDownloader later(Url(server), Part(), 20000, 29999);
    PartRunner runLater(later);
    EXPECT_EQ(runLater.Run(), pdError);
    EXPECT_EQ(later.ErrorText, "Resume is not supported");
}

TEST_F(ScriptedFtpPartTest, ServerWithoutSizeStillDeliversTheFile) {
    ScriptedFtpServer server;
    server.AddFile("f.bin", file);
    server.Override("SIZE", "502 Command not implemented.");
    ASSERT_TRUE(server.Start());
    TFTPPartDownloader part(Url(server), Part(), 0, 0);
    PartRunner run(part);
    EXPECT_EQ(run.Run(), pdPartDone);
    EXPECT_EQ(part.FileSize, 0);
    EXPECT_FALSE(run.states.contains(pdGotFileSize));
    EXPECT_EQ(ReadTestFile(Part() + ".0"), file);
}

TEST_F(ScriptedFtpPartTest, LogsInThroughAProxyAsUserAtHostInPassiveMode) {
    ScriptedFtpServer proxy;
    proxy.AddFile("f.bin", file);
    ASSERT_TRUE(proxy.Start());
    WriteBool("Options", "UseFTPProxy", true);
    WriteBool("Options", "PassiveMode", false);
    WriteString("Options", "FTPProxyAddress", "127.0.0.1");
    WriteString("Options", "FTPProxyPort", QString::number(proxy.Port()));
    TFTPPartDownloader part("ftp://joe:pw@host.invalid:2121/d/f.bin", Part(), 0, 0);
    PartRunner run(part);
    EXPECT_EQ(run.Run(), pdPartDone);
    const QList<QByteArray> commands = proxy.Commands();
    EXPECT_TRUE(commands.contains("USER joe@host.invalid:2121"));
    EXPECT_TRUE(commands.contains("PASS pw"));
    EXPECT_TRUE(commands.contains("EPSV") || commands.contains("PASV"));
    EXPECT_EQ(ReadTestFile(Part() + ".0"), file);
}

TEST_F(ScriptedFtpPartTest, SendsRestWithTheFirstMissingByte) {
    ScriptedFtpServer server;
    server.AddFile("f.bin", file);
    ASSERT_TRUE(server.Start());
    WriteTestFile(Part() + ".10000", file.mid(10000, 1000));
    TFTPPartDownloader part(Url(server), Part(), 10000, 0);
    PartRunner run(part);
    EXPECT_EQ(run.Run(), pdPartDone);
    EXPECT_TRUE(server.Commands().contains("REST 11000"));
    EXPECT_EQ(ReadTestFile(Part() + ".10000"), file.mid(10000));
}

} // namespace

#include "engine/FTPPartDownloader.h"
#include "foundation/Unit_Registry.h"
#include "support/ChildServer.h"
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
        {"ftp://127.0.0.1:" + QString::number(FreeLoopbackPort()) + "/pub/file.bin",
         fmeCouldNotConnect, "Couldn't connect to host"},
    };
    for (const auto& c : cases) {
        auto part = Transfer(c.url);
        PartRunner run(*part);
        EXPECT_EQ(run.Run(), pdError) << c.url.toStdString();
        EXPECT_EQ(part->ErrorState, c.error) << c.url.toStdString();
        EXPECT_EQ(part->ErrorText, c.text);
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

// How a transfer copes with what servers leave out or refuse.
struct FtpQuirk {
    const char* name;
    QByteArray command, reply; // the server's canned reply to a command word; none: normal
    qint64 start, end;
    QByteArray before; // the part file before; null: none
    TPartDownloaderState final;
    TResumeSupport resume;
    const char* errorText;
    qint64 fileSize;
    QByteArray sent; // a command the server must have received; empty: none
};
void PrintTo(const FtpQuirk& q, std::ostream* os) {
    *os << q.name;
}

class FtpQuirkTest : public ScriptedFtpPartTest, public ::testing::WithParamInterface<FtpQuirk> {};

const QByteArray kFtpFile = RandomBytes(50'000, 3);
QByteArray Marked(qsizetype size) {
    return QByteArray(size, 'm');
}

TEST_P(FtpQuirkTest, EndsAsTheServerAllows) {
    const FtpQuirk& q = GetParam();
    ScriptedFtpServer server;
    server.AddFile("f.bin", kFtpFile);
    if (!q.command.isEmpty()) server.Override(q.command, q.reply);
    ASSERT_TRUE(server.Start());
    const QString part = Part() + "." + QString::number(q.start);
    if (!q.before.isNull()) WriteTestFile(part, q.before);
    TFTPPartDownloader transfer(Url(server), Part(), q.start, q.end);
    PartRunner run(transfer);
    EXPECT_EQ(run.Run(), q.final);
    EXPECT_EQ(transfer.ResumeSupport, q.resume);
    EXPECT_EQ(transfer.ErrorText, q.errorText);
    EXPECT_EQ(transfer.FileSize, q.fileSize);
    EXPECT_EQ(run.states.contains(pdGotFileSize), q.fileSize > 0);
    if (!q.sent.isEmpty()) {
        EXPECT_TRUE(server.Commands().contains(q.sent)) << q.sent.toStdString();
    }
    if (q.final == pdPartDone) {
        // what the part held is kept when the server resumes; otherwise the file comes whole
        const bool resumed = q.resume == rsYes && !q.before.isEmpty();
        EXPECT_EQ(ReadTestFile(part), resumed ? q.before + kFtpFile.mid(q.start + q.before.size())
                                              : kFtpFile.mid(q.start));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FtpQuirkTest,
    ::testing::Values(
        // a refused REST fetches the first part whole, over what the part file held ...
        FtpQuirk{"RestRefusedFirstPart",
                 "REST",
                 "500 REST not understood.",
                 0,
                 0,
                 "stale bytes",
                 pdPartDone,
                 rsNo,
                 "",
                 50'000,
                 {}},
        // ... and fails a later part
        FtpQuirk{"RestRefusedLaterPart",
                 "REST",
                 "500 REST not understood.",
                 20'000,
                 29'999,
                 {},
                 pdError,
                 rsNo,
                 "Resume is not supported",
                 50'000,
                 {}},
        FtpQuirk{"NoSize",
                 "SIZE",
                 "502 Command not implemented.",
                 0,
                 0,
                 {},
                 pdPartDone,
                 rsYes,
                 "",
                 0,
                 {}},
        FtpQuirk{"RestWithTheFirstMissingByte",
                 {},
                 {},
                 10'000,
                 0,
                 Marked(1000),
                 pdPartDone,
                 rsYes,
                 "",
                 50'000,
                 "REST 11000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedFtpPartTest, LogsInThroughAProxyAsUserAtHostInPassiveMode) {
    ScriptedFtpServer proxy;
    proxy.AddFile("f.bin", file);
    ASSERT_TRUE(proxy.Start());
    WriteBool("Options", "UseFTPProxy", true);
    WriteBool("Options", "PassiveMode", false);
    WriteString("Options", "FTPProxyAddress", "127.0.0.1");
    WriteString("Options", "FTPProxyPort", QString::number(proxy.Port()));
    TFTPPartDownloader part("ftp://joe:pw@127.0.0.9:2121/d/f.bin", Part(), 0, 0);
    PartRunner run(part);
    EXPECT_EQ(run.Run(), pdPartDone);
    const QList<QByteArray> commands = proxy.Commands();
    EXPECT_TRUE(commands.contains("USER joe@127.0.0.9:2121"));
    EXPECT_TRUE(commands.contains("PASS pw"));
    EXPECT_TRUE(commands.contains("EPSV") || commands.contains("PASV"));
    EXPECT_EQ(ReadTestFile(Part() + ".0"), file);
}

} // namespace

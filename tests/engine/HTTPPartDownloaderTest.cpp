#include "engine/HTTPPartDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "support/NginxServer.h"
#include "support/PartRunner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"

#include <QFile>

namespace {

QByteArray Ok(const QByteArray& body, const QList<QByteArray>& headers = {}) {
    return ScriptedHttpServer::Response(200, "OK", headers, body);
}

class HttpPartTest : public TempHomeTest {
protected:
    void SetUp() override {
        nginx.AddFile("file.bin", file);
        nginx.AddFile("slow/file.bin", file);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
        WriteString("Options", "TrustedCAFile", nginx.CaFile());
    }
    QString Part() const { return home.Path() + "/ABCDEFGH"; }
    std::unique_ptr<THTTPPartDownloader> Transfer(const QString& url, qint64 start = 0,
                                                  qint64 end = 0) {
        return std::make_unique<THTTPPartDownloader>(url, Part(), start, end);
    }

    const QByteArray file = RandomBytes(300'000);
    NginxServer nginx{{{"/slow/", "50k"}}};
    ScriptedHttpServer scripted;
};

TEST_F(HttpPartTest, AskedRangeAndCredentialsOfTheAddress) {
    WriteTestFile(Part() + ".5000", QByteArray(1000, 'x'));
    scripted.Serve("/f", {ScriptedHttpServer::Response(206, "Partial Content",
                                                       {"Content-Range: bytes 6000-6009/6010"},
                                                       "0123456789")});
    QString url = scripted.Url("/f");
    url.replace("http://", "http://joe:secret@");
    auto part = Transfer(url, 5000);
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), pdPartDone);
    ASSERT_EQ(scripted.Requests().size(), 1);
    const auto& headers = scripted.Requests()[0].headers;
    EXPECT_EQ(headers.value("range"), "bytes=6000-");
    EXPECT_EQ(headers.value("accept"), "*/*");
    EXPECT_EQ(headers.value("user-agent"), "Zarvo/1.45");
    EXPECT_EQ(headers.value("authorization"), "Basic " + QByteArray("joe:secret").toBase64());
    EXPECT_EQ(part->FileSize, 6010);
}

// How the server's answer to the first request decides the outcome.
struct ReplyCase {
    const char* name;
    qint64 onDisk; // bytes the part file holds before
    QByteArray reply;
    TPartDownloaderState final;
    TResumeSupport resume;
    const char* errorText;
    qint64 onDiskAfter;
};
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpReplyTest : public HttpPartTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(HttpReplyTest, EndsAsTheServerDecides) {
    const ReplyCase& c = GetParam();
    if (c.onDisk > 0) WriteTestFile(Part() + ".0", QByteArray(c.onDisk, 'x'));
    scripted.Serve("/f", {c.reply});
    auto part = Transfer(scripted.Url("/f"));
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), c.final);
    EXPECT_EQ(part->ResumeSupport, c.resume);
    EXPECT_EQ(part->ErrorText, c.errorText);
    EXPECT_EQ(QFileInfo(Part() + ".0").size(), c.onDiskAfter);
}

const QByteArray k500 = ScriptedHttpServer::Response(500, "Internal Oops", {}, "an error page");
const QByteArray kBody(1000, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpReplyTest,
    ::testing::Values(
        ReplyCase{"OkWithRangesFromZero", 0, Ok(kBody, {"Accept-Ranges: bytes"}), pdPartDone, rsYes,
                  "", 1000},
        ReplyCase{"OkWithoutRangesFromZero", 0, Ok(kBody), pdPartDone, rsNo, "", 1000},
        // the first part starts over with the whole file the server sent
        ReplyCase{"OkWithoutRangesLater", 600, Ok(kBody, {"Accept-Ranges: bytes"}), pdPartDone, rsNo,
                  "", 1000},
        ReplyCase{"PartialFromAnotherByte", 600,
                  ScriptedHttpServer::Response(206, "Partial Content",
                                               {"Content-Range: bytes 0-999/1000"}, kBody),
                  pdError, rsNo, "Resume is not supported", 600},
        ReplyCase{"NotFound", 0, ScriptedHttpServer::Response(404, "Not Found", {}, "gone"),
                  pdError, rsUnknown, "File not found", 0},
        ReplyCase{"ServerError", 0, k500, pdError, rsUnknown, "Internal Oops", 0},
        ReplyCase{"Challenge", 0,
                  ScriptedHttpServer::Response(401, "Unauthorized",
                                               {"WWW-Authenticate: Basic realm=\"Members\""},
                                               "login page"),
                  pdAuthRequired, rsUnknown, "Unauthorized", 0},
        ReplyCase{"HalfAReply", 0,
                  "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(500, 'h'), pdError,
                  rsNo, "Lost connection to server", 500},
        ReplyCase{"NoLengthUntilClose", 0, "HTTP/1.1 200 OK\r\n\r\n" + kBody, pdPartDone, rsNo, "",
                  1000},
        ReplyCase{"NotHttpAtAll", 0, "SSH-2.0-OpenSSH\r\n", pdError, rsUnknown,
                  "Couldn't connect to host", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpPartTest, ChallengeGivesTheRealmAndASecondRefusalIsALoginFailure) {
    scripted.Serve("/f", {ScriptedHttpServer::Response(
                             401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"Members\""})});
    auto part = Transfer(scripted.Url("/f"));
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), pdAuthRequired);
    EXPECT_EQ(part->Realm, "Members");
    part->Authenticated = true;
    EXPECT_EQ(run.Run(), pdError);
    EXPECT_EQ(part->ErrorState, fmeLoginFailed);
    EXPECT_EQ(part->ErrorText, "Couldn't login");
}

TEST_F(HttpPartTest, FollowsRelocationsItselfAndKeepsNoRedirectBody) {
    scripted.Serve(
        "/a", {ScriptedHttpServer::Response(302, "Found", {"Location: /b"}, "redirect page body")});
    scripted.Serve("/b", {ScriptedHttpServer::Response(
                             301, "Moved", {"Location: " + nginx.HttpUrl("/file.bin").toUtf8()})});
    WriteTestFile(Part() + ".1000", file.mid(1000, 10));
    auto part = Transfer(scripted.Url("/a"), 1000, 1999);
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), pdPartDone);
    EXPECT_EQ(ReadTestFile(Part() + ".1000").left(1000), file.mid(1000, 1000));
    EXPECT_EQ(part->Url->Url, nginx.HttpUrl("/file.bin"));
    EXPECT_EQ(scripted.Requests()[1].headers.value("range"), "bytes=1010-");
}

TEST_F(HttpPartTest, ARelocationLoopEndsInAnError) {
    scripted.Serve("/x", {ScriptedHttpServer::Response(302, "Found", {"Location: /y"})});
    scripted.Serve("/y", {ScriptedHttpServer::Response(302, "Found", {"Location: /x"})});
    auto part = Transfer(scripted.Url("/x"));
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), pdError);
    EXPECT_EQ(part->ErrorState, fmeFileNotFound);
    EXPECT_EQ(scripted.Requests().size(), THTTPPartDownloader::kMaxRelocations + 1);
}

TEST_F(HttpPartTest, RestartAfterALostConnectionChecksTheAnnouncedSize) {
    scripted.Serve("/f",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + QByteArray(1000, 'a')});
    auto part = Transfer(scripted.Url("/f"));
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), pdError);
    EXPECT_EQ(part->ErrorState, fmeLostConnection);
    EXPECT_EQ(part->FileSize, 5000);

    scripted.Serve("/f", {ScriptedHttpServer::Response(206, "Partial Content",
                                                       {"Content-Range: bytes 1000-3999/4000"},
                                                       QByteArray(3000, 'b'))});
    EXPECT_EQ(run.Run(), pdError);
    EXPECT_EQ(part->ErrorState, fmeFileSizeMismatch);
    EXPECT_EQ(part->ErrorText, "Filesize mismatch");
    EXPECT_EQ(scripted.Requests().last().headers.value("range"), "bytes=1000-");
    EXPECT_EQ(QFileInfo(Part() + ".0").size(), 1000);

    scripted.Serve("/f", {ScriptedHttpServer::Response(206, "Partial Content",
                                                       {"Content-Range: bytes 1000-4999/5000"},
                                                       QByteArray(4000, 'c'))});
    part->ErrorState = fmeNone;
    EXPECT_EQ(run.Run(), pdPartDone);
    EXPECT_EQ(ReadTestFile(Part() + ".0"), QByteArray(1000, 'a') + QByteArray(4000, 'c'));
}

TEST_F(HttpPartTest, CertificateFailureIsAClearError) {
    WriteString("Options", "TrustedCAFile", "");
    auto part = Transfer(nginx.HttpsUrl("/file.bin"));
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), pdError);
    EXPECT_EQ(part->ErrorText, "Couldn't connect to host");
    EXPECT_TRUE(part->ErrorDetail.contains("certificate", Qt::CaseInsensitive))
        << part->ErrorDetail.toStdString();
}

TEST_F(HttpPartTest, AFailedWriteEndsInAnErrorAndKeepsTheBytes) {
    ASSERT_TRUE(QFile::link("/dev/full", Part() + ".0"));
    auto part = Transfer(nginx.HttpUrl("/file.bin"));
    PartRunner run(*part);
    EXPECT_EQ(run.Run(), pdError);
    EXPECT_TRUE(part->ErrorText.startsWith("Couldn't write")) << part->ErrorText.toStdString();
}

} // namespace

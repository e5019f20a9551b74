// Credentials stay with the server and the kind of connection they were given for, also
// when a server relocates the request.
#include "engine/HTTPPartDownloader.h"
#include "engine/Unit_SiteManager.h"
#include "foundation/Unit_Registry.h"
#include "support/NginxServer.h"
#include "support/PartRunner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"

namespace {

const QByteArray kJoe = "Basic am9lOnB3"; // joe:pw

class CredentialsRedirectTest : public TempHomeTest {
protected:
    // Fetches url into a fresh part file; the final server's requests tell what was sent.
    TPartDownloaderState Fetch(const QString& url) {
        THTTPPartDownloader part(url, home.Path() + "/P" + QString::number(++n_), 0, 0);
        PartRunner run(part);
        return run.Run();
    }
    QByteArray Body() const { return "the file"; }
    int n_ = 0;
};

TEST_F(CredentialsRedirectTest, NoCredentialsFollowARelocationToAnotherHost) {
    ScriptedHttpServer other("127.0.0.2"); // another host
    ScriptedHttpServer first;
    other.Serve("/f", {ScriptedHttpServer::Response(200, "OK", {}, Body())});
    first.ServeAuthorized("/f", kJoe,
                          {ScriptedHttpServer::Response(302, "Found", {"Location: " + other.Url("/f").toUtf8()})});
    first.Serve("/f", {ScriptedHttpServer::Response(401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"R\""})});
    const QString url = "http://joe:pw@127.0.0.1:" + QString::number(first.Port()) + "/f";
    EXPECT_EQ(Fetch(url), pdPartDone);
    ASSERT_EQ(other.Requests().size(), 1);
    EXPECT_FALSE(other.Requests()[0].headers.contains("authorization"));
    // the same host keeps them across its own relocation
    first.ServeAuthorized("/g", kJoe, {ScriptedHttpServer::Response(302, "Found", {"Location: /f"})});
    EXPECT_EQ(Fetch("http://joe:pw@127.0.0.1:" + QString::number(first.Port()) + "/g"), pdPartDone);
    EXPECT_EQ(first.Requests().last().headers.value("authorization"), kJoe);
}

TEST_F(CredentialsRedirectTest, CredentialsGivenForHttpsNeverGoOverPlainHttp) {
    ScriptedHttpServer plain;
    plain.Serve("/file.bin", {ScriptedHttpServer::Response(200, "OK", {}, Body())});
    NginxServer nginx;
    nginx.AddRedirect("/r", plain.Url("/file.bin"));
    ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    WriteString("Options", "TrustedCAFile", nginx.CaFile());
    // given in the address
    QString secure = nginx.HttpsUrl("/r");
    secure.insert(secure.indexOf("://") + 3, "joe:pw@");
    EXPECT_EQ(Fetch(secure), pdPartDone);
    ASSERT_EQ(plain.Requests().size(), 1);
    EXPECT_FALSE(plain.Requests()[0].headers.contains("authorization"));
    // and given by the user for the site (the store): the plain server of the same host
    // gets none either
    const TUrl site(nginx.HttpsUrl("/r"));
    SiteManager().AddWaitingSlot(site, "", nullptr);
    SiteManager().SetCredentials(site, "", "pw", "joe");
    EXPECT_EQ(Fetch(nginx.HttpsUrl("/r")), pdPartDone);
    ASSERT_EQ(plain.Requests().size(), 2);
    EXPECT_FALSE(plain.Requests()[1].headers.contains("authorization"));
    EXPECT_EQ(SiteManager().GetUser(TUrl(plain.Url("/file.bin")), ""), "");
    EXPECT_EQ(SiteManager().GetUser(site, ""), "joe");
}

} // namespace

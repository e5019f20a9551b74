// Credentials stay with the server and the kind of connection they were given for, also
// when a server relocates the request, and go to it only when it asks for them.
#include "engine/HTTPPartDownloader.h"
#include "engine/Unit_SiteManager.h"
#include "foundation/Unit_Registry.h"
#include "support/NginxServer.h"
#include "support/PartRunner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"

namespace {

const QByteArray kJoe = "Basic am9lOnB3"; // joe:pw
const QByteArray kAlice = "Basic " + QByteArray("alice:pw").toBase64();
const QByteArray kMallory = "Basic " + QByteArray("mallory:pw").toBase64();

QByteArray Challenge(const QByteArray& realm) {
    return ScriptedHttpServer::Response(401, "Unauthorized",
                                        {"WWW-Authenticate: Basic realm=\"" + realm + "\""});
}

QString WithLogin(QString url, const QString& login) {
    return url.insert(url.indexOf("://") + 3, login + "@");
}

QList<QByteArray> Authorizations(const ScriptedHttpServer& server) {
    QList<QByteArray> sent;
    for (const auto& r : server.Requests())
        sent.append(r.headers.value("authorization"));
    return sent;
}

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

// Two services on two ports of one machine: a login refused on the first, a download
// with alice's login in its address from it, then a download from the second one.
TEST_F(CredentialsRedirectTest, AnotherServiceOnTheSameHostGetsNoneOfTheCredentials) {
    // a loopback address of its own: the store lives as long as the process
    ScriptedHttpServer first("127.0.0.3"), second("127.0.0.3");
    for (ScriptedHttpServer* s : {&first, &second}) {
        s->Serve("/f", {Challenge("Two services")});
        s->ServeAuthorized("/f", kAlice, {ScriptedHttpServer::Response(200, "OK", {}, Body())});
        s->Serve("/free", {ScriptedHttpServer::Response(200, "OK", {}, Body())});
    }
    EXPECT_EQ(Fetch(first.Url("/f")), pdAuthRequired);
    // the downloader files the question; the user cancels it
    SiteManager().AddWaitingSlot(TUrl(first.Url("/f")), "Two services", nullptr);
    EXPECT_EQ(SiteManager().PopWaitingSlot(TUrl(first.Url("/f")), "Two services"), nullptr);
    EXPECT_EQ(Fetch(WithLogin(first.Url("/f"), "alice:pw")), pdPartDone);
    EXPECT_EQ(Authorizations(first), (QList<QByteArray>{"", kAlice}));

    EXPECT_EQ(Fetch(second.Url("/free")), pdPartDone);
    EXPECT_EQ(Fetch(second.Url("/f")), pdAuthRequired);
    EXPECT_EQ(Authorizations(second), (QList<QByteArray>{"", ""}));
}

// What the user gave for a server and realm goes to that server only after it asked for
// that realm, and once: a second refusal goes to the user.
TEST_F(CredentialsRedirectTest, StoredCredentialsGoOnlyToTheServerThatAsksForTheirRealm) {
    const struct {
        const char* name;
        QByteArray realm;       // the one the server asks for
        const char* storedUser; // given for its origin and realm "Stored <name>"; empty: none
        TPartDownloaderState end;
        QList<QByteArray> sent; // Authorization of each request
    } cases[] = {
        {"right", "Stored right", "alice", pdPartDone, {"", kAlice}},
        {"wrong", "Stored wrong", "mallory", pdAuthRequired, {"", kMallory}},
        {"other realm", "Another realm", "alice", pdAuthRequired, {""}},
        {"none", "Stored none", "", pdAuthRequired, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server("127.0.0.4"), neighbour("127.0.0.4");
        for (ScriptedHttpServer* s : {&server, &neighbour}) {
            s->Serve("/f", {Challenge(c.realm)});
            s->ServeAuthorized("/f", kAlice, {ScriptedHttpServer::Response(200, "OK", {}, Body())});
        }
        const TUrl site(server.Url("/f"));
        const QString realm = QString("Stored ") + c.name;
        SiteManager().AddWaitingSlot(site, realm, nullptr);
        SiteManager().PopWaitingSlot(site, realm);
        SiteManager().SetCredentials(site, realm, "pw", c.storedUser);
        EXPECT_EQ(Fetch(server.Url("/f")), c.end);
        EXPECT_EQ(Authorizations(server), c.sent);
        // the same realm asked for on another port of the machine
        EXPECT_EQ(Fetch(neighbour.Url("/f")), pdAuthRequired);
        EXPECT_EQ(Authorizations(neighbour), (QList<QByteArray>{""}));
    }
}

} // namespace

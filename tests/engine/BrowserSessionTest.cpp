// A download handed over by a browser carries the browser's session: its cookies go with
// every request to their own origin and nowhere else; the referring page and the user
// agent go with every request.
#include "engine/HTTPPartDownloader.h"
#include "support/DownloadRun.h"
#include "support/PartRunner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

namespace {

// The sid value holds "s3cret", the text TheRecordKeepsTheCookiesProtected searches for in the
// saved record. Change both together, or that check passes without testing anything.
const QString kCookies = "sid=s3cret-value; theme=dark";

class BrowserSessionTest : public TempHomeTest {
protected:
    TRequestSessionPtr SessionFor(const QString& url) const {
        auto session = std::make_shared<TRequestSession>();
        session->Origin = TRequestSession::OriginOf(TUrl(url));
        session->Cookies = kCookies;
        session->Referrer = "http://127.0.0.1/page.html";
        session->UserAgent = "TestBrowser/2.0";
        return session;
    }
    // The file for requests that carry the session's cookies; a login page for the others.
    void ServeOnlyWithCookies(ScriptedHttpServer& server, const QByteArray& target) {
        // The refusal is a 200 with HTML, not an error status, so a connection that loses its
        // cookies shows up only when the received bytes are compared with the file.
        server.ServeBy(target, [this](const ScriptedHttpServer::Request& r) {
            if (r.headers.value("cookie") != kCookies.toUtf8())
                return ScriptedHttpServer::Reply{ScriptedHttpServer::Response(
                    200, "OK", {"Content-Type: text/html"}, "<html>please log in</html>")};
            return ScriptedHttpServer::Reply{ScriptedHttpServer::FileResponse(file, r)};
        });
    }
    // The counter gives each fetch its own part file (P1, P2, ...), so none starts from bytes an
    // earlier one left. The session is shared, not copied, and is set before the run so that the
    // first request can already carry it.
    TPartDownloaderState Fetch(const QString& url, TRequestSessionPtr session) {
        THTTPPartDownloader part(url, home.Path() + "/P" + QString::number(++n_), 0, 0);
        part.Session = std::move(session);
        PartRunner run(part);
        return run.Run();
    }
    // Gives one entry per request in the order received; a request without the header adds an
    // empty value. Names must be given in lower case, as the lookups here do.
    static QList<QByteArray> Header(const ScriptedHttpServer& server, const QByteArray& name) {
        QList<QByteArray> values;
        for (const auto& r : server.Requests())
            values.append(r.headers.value(name));
        return values;
    }

    const QByteArray file = RandomBytes(300'000, 5);
    int n_ = 0;
};

TEST_F(BrowserSessionTest, AFileServedOnlyWithTheSessionArrivesWholeOverEveryConnection) {
    ScriptedHttpServer server;
    ServeOnlyWithCookies(server, "/member/file.bin");
    const QString url = server.Url("/member/file.bin");
    DownloadRun d(url, home.DownloadDir() + "/file.bin");
    // Has to be set before Start, because requests go out from then on.
    d.record->Session = SessionFor(url);
    d.Start(3);
    ASSERT_TRUE(d.Wait()) << d.downloader->LastError.toStdString();
    EXPECT_EQ(d.Join(), file);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(server.Requests().isEmpty());
    for (const auto& r : server.Requests()) {
        EXPECT_EQ(r.headers.value("cookie"), kCookies.toUtf8());
        EXPECT_EQ(r.headers.value("referer"), "http://127.0.0.1/page.html");
        EXPECT_EQ(r.headers.value("user-agent"), "TestBrowser/2.0");
    }
}

TEST_F(BrowserSessionTest, TheCookiesStayWithTheirOrigin) {
    ScriptedHttpServer first;
    ScriptedHttpServer other("127.0.0.2"); // another host
    ScriptedHttpServer otherPort;          // the same host name on another port
    for (ScriptedHttpServer* s : {&first, &other, &otherPort})
        s->Serve("/f", {ScriptedHttpServer::Response(200, "OK", {}, "the file")});
    const auto relocate = [](const QString& to) {
        return ScriptedHttpServer::Reply{ScriptedHttpServer::Response(302, "Found", {"Location: " + to.toUtf8()})};
    };
    first.Serve("/to-other", relocate(other.Url("/f")));
    first.Serve("/to-port", relocate(otherPort.Url("/f")));
    // A relative Location, which resolves to the host and port of first itself.
    first.Serve("/to-self", relocate("/f"));
    other.Serve("/back", relocate(first.Url("/f")));
    // Three requests in a row: /away-and-back on first, /back on other, then /f on first again.
    // The last one reaches the session's own origin but is still expected to carry no cookies:
    // once dropped on the way, they don't come back.
    first.Serve("/away-and-back", relocate(other.Url("/back")));
    const TRequestSessionPtr session = SessionFor(first.Url("/"));

    struct Case {
        const char* name;
        QString url;
        // The server at the end of the relocations, whose newest request is the one checked.
        ScriptedHttpServer* last;
        QByteArray cookie; // at the final server
    } cases[] = {
        {"same origin", first.Url("/f"), &first, kCookies.toUtf8()},
        {"relocated on its own server", first.Url("/to-self"), &first, kCookies.toUtf8()},
        {"relocated to another host", first.Url("/to-other"), &other, {}},
        {"relocated to another port", first.Url("/to-port"), &otherPort, {}},
        {"relocated away and back", first.Url("/away-and-back"), &first, {}},
        {"a mirror on another host", other.Url("/f"), &other, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fetch(c.url, session), pdPartDone);
        ASSERT_FALSE(c.last->Requests().isEmpty());
        // The servers are shared by all cases and their request lists keep growing, so only the
        // last entry belongs to this case. After the second case, for example, first has seen /f,
        // then /to-self and /f.
        EXPECT_EQ(c.last->Requests().last().headers.value("cookie"), c.cookie);
        // the page and the browser's name are no secrets: they go along
        EXPECT_EQ(c.last->Requests().last().headers.value("user-agent"), "TestBrowser/2.0");
    }
    // Covers the requests in between as well, such as /back on other, which the loop above misses
    // because it looks only at the final server.
    for (const QByteArray& cookie : Header(other, "cookie") + Header(otherPort, "cookie"))
        EXPECT_TRUE(cookie.isEmpty());
}

TEST_F(BrowserSessionTest, TheRecordKeepsTheCookiesProtected) {
    // Nothing is fetched in this test; the address only gives the record an origin with a port.
    const QString url = "http://127.0.0.1:9/member/file.bin";
    QString base;
    {
        // The block destroys this record before the next one is loaded, so what loaded holds can
        // only come from the disk.
        TLocalDownloadinfo record(std::make_unique<TUrl>(url), "");
        record.Session = SessionFor(url);
        ASSERT_TRUE(record.Save());
        base = record.TempFileName;
        const QByteArray stored = ReadTestFile(record.DatFileName());
        EXPECT_FALSE(stored.contains("s3cret")) << "the cookies are stored in the clear";
        // Finding the user agent in plain text shows that the session really was written, so the
        // missing cookie text above isn't just the result of an empty file.
        EXPECT_TRUE(stored.contains("TestBrowser/2.0"));
    }
    TLocalDownloadinfo loaded(nullptr, base);
    ASSERT_TRUE(loaded.Session);
    EXPECT_EQ(loaded.Session->Cookies, kCookies);
    EXPECT_EQ(loaded.Session->Origin, "http://127.0.0.1:9");
    EXPECT_EQ(loaded.Session->Referrer, "http://127.0.0.1/page.html");
    EXPECT_EQ(loaded.Session->UserAgent, "TestBrowser/2.0");

    // A download without a session writes none, and one whose session went keeps none.
    loaded.Session = nullptr;
    // Saves over a record that held a session, so the old entries must disappear from the file and
    // a fresh load must find none.
    ASSERT_TRUE(loaded.Save());
    EXPECT_FALSE(ReadTestFile(loaded.DatFileName()).contains("Session"));
    EXPECT_FALSE(TLocalDownloadinfo(nullptr, base).Session);
}

} // namespace

/*
 * Checks what the HTTP client sends, the order of its events and how its requests end, against a
 * local nginx and a scripted server that replays given reply bytes. A recorder takes over the
 * client's handlers, the test calls Get and turns the Qt event loop until the end event, then
 * compares the record. Tests that need to act inside an event replace or wrap a handler after the
 * recorder is built. An error status such as 401 or 500 still ends as Ok; failed outcomes are for
 * connections, certificates, timeouts and cut-off replies.
 */
#include "platform/HttpClient.h"
#include "support/ChildServer.h"
#include "support/NginxServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/SettleEvents.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include "support/TestData.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

constexpr int kGuardMs = 20000; // failure guard only; requests end long before

// Everything a client raised, in order.
struct HttpEvents {
    QStringList order;
    QList<QByteArray> lines;
    // Stays empty until the head is complete, which lets a test tell a request that got no head
    // from one with an odd status.
    std::optional<THttpResponse> head;
    QByteArray body;
    std::optional<TRequestOutcome> done;
    int doneCount = 0;

    // Replaces all five handlers with ones that capture this, so a handler of the test's own must
    // be set afterwards, and the recorder must outlast the events of its request.
    explicit HttpEvents(THttpCli& client) {
        client.OnSessionConnected = [this] { order << "connected"; };
        client.OnHeaderData = [this](const QByteArray& line) {
            order << "line";
            lines << line;
        };
        client.OnHeaderEnd = [this](const THttpResponse& response) {
            order << "head";
            head = response;
        };
        client.OnDocumentData = [this](QByteArrayView data) {
            // Noted once per chunk, so the number of "data" entries depends on how the body was
            // split; the body itself is joined and does not.
            order << "data";
            body += data.toByteArray();
        };
        client.OnRequestDone = [this](const TRequestOutcome& outcome) {
            order << "done";
            done = outcome;
            ++doneCount;
        };
    }
    // False means the guard time ran out. Nothing here clears done, so each request that is waited
    // for gets its own recorder.
    bool WaitDone() {
        return QTest::qWaitFor([this] { return done.has_value(); }, kGuardMs);
    }
};

class NginxHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.AddFile("file.bin", file);
        ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    }
    THttpRequest RequestFor(const QString& url) const {
        THttpRequest request;
        request.url = url;
        // Plain HTTP requests carry it too, without effect on them; the HTTPS test depends on it.
        request.extraCaFile = server.CaFile();
        return request;
    }

    // Random content, so that a range starting at the wrong byte cannot compare equal.
    const QByteArray file = RandomBytes(300'000);
    NginxServer server;
    THttpCli client;
};

TEST_F(NginxHttpTest, RangeStartGivesTheBytesFromThereAndTheHeadDescribesThem) {
    struct Case {
        // -1 sends no Range and gets a 200. 0 asks for a range from the first byte, so the same
        // bytes come back as a 206.
        qint64 start;
        int status;
        qint64 contentRangeStart;
        QString acceptRanges; // nginx names it on whole responses only
    };
    const Case cases[] = {{-1, 200, -1, "bytes"},
                          {0, 206, 0, {}},
                          {123'457, 206, 123'457, {}},
                          {299'999, 206, 299'999, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        HttpEvents events(client);
        THttpRequest request = RequestFor(server.HttpUrl("/file.bin"));
        request.rangeStart = c.start;
        ASSERT_TRUE(client.Get(request));
        ASSERT_TRUE(events.WaitDone());
        EXPECT_TRUE(events.done->Ok()) << events.done->text.toStdString();
        // -1 is clamped to 0, as without a range the whole file is expected.
        const QByteArray expected = file.mid(qMax<qint64>(c.start, 0));
        EXPECT_TRUE(events.body == expected) << events.body.size() << " bytes";
        ASSERT_TRUE(events.head);
        EXPECT_EQ(events.head->status, c.status);
        // The length in the head is that of the part sent, not of the file: a start of 123'457 in
        // 300'000 bytes gives 176'543, and 299'999 gives 1.
        EXPECT_EQ(events.head->contentLength, expected.size());
        EXPECT_EQ(events.head->contentRangeStart, c.contentRangeStart);
        EXPECT_EQ(events.head->acceptRanges, c.acceptRanges);
        EXPECT_TRUE(events.lines.value(0).startsWith("HTTP/1.1 " + QByteArray::number(c.status)));
        // connected, the head line by line, its end, the body, the end of the request
        EXPECT_EQ(events.order.first(), "connected");
        // With n header lines the order reads "connected", n times "line", "head", "data" and so
        // on, which puts the last line directly before the head's end and the first data directly
        // after it.
        const qsizetype headAt = events.order.indexOf("head");
        EXPECT_EQ(events.order.count("line"), events.lines.size());
        EXPECT_EQ(events.order.lastIndexOf("line"), headAt - 1);
        EXPECT_EQ(events.order.indexOf("data"), headAt + 1);
        EXPECT_EQ(events.order.last(), "done");
        EXPECT_EQ(events.doneCount, 1);
    }
}

TEST_F(NginxHttpTest, HttpsIsVerifiedAgainstTheExtraAuthority) {
    {
        // The block ends this recorder before the next one takes the handlers of the same client.
        HttpEvents events(client);
        ASSERT_TRUE(client.Get(RequestFor(server.HttpsUrl("/file.bin"))));
        ASSERT_TRUE(events.WaitDone());
        EXPECT_TRUE(events.done->Ok()) << events.done->text.toStdString();
        EXPECT_TRUE(events.body == file);
    }
    HttpEvents events(client);
    THttpRequest untrusted = RequestFor(server.HttpsUrl("/file.bin"));
    // The same client has just reached this server with its authority accepted. The failure
    // expected now shows that this acceptance does not carry over to a request without the extra
    // authority.
    untrusted.extraCaFile.clear();
    ASSERT_TRUE(client.Get(untrusted));
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(events.done->error, TRequestError::Failed);
    EXPECT_EQ(events.done->curlCode, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(events.done->text.contains("certificate")) << events.done->text.toStdString();
    // Verification fails during the TLS handshake, before any HTTP is exchanged, so there is
    // neither head nor body.
    EXPECT_FALSE(events.head);
    EXPECT_TRUE(events.body.isEmpty());
}

TEST_F(NginxHttpTest, TheEventLoopKeepsTurningDuringALargeTransfer) {
    const qsizetype size = 48 << 20;
    server.AddFile("large.bin", QByteArray(size, 'z'));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(0); // fires on every turn of the loop
    qint64 received = 0;
    // Differs from the initial tick count of 0, so the first data event is counted even if the
    // timer has not fired yet.
    int lastTickSeen = -1;
    int dataAfterATick = 0; // data events with at least one loop turn before them
    HttpEvents events(client);
    // Replaces the recorder's data handler, so the 48 MiB are counted and not gathered in memory.
    client.OnDocumentData = [&](QByteArrayView data) {
        received += data.size();
        // Several chunks within one turn count once. Ticks of 0, 0, 1, 1, 4 at five data events
        // give 3, which passes the check below; a transfer that blocked the loop would see a
        // single tick value and give 1.
        if (ticks != lastTickSeen) ++dataAfterATick;
        lastTickSeen = ticks;
    };
    ASSERT_TRUE(client.Get(RequestFor(server.HttpUrl("/large.bin"))));
    ASSERT_TRUE(events.WaitDone());
    EXPECT_TRUE(events.done->Ok());
    EXPECT_EQ(received, size);
    EXPECT_GT(dataAfterATick, 2);
}

TEST_F(NginxHttpTest, AbortInsideAnyEventEndsWithOneCancelledEndAndNothingElse) {
    const char* const kinds[] = {"connected", "line", "head", "data"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        HttpEvents events(client);
        // Aborts once, at the first event of the chosen kind; lines and data can come several
        // times. The mark goes in before Abort is called, so whatever is recorded from then on
        // stands behind it.
        const auto abortOn = [&](const char* now) {
            if (qstrcmp(now, kind) == 0 && !events.order.contains("abort")) {
                events.order << "abort";
                client.Abort();
                // The client must be free as soon as Abort returns, while its own handler is still
                // running.
                EXPECT_FALSE(client.Busy());
            }
        };
        // The recorder's handler is copied out and called first by its replacement, so the event
        // is on record before the abort that it triggers. The three handlers below are wrapped the
        // same way.
        auto connected = client.OnSessionConnected;
        client.OnSessionConnected = [&, connected] {
            connected();
            abortOn("connected");
        };
        auto line = client.OnHeaderData;
        client.OnHeaderData = [&, line](const QByteArray& l) {
            line(l);
            abortOn("line");
        };
        auto head = client.OnHeaderEnd;
        client.OnHeaderEnd = [&, head](const THttpResponse& r) {
            head(r);
            abortOn("head");
        };
        auto data = client.OnDocumentData;
        client.OnDocumentData = [&, data](QByteArrayView d) {
            data(d);
            abortOn("data");
        };

        ASSERT_TRUE(client.Get(RequestFor(server.HttpUrl("/file.bin"))));
        ASSERT_TRUE(events.WaitDone());
        EXPECT_TRUE(events.done->Cancelled());
        SettleEvents(); // any stray event already queued
        // From the mark on, just the end may follow: a further line, head or data entry would make
        // the lists differ.
        EXPECT_EQ(events.order.mid(events.order.indexOf("abort")), QStringList({"abort", "done"}));
        EXPECT_EQ(events.doneCount, 1);
        EXPECT_LT(events.body.size(), file.size());
    }
}

TEST_F(NginxHttpTest, AClientMayBeReleasedInsideItsHandlerAfterAbort) {
    auto owned = std::make_unique<THttpCli>();
    // Gives up ownership, since the handler below schedules the deletion itself; a unique_ptr
    // would delete the client a second time.
    THttpCli* released = owned.release();
    // Turns null when the client is destroyed, which the wait below uses as its signal. The end
    // event is not watched here.
    QPointer<THttpCli> watch(released);
    int dataEvents = 0;
    released->OnDocumentData = [&](QByteArrayView) {
        ++dataEvents;
        released->Abort();
        // Deletion waits until control is back in the event loop. A plain delete would destroy the
        // client and the running handler while both are still on the call stack.
        released->deleteLater();
    };
    ASSERT_TRUE(released->Get(RequestFor(server.HttpUrl("/file.bin"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, kGuardMs));
    EXPECT_EQ(dataEvents, 1);
}

TEST_F(NginxHttpTest, NoProxyIsTakenFromTheEnvironment) {
    ScriptedHttpServer proxy;
    const QByteArray saved = qgetenv("http_proxy");
    // libcurl takes an HTTP proxy from this variable unless told otherwise. It points at the
    // scripted server, so a client that followed it would leave a request in that server's list.
    qputenv("http_proxy", proxy.Url("").toUtf8());
    HttpEvents events(client);
    ASSERT_TRUE(client.Get(RequestFor(server.HttpUrl("/file.bin"))));
    ASSERT_TRUE(events.WaitDone());
    qputenv("http_proxy", saved);
    EXPECT_TRUE(events.done->Ok());
    EXPECT_TRUE(events.body == file);
    EXPECT_TRUE(proxy.Requests().isEmpty());
}

class ScriptedHttpTest : public ::testing::Test {
protected:
    ScriptedHttpServer server;
    THttpCli client;
};

TEST_F(ScriptedHttpTest, SendsTheEngineHeadersCredentialsAndAnOpenRange) {
    // The flag after the reply bytes tells the server to close the connection once they are sent;
    // with false it stays open.
    server.Serve("/f.bin", {ScriptedHttpServer::Response(200, "OK", {}, "x"), true});
    struct Case {
        qint64 start;
        QByteArray range;
    };
    // 5'000'000'000 does not fit in 32 bits, so a narrowed offset would change the header. The end
    // of the range is left open.
    for (const Case& c :
         {Case{-1, {}}, Case{6000, "bytes=6000-"}, Case{5'000'000'000, "bytes=5000000000-"}}) {
        HttpEvents events(client);
        THttpRequest request;
        request.url = server.Url("/f.bin");
        request.rangeStart = c.start;
        request.user = "joe";
        request.password = "pw";
        ASSERT_TRUE(client.Get(request));
        ASSERT_TRUE(events.WaitDone());
        // The server's list grows over the cases, so the newest request is the one to look at.
        const auto& headers = server.Requests().last().headers;
        EXPECT_EQ(server.Requests().last().method, "GET");
        EXPECT_EQ(headers.value("range"), c.range);
        // value() gives an empty array for a missing header as well as for an empty one; this
        // makes sure that no Range header is sent without a start.
        EXPECT_EQ(headers.contains("range"), !c.range.isEmpty());
        EXPECT_EQ(headers.value("accept"), "*/*");
        EXPECT_EQ(headers.value("user-agent"), "Zarvo/1.45");
        EXPECT_EQ(headers.value("authorization"), "Basic " + QByteArray("joe:pw").toBase64());
    }
}

TEST_F(ScriptedHttpTest, ReportsTheHeadOfUnusualResponsesWithoutActingOnThem) {
    using S = ScriptedHttpServer;
    struct Case {
        const char* name;
        QByteArray reply;
        int status;
        QString reason;
        qint64 contentLength;
        QString location;
        QString acceptRanges;
        qint64 contentRangeStart;
        QString challenge;
    };
    // The expected values show what is kept: the first of two challenges, -1 for a length or range
    // start that the server did not give, and the range start the server named. The last case asks
    // for 0 and is told 10, so comparing the two is left to the caller.
    const Case cases[] = {
        {"challenge",
         S::Response(401, "Unauthorized",
                     {"WWW-Authenticate: Basic realm=\"Files\"",
                      "WWW-Authenticate: Digest realm=\"Other\""},
                     "denied"),
         401,
         "Unauthorized",
         6,
         {},
         {},
         -1,
         "Basic realm=\"Files\""},
        {"redirect",
         S::Response(302, "Found", {"Location: /next.bin"}, "moved"),
         302,
         "Found",
         5,
         "/next.bin",
         {},
         -1,
         {}},
        {"redirect to itself",
         S::Response(301, "Moved Permanently", {"Location: /case.bin"}),
         301,
         "Moved Permanently",
         0,
         "/case.bin",
         {},
         -1,
         {}},
        {"server error",
         S::Response(500, "Disk On Fire", {}, "oops"),
         500,
         "Disk On Fire",
         4,
         {},
         {},
         -1,
         {}},
        {"no ranges",
         S::Response(200, "OK", {"Accept-Ranges: none"}, "whole"),
         200,
         "OK",
         5,
         {},
         "none",
         -1,
         {}},
        {"no length",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end",
         200,
         "OK",
         -1,
         {},
         {},
         -1,
         {}},
        {"range elsewhere",
         S::Response(206, "Partial Content", {"Content-Range: bytes 10-14/100"}, "abcde"),
         206,
         "Partial Content",
         5,
         {},
         {},
         10,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/case.bin", {c.reply, true});
        // Requests from earlier cases are still in the list, so the check at the end counts from
        // here.
        const qsizetype before = server.Requests().size();
        HttpEvents events(client);
        THttpRequest request;
        request.url = server.Url("/case.bin");
        request.rangeStart = 0;
        ASSERT_TRUE(client.Get(request));
        ASSERT_TRUE(events.WaitDone());
        // The exchange itself succeeded, whatever the status says; a 401 or 500 has to be read
        // from the head.
        EXPECT_TRUE(events.done->Ok()) << events.done->text.toStdString();
        ASSERT_TRUE(events.head);
        EXPECT_EQ(events.head->status, c.status);
        EXPECT_EQ(events.head->reasonPhrase, c.reason);
        EXPECT_EQ(events.head->contentLength, c.contentLength);
        EXPECT_EQ(events.head->location, c.location);
        EXPECT_EQ(events.head->acceptRanges, c.acceptRanges);
        EXPECT_EQ(events.head->contentRangeStart, c.contentRangeStart);
        EXPECT_EQ(events.head->authChallenge, c.challenge);
        EXPECT_EQ(server.Requests().size(), before + 1); // nothing followed, nothing retried
    }
}

TEST_F(ScriptedHttpTest, BrokenRepliesEndInFailuresWithTheBytesReceivedSoFar) {
    struct Case {
        const char* name;
        ScriptedHttpServer::Reply reply;
        int curlCode;
        QByteArray body;
    };
    // The close flag decides the error. 400 of 1000 promised bytes followed by a close is a
    // partial file, while 3 of 10 bytes on an open connection run into the idle timeout. With no
    // bytes at all the same two endings give "got nothing" and a timeout.
    const Case cases[] = {
        {"stops half way",
         {ScriptedHttpServer::Response(200, "OK", {"Content-Length: 1000"}, QByteArray(400, 'h')),
          true},
         CURLE_PARTIAL_FILE,
         QByteArray(400, 'h')},
        {"silent", {{}, false}, CURLE_OPERATION_TIMEDOUT, {}},
        {"silent after the head",
         {ScriptedHttpServer::Response(200, "OK", {"Content-Length: 10"}, "abc"), false},
         CURLE_OPERATION_TIMEDOUT,
         "abc"},
        {"closes at once", {{}, true}, CURLE_GOT_NOTHING, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/f.bin", c.reply);
        HttpEvents events(client);
        THttpRequest request;
        request.url = server.Url("/f.bin");
        // Keeps the silent cases short and far below the guard time.
        request.idleTimeoutSeconds = 1;
        ASSERT_TRUE(client.Get(request));
        ASSERT_TRUE(events.WaitDone());
        EXPECT_EQ(events.done->error, TRequestError::Failed);
        EXPECT_EQ(events.done->curlCode, c.curlCode) << events.done->text.toStdString();
        EXPECT_FALSE(events.done->text.isEmpty());
        // Bytes that came before the failure have been handed on and are not withdrawn.
        EXPECT_EQ(events.body, c.body);
    }
}

TEST_F(ScriptedHttpTest, ConnectionRefusedIsAFailure) {
    const quint16 closedPort = FreeLoopbackPort();
    HttpEvents events(client);
    THttpRequest request;
    request.url = "http://127.0.0.1:" + QString::number(closedPort) + "/f.bin";
    ASSERT_TRUE(client.Get(request));
    ASSERT_TRUE(events.WaitDone());
    EXPECT_EQ(events.done->curlCode, CURLE_COULDNT_CONNECT);
    // No connection was made, so "connected" must not be raised either; the end is the sole event.
    EXPECT_EQ(events.order, QStringList{"done"});
}

TEST_F(ScriptedHttpTest, KeepsTheConnectionAliveAndAcceptsANewRequestFromTheEndEvent) {
    server.Serve("/first.bin",
                 {ScriptedHttpServer::Response(302, "Found", {"Location: /second.bin"}), false});
    server.Serve("/second.bin", {ScriptedHttpServer::Response(200, "OK", {}, "second"), false});
    HttpEvents events(client);
    // The end of the redirect starts the next request, as a transfer following it does.
    client.OnRequestDone = [&](const TRequestOutcome& outcome) {
        ++events.doneCount;
        if (events.head && events.head->status == 302) {
            // Cleared so that a second request failing before its head is not taken for the
            // redirect and started over.
            events.head.reset();
            THttpRequest next;
            // The finished request's head can still be read inside the end event; the location is
            // taken from it before Get starts the next request.
            next.url = server.Url(client.Response().location);
            EXPECT_TRUE(client.Get(next));
            return;
        }
        // Set at the second end alone, so WaitDone spans both requests.
        events.done = outcome;
    };
    THttpRequest request;
    request.url = server.Url("/first.bin");
    ASSERT_TRUE(client.Get(request));
    ASSERT_TRUE(events.WaitDone());
    EXPECT_TRUE(events.done->Ok());
    EXPECT_EQ(events.doneCount, 2);
    EXPECT_EQ(events.body, "second");
    ASSERT_EQ(server.Requests().size(), 2);
    // Both replies leave the connection open, so the second request must go over the first one's
    // connection, even though it starts inside the end event.
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(ScriptedHttpTest, GoesThroughAnHttpProxyWithBasicProxyAuthorisation) {
    // The address's own server is never contacted: nothing listens on its port.
    const QByteArray target =
        "http://127.0.0.1:" + QByteArray::number(FreeLoopbackPort()) + "/dir/f.bin";
    // A proxy is sent the full URL in the request line instead of just the path, so the scripted
    // server has to know the reply under that full URL.
    server.Serve(target, {ScriptedHttpServer::Response(200, "OK", {}, "via proxy"), true});
    HttpEvents events(client);
    THttpRequest request;
    request.url = QString::fromLatin1(target);
    request.proxyHost = "127.0.0.1";
    request.proxyPort = server.Port();
    request.proxyUser = "proxyuser";
    request.proxyPassword = "secret";
    ASSERT_TRUE(client.Get(request));
    ASSERT_TRUE(events.WaitDone());
    EXPECT_TRUE(events.done->Ok()) << events.done->text.toStdString();
    EXPECT_EQ(events.body, "via proxy");
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests()[0].target, target);
    // The proxy's credentials go in their own header, as the Base64 of user, colon and password.
    EXPECT_EQ(server.Requests()[0].headers.value("proxy-authorization"),
              "Basic " + QByteArray("proxyuser:secret").toBase64());
}

} // namespace

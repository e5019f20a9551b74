// The user's answer to a login request, as the credentials window gives it: one server with
// two realms, several downloads waiting on each, and downloads that stop being worked on
// while their question is open.
#include "FakeDownloadUi.h"

#include "downloads/Downloads.h"
#include "downloads/SiteLogin.h"
#include "downloads/Unit_Categories.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QTest>

namespace {

const QByteArray kJoe = "Basic " + QByteArray("joe:pw").toBase64();

class SiteLoginTest : public TempHomeTest {
protected:
    void SetUp() override {
        WriteString("Options", "PartialDownloadsDirectory", home.Path() + "/partial");
        WriteBool("Options", "ShowSaveDialog", false);
        WriteBool("Options", "ShowCompletedDialog", false);
        WriteBool("Options", "ShowDownloadWindow", false);
        WriteBool("Options", "TryLocalMirrorlist", false);
        WriteBool("Options", "SearchMirrors", false);
        WriteInteger("Options", "RetryTimes", 0);
        // The site store lives as long as the process: realms of their own per test, so a
        // port used again never finds an earlier test's login.
        static int run = 0;
        const QString tag = QString::number(++run);
        alpha = "Alpha files " + tag;
        beta = "Beta files " + tag;
        server.ServeBy("", [this](const ScriptedHttpServer::Request& r) {
            const QString realm = RealmOf(r.target);
            if (r.headers.value("authorization") == kJoe && realm != beta)
                return ScriptedHttpServer::Reply{ScriptedHttpServer::FileResponse(file, r)};
            return ScriptedHttpServer::Reply{ScriptedHttpServer::Response(
                401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"" + realm.toUtf8() + "\""},
                "login page")};
        });
    }
    void TearDown() override {
        system.reset();
        SetCategories(nullptr);
    }
    TDownloadSystem& System() {
        if (!system) system = std::make_unique<TDownloadSystem>(ui);
        return *system;
    }
    TLocalDownloadinfo* Add(const QString& path) {
        return System().AddDownload(
            std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(server.Url(path)), ""));
    }
    bool WaitFor(TLocalDownloadinfo* record, const QString& status) {
        return QTest::qWaitFor([&] { return record->Status == status; }, 30000);
    }
    // The authorizations the server received for path.
    QList<QByteArray> SentFor(const QByteArray& path) const {
        QList<QByteArray> sent;
        for (const auto& r : server.Requests())
            if (r.target == path) sent.append(r.headers.value("authorization"));
        return sent;
    }
    // "/a..." asks for alpha, "/b..." for beta, "/<name>/..." for a realm of that name
    QString RealmOf(const QByteArray& target) const {
        if (target.startsWith("/a")) return alpha;
        if (target.startsWith("/b")) return beta;
        return alpha + " " + QString::fromUtf8(target.split('/').value(1));
    }
    TUrl Site() const { return TUrl(server.Url("/")); }

    const QByteArray file = RandomBytes(200'000, 7);
    QString alpha, beta;
    ScriptedHttpServer server;
    FakeDownloadUi ui;
    std::unique_ptr<TDownloadSystem> system;
};

TEST_F(SiteLoginTest, CancelFailsOnlyItsRealmAndOneLoginServesEveryDownloadOfTheOther) {
    TLocalDownloadinfo* a1 = Add("/a1.bin");
    TLocalDownloadinfo* a2 = Add("/a2.bin");
    TLocalDownloadinfo* b = Add("/b.bin");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.credentialsAsked == 3; }, 30000));
    QStringList realms;
    for (const auto& [downloader, slot] : ui.questions)
        realms.append(slot->Realm);
    realms.sort();
    EXPECT_EQ(realms, (QStringList{alpha, alpha, beta}));

    EXPECT_EQ(RefuseSiteLogin(System(), Site(), beta), 1);
    ASSERT_TRUE(WaitFor(b, Vocabulary().CouldntLogin));
    // the other realm still waits for its answer
    for (TLocalDownloadinfo* r : {a1, a2}) {
        EXPECT_NE(r->Status, Vocabulary().CouldntLogin);
        EXPECT_NE(System().AssociatedDownloader(r), nullptr);
    }
    EXPECT_EQ(SentFor("/a1.bin").size(), 1);

    EXPECT_EQ(GiveSiteLogin(System(), Site(), alpha, "joe", "pw"), 2);
    ASSERT_TRUE(WaitFor(a1, Vocabulary().Done));
    ASSERT_TRUE(WaitFor(a2, Vocabulary().Done));
    EXPECT_EQ(ReadTestFile(a1->LocalFileName), file);
    EXPECT_EQ(ReadTestFile(a2->LocalFileName), file);
    // the login never went to the refused realm, and nobody was asked again
    EXPECT_EQ(SentFor("/b.bin"), QList<QByteArray>{QByteArray()});
    EXPECT_EQ(ui.credentialsAsked, 3);
    // a later answer for the same realm (a second window) finds nobody waiting
    EXPECT_EQ(GiveSiteLogin(System(), Site(), alpha, "joe", "pw"), 0);
    EXPECT_EQ(RefuseSiteLogin(System(), Site(), alpha), 0);
}

// A download that is paused or deleted while its question is open is left alone by the
// answer, which still serves the other download of the realm.
TEST_F(SiteLoginTest, AnAnswerLeavesADownloadThatStoppedMeanwhileAlone) {
    const struct {
        const char* name;
        bool deleteIt;
        bool waitUntilFreed;
    } cases[] = {
        {"paused", false, false},
        {"paused and freed", false, true},
        {"deleted", true, false},
        {"deleted and freed", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            QString("/") + (c.deleteIt ? "d" : "p") + (c.waitUntilFreed ? "f" : "") + "/x.bin";
        const QString realm = RealmOf(path.toUtf8());
        const int asked = ui.credentialsAsked;
        TLocalDownloadinfo* stopped = Add(path);
        TLocalDownloadinfo* going = Add(path + ".2");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui.credentialsAsked == asked + 2; }, 30000));
        TDownloader* downloader = System().AssociatedDownloader(stopped);
        ASSERT_NE(downloader, nullptr);
        if (c.deleteIt) {
            TLDIList doomed;
            doomed.Add(stopped);
            System().DeleteDownloads(doomed);
            stopped = nullptr; // freed with its downloader
        } else {
            downloader->Pause();
        }
        if (c.waitUntilFreed) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    for (const auto& holder : System().DownloadFormsList)
                        if (holder->Downloader.get() == downloader) return false;
                    return true;
                },
                30000));
        }

        EXPECT_EQ(GiveSiteLogin(System(), Site(), realm, "joe", "pw"), 1);
        ASSERT_TRUE(WaitFor(going, Vocabulary().Done));
        EXPECT_EQ(ReadTestFile(going->LocalFileName), file);
        EXPECT_EQ(SentFor(path.toUtf8()), QList<QByteArray>{QByteArray()});
        if (stopped) {
            EXPECT_EQ(stopped->Status, Vocabulary().Paused);
        }
        // the store gives no slot again: the next question of this realm starts afresh
        EXPECT_EQ(RefuseSiteLogin(System(), Site(), realm), 0);
    }
}

} // namespace

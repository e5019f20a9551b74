// Two services on two ports of one machine, the first asking for a login: a login refused
// there, a download with alice's login in its address from it, then a download from the
// second one. The second must never see her login, whichever front end runs the downloads,
// and her password is never shown nor stored in the clear.
#include "downloads/Downloads.h"
#include "downloads/Unit_Categories.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_DownloadFileInfo.h"
#include "ui/Unit_Auth.h"
#include "ui/main.h"

#include <QLineEdit>
#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTest>

namespace {

const QString kPassword = "Al1ce-Secret";
const QByteArray kAlice = "Basic " + QByteArray("alice:Al1ce-Secret").toBase64();

class SiteCredentialsTest : public TempHomeTest {
protected:
    void SetUp() override {
        asking.ServeBy("/a.bin", [this](const ScriptedHttpServer::Request& r) {
            if (r.headers.value("authorization") == kAlice)
                return ScriptedHttpServer::Reply{ScriptedHttpServer::FileResponse(fileA, r)};
            return ScriptedHttpServer::Reply{ScriptedHttpServer::Response(
                401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"Alice's files\""})};
        });
        // another program on the same machine, which asks for nothing
        other.ServeBy("/b.bin", [this](const ScriptedHttpServer::Request& r) {
            return ScriptedHttpServer::Reply{ScriptedHttpServer::FileResponse(fileB, r)};
        });
    }
    QString AliceUrl() const {
        QString url = asking.Url("/a.bin");
        return url.insert(url.indexOf("://") + 3, "alice:" + kPassword + "@");
    }
    QList<QByteArray> Authorizations(const ScriptedHttpServer& server) const {
        QList<QByteArray> sent;
        for (const auto& r : server.Requests())
            sent.append(r.headers.value("authorization"));
        return sent;
    }
    // No record file of the partial downloads folder holds the password.
    void ExpectNoPasswordOnDisk() const {
        QDirIterator it(home.ProgramDir() + "/Partial Downloads", {"*.dat"}, QDir::Files);
        int records = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            ++records;
            EXPECT_FALSE(ReadTestFile(path).contains(kPassword.toUtf8())) << path.toStdString();
        }
        EXPECT_GT(records, 0);
    }

    const QByteArray fileA = RandomBytes(300'000, 41);
    const QByteArray fileB = RandomBytes(500'000, 42);
    ScriptedHttpServer asking;
    ScriptedHttpServer other;
};

class SiteCredentialsWindowTest : public SiteCredentialsTest {
protected:
    void SetUp() override {
        SiteCredentialsTest::SetUp();
        SetCategories(nullptr);
        WriteBool("Options", "ShowSaveDialog", true);
        WriteBool("Options", "ShowCompletedDialog", false);
        WriteBool("Options", "SearchMirrors", false);
        WriteInteger("Options", "RetryTimes", 0);
        SetMessageBoxHandler([](const QString&, TMessageKind) { return true; });
        form = std::make_unique<TForm_Main>(QStringList{});
        form->show();
    }
    void TearDown() override {
        form.reset();
        SetMessageBoxHandler(nullptr);
        SetCategories(nullptr);
    }
    TDownloadSystem& System() { return *form->DownloadSystem(); }
    TLocalDownloadinfo* RecordOf(const QString& url) {
        for (TLocalDownloadinfo* r : System().Downloads)
            if (r->URL && r->URL->Url == url) return r;
        return nullptr;
    }
    // Hands the address over as a second start of the program would, and waits for the
    // save-as window it opens.
    TForm_DownloadFileInfo* HandOver(const QString& url) {
        form->CheckInstances(url);
        TForm_DownloadFileInfo* shown = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* p = dynamic_cast<TForm_DownloadFileInfo*>(w); p && p->isVisible()) shown = p;
                return shown != nullptr;
            },
            10000);
        return shown;
    }
    // The texts of a save-as window.
    static QString Shown(const TForm_DownloadFileInfo* prompt) {
        QStringList texts;
        if (prompt)
            for (const QLabel* label : prompt->findChildren<QLabel*>())
                texts.append(label->text());
        return texts.join(" | ");
    }
    bool WaitStatus(const QString& url, const QString& status) {
        return QTest::qWaitFor(
            [&] {
                const TLocalDownloadinfo* r = RecordOf(url);
                return r && r->Status == status;
            },
            30000);
    }

    std::unique_ptr<TForm_Main> form;
};

TEST_F(SiteCredentialsWindowTest, HandedOverDownloadsKeepTheLoginWithItsServer) {
    const TVocabulary& v = Vocabulary();
    // the user refuses the login in the window that asks for it, and cancels the save-as
    QPointer<TForm_DownloadFileInfo> first = HandOver(asking.Url("/a.bin"));
    ASSERT_NE(first, nullptr);
    TForm_Auth* asked = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* a = dynamic_cast<TForm_Auth*>(w); a && a->isVisible()) asked = a;
            return asked != nullptr;
        },
        30000));
    EXPECT_EQ(asked->lblRealm->text(), "Alice's files");
    asked->CancelClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(first).contains(v.CouldntLogin); }, 30000))
        << Shown(first).toStdString() << "; requests: " << asking.Requests().size();
    first->SpeedButton_AbortClick();

    TForm_DownloadFileInfo* second = HandOver(AliceUrl());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Edit_URL->text(),
              "http://alice@127.0.0.1:" + QString::number(asking.Port()) + "/a.bin");
    ExpectNoPasswordOnDisk();
    second->SpeedButton_StartClick();
    ASSERT_TRUE(WaitStatus(AliceUrl(), v.Done));
    EXPECT_EQ(ReadTestFile(RecordOf(AliceUrl())->LocalFileName), fileA);

    TForm_DownloadFileInfo* third = HandOver(other.Url("/b.bin"));
    ASSERT_NE(third, nullptr);
    third->SpeedButton_StartClick();
    ASSERT_TRUE(WaitStatus(other.Url("/b.bin"), v.Done));
    EXPECT_EQ(ReadTestFile(RecordOf(other.Url("/b.bin"))->LocalFileName), fileB);
    ASSERT_FALSE(other.Requests().isEmpty());
    EXPECT_EQ(Authorizations(other), QList<QByteArray>(other.Requests().size()));
    // the first server saw nothing before it asked, and then only her login
    for (const QByteArray& sent : Authorizations(asking))
        EXPECT_TRUE(sent.isEmpty() || sent == kAlice) << sent.constData();
    ExpectNoPasswordOnDisk();
}

// The console front end runs the same three addresses one after the other in one run.
TEST_F(SiteCredentialsTest, TheConsoleProgramKeepsTheLoginWithItsServer) {
    const QString out = home.Path() + "/out";
    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + "/zarvo-cli",
              {"-q", "-d", out, "-j", "1", "-s", "2", "--option", "RetryTimes=0", "--option",
               "SearchMirrors=0", asking.Url("/a.bin"), AliceUrl(), other.Url("/b.bin")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 120000));
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    EXPECT_TRUE(err.contains(out + "/a.bin: Couldn't login")) << err.toStdString();
    EXPECT_FALSE(err.contains(kPassword)) << err.toStdString();
    EXPECT_EQ(ReadTestFile(out + "/a(1).bin"), fileA);
    EXPECT_EQ(ReadTestFile(out + "/b.bin"), fileB);
    ASSERT_FALSE(other.Requests().isEmpty());
    EXPECT_EQ(Authorizations(other), QList<QByteArray>(other.Requests().size()));
    ExpectNoPasswordOnDisk();
}

} // namespace

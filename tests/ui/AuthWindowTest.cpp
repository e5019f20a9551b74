// The credentials window: what it shows of a server's request, how it is answered, and the
// desktop program's use of it against a server with two realms.
#include "downloads/Downloads.h"
#include "downloads/Unit_Categories.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_Auth.h"
#include "ui/main.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

namespace {

TEST(AuthWindowTest, ShowsTheServersTextAsTextAndHidesThePassword) {
    TForm_Auth form("files.example.org:8080", "<b>Staff</b>\a only\r\n");
    EXPECT_EQ(form.windowTitle(), "Authorization Required");
    EXPECT_EQ(form.lblHost->text(), "files.example.org:8080");
    EXPECT_EQ(form.lblRealm->text(), QString("<b>Staff</b>") + QChar::ReplacementCharacter +
                                         " only" + QChar::ReplacementCharacter +
                                         QChar::ReplacementCharacter);
    EXPECT_EQ(form.lblRealm->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.Edit_Pass->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.Edit_User->text().isEmpty());
    EXPECT_TRUE(form.Edit_Pass->text().isEmpty());
    // a realm longer than any window is cut, the window stays of a usable width
    TForm_Auth longRealm("h", QString(5000, 'r'));
    longRealm.show();
    EXPECT_LT(longRealm.width(), 700);
}

// How each way of ending the window answers: Enter and OK give the typed values once, Esc
// and Cancel refuse once, and the window closes and is handed for freeing even when the
// answer fails. The title-bar button answers nothing.
TEST(AuthWindowTest, EachWayOfClosingAnswersOnceOrNotAtAll) {
    enum Way { Enter, OKButton, Esc, CancelButton, TitleBar, FailingOK };
    const struct {
        const char* name;
        Way way;
        int oks, cancels, closed;
    } cases[] = {
        {"Enter", Enter, 1, 0, 1},
        {"OK", OKButton, 1, 0, 1},
        {"Esc", Esc, 0, 1, 1},
        {"Cancel", CancelButton, 0, 1, 1},
        {"title bar", TitleBar, 0, 0, 0},
        {"failing OK", FailingOK, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm_Auth form("host", "realm");
        int oks = 0, cancels = 0, closed = 0;
        QString user, password;
        form.OnOK = [&](const QString& u, const QString& p) {
            ++oks;
            user = u;
            password = p;
            if (c.way == FailingOK) throw std::runtime_error("no server");
        };
        form.OnCancel = [&] { ++cancels; };
        form.OnClosed = [&] { ++closed; };
        form.show();
        QTest::keyClicks(form.Edit_User, "joe");
        QTest::keyClicks(form.Edit_Pass, "S3cret");
        EXPECT_EQ(form.Edit_Pass->displayText(), "******");
        switch (c.way) {
        case Enter:
            QTest::keyClick(form.Edit_Pass, Qt::Key_Return);
            break;
        case OKButton:
        case FailingOK:
            form.Button_OK->click();
            break;
        case Esc:
            QTest::keyClick(form.Edit_User, Qt::Key_Escape);
            break;
        case CancelButton:
            form.Button_Cancel->click();
            break;
        case TitleBar:
            form.close();
            break;
        }
        EXPECT_EQ(oks, c.oks);
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_EQ(closed, c.closed);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.Answered(), c.closed == 1);
        // after an answer, further presses change nothing; a window only hidden from its
        // title bar still gives its answer
        form.Button_OK->click();
        form.Button_Cancel->click();
        EXPECT_EQ(oks, c.way == TitleBar ? 1 : c.oks);
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_EQ(closed, 1);
        if (oks) {
            EXPECT_EQ(user, "joe");
            EXPECT_EQ(password, "S3cret");
        }
    }
}

const QString kPassword = "Tr1cky-Word";
const QByteArray kJoe = "Basic " + ("joe:" + kPassword).toUtf8().toBase64();

// The desktop program with a server whose files "/a..." ask for one realm and "/b..." for
// another; joe's login opens the first.
class AuthDesktopTest : public TempHomeTest {
protected:
    void SetUp() override {
        SetCategories(nullptr);
        WriteBool("Options", "ShowSaveDialog", false);
        WriteBool("Options", "ShowCompletedDialog", false);
        WriteBool("Options", "ShowDownloadWindow", false);
        WriteBool("Options", "SearchMirrors", false);
        WriteBool("Options", "TryLocalMirrorlist", false);
        WriteInteger("Options", "RetryTimes", 0);
        SetMessageBoxHandler([](const QString&, TMessageKind) { return true; });
        // realms of their own per test: the site store lives as long as the process
        static int run = 0;
        alpha = "Members <" + QString::number(++run) + ">";
        beta = "Staff " + QString::number(run);
        server.ServeBy("", [this](const ScriptedHttpServer::Request& r) {
            const bool a = r.target.startsWith("/a");
            if (a && r.headers.value("authorization") == kJoe)
                return ScriptedHttpServer::Reply{ScriptedHttpServer::FileResponse(file, r)};
            return ScriptedHttpServer::Reply{ScriptedHttpServer::Response(
                401, "Unauthorized",
                {"WWW-Authenticate: Basic realm=\"" + (a ? alpha : beta).toUtf8() + "\""})};
        });
        form = std::make_unique<TForm_Main>(QStringList{});
        form->show();
    }
    void TearDown() override {
        form.reset();
        SetMessageBoxHandler(nullptr);
        SetCategories(nullptr);
    }
    TDownloadSystem& System() { return *form->DownloadSystem(); }
    TLocalDownloadinfo* Add(const QString& path) {
        form->CheckInstances(server.Url(path));
        for (TLocalDownloadinfo* r : System().Downloads)
            if (r->URL && r->URL->Url == server.Url(path)) return r;
        return nullptr;
    }
    static QList<TForm_Auth*> ShownWindows() {
        QList<TForm_Auth*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = dynamic_cast<TForm_Auth*>(w); a && a->isVisible()) shown.append(a);
        return shown;
    }
    static TForm_Auth* WindowFor(const QString& realm) {
        for (TForm_Auth* w : ShownWindows())
            if (w->lblRealm->text() == realm) return w;
        return nullptr;
    }
    int RequestsFor(const QByteArray& prefix) const {
        int n = 0;
        for (const auto& r : server.Requests())
            n += r.target.startsWith(prefix);
        return n;
    }
    bool WaitStatus(TLocalDownloadinfo* r, const QString& status) {
        return QTest::qWaitFor([&] { return r->Status == status; }, 30000);
    }
    // No label of any window, and no record file, holds the password.
    void ExpectPasswordNowhere() const {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* label = qobject_cast<QLabel*>(w)) {
                EXPECT_FALSE(label->text().contains(kPassword));
            }
        }
        QDirIterator it(home.ProgramDir(), {"*.dat", "*.ini"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_FALSE(ReadTestFile(path).contains(kPassword.toUtf8())) << path.toStdString();
        }
    }

    const QByteArray file = RandomBytes(400'000, 19);
    QString alpha, beta;
    ScriptedHttpServer server;
    std::unique_ptr<TForm_Main> form;
};

TEST_F(AuthDesktopTest, OneWindowPerRealmAndCancelOnOneLeavesTheOtherToItsLogin) {
    TLocalDownloadinfo* a1 = Add("/a1.bin");
    TLocalDownloadinfo* a2 = Add("/a2.bin");
    TLocalDownloadinfo* b = Add("/b.bin");
    ASSERT_TRUE(a1 && a2 && b);
    // three connections wait, on two realms: two windows
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return RequestsFor("/a") == 2 && RequestsFor("/b") == 1 && ShownWindows().size() == 2;
        },
        30000))
        << ShownWindows().size();
    QTest::qWait(200);
    ASSERT_EQ(ShownWindows().size(), 2);
    QPointer<TForm_Auth> forAlpha = WindowFor(alpha);
    QPointer<TForm_Auth> forBeta = WindowFor(beta);
    ASSERT_TRUE(forAlpha && forBeta);
    const QString host = "127.0.0.1:" + QString::number(server.Port());
    EXPECT_EQ(forAlpha->lblHost->text(), host);
    EXPECT_EQ(forBeta->lblHost->text(), host);
    EXPECT_NE(forAlpha->pos(), forBeta->pos()); // cascaded, not on top of each other

    QTest::keyClick(forBeta->Edit_User, Qt::Key_Escape);
    ASSERT_TRUE(WaitStatus(b, Vocabulary().CouldntLogin));
    EXPECT_TRUE(forAlpha->isVisible());
    for (TLocalDownloadinfo* r : {a1, a2})
        EXPECT_NE(r->Status, Vocabulary().CouldntLogin);
    EXPECT_EQ(RequestsFor("/a"), 2);

    QTest::keyClicks(forAlpha->Edit_User, "joe");
    QTest::keyClicks(forAlpha->Edit_Pass, kPassword);
    ExpectPasswordNowhere();
    QTest::keyClick(forAlpha->Edit_Pass, Qt::Key_Return);
    ASSERT_TRUE(WaitStatus(a1, Vocabulary().Done));
    ASSERT_TRUE(WaitStatus(a2, Vocabulary().Done));
    EXPECT_EQ(ReadTestFile(a1->LocalFileName), file);
    EXPECT_EQ(ReadTestFile(a2->LocalFileName), file);
    EXPECT_EQ(RequestsFor("/b"), 1);
    EXPECT_TRUE(ShownWindows().isEmpty());
    // both windows closed themselves and are freed by the main window's timer
    ASSERT_TRUE(QTest::qWaitFor([&] { return !forAlpha && !forBeta; }, 5000));
    ExpectPasswordNowhere();
}

// A window closed from its title bar keeps its question: the next connection of the realm
// brings it back instead of a second window. Its answer leaves a download deleted meanwhile
// alone and serves the one still there.
TEST_F(AuthDesktopTest, AHiddenWindowComesBackAndItsAnswerSkipsADeletedDownload) {
    TLocalDownloadinfo* first = Add("/a-first.bin");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownWindows().size() == 1; }, 30000));
    QPointer<TForm_Auth> window = ShownWindows().first();
    window->close();
    QTest::qWait(100);
    EXPECT_TRUE(ShownWindows().isEmpty());
    EXPECT_NE(first->Status, Vocabulary().CouldntLogin);

    TLocalDownloadinfo* second = Add("/a-second.bin");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownWindows().size() == 1; }, 30000));
    EXPECT_EQ(ShownWindows().first(), window.data());

    TLDIList doomed;
    doomed.Add(first);
    System().DeleteDownloads(doomed);
    QTest::keyClicks(window->Edit_User, "joe");
    QTest::keyClicks(window->Edit_Pass, kPassword);
    window->Button_OK->click();
    ASSERT_TRUE(WaitStatus(second, Vocabulary().Done));
    EXPECT_EQ(ReadTestFile(second->LocalFileName), file);
    EXPECT_EQ(RequestsFor("/a-first"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window; }, 5000));
}

} // namespace

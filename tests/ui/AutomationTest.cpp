// The main window acting on its own: copied links, the daily update check, hang-up and
// power-off after the last download, Resume All when a dial-up connection comes up.
#include "MainWindowFixture.h"

#include "options/Unit_ModemConnection.h"
#include "options/Unit_MonitorClipboard.h"
#include "options/VersionChecker.h"
#include "platform/ShellOpen.h"
#include "support/FakeSystemBus.h"
#include "support/ScriptedHttpServer.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace {

class AutomationTest : public MainWindowTest {
protected:
    // The base fixture is set up first and torn down last, so its parts are there for as long as
    // this class uses them.
    void SetUp() override {
        MainWindowTest::SetUp();
        SetOpenWithSystemHandler([this](const QString& target) { opened.append(target); });
    }
    // The clipboard belongs to the whole process: a link left in it would still be there when the
    // next test opens its window.
    void TearDown() override {
        SetOpenWithSystemHandler(nullptr);
        QGuiApplication::clipboard()->clear();
        MainWindowTest::TearDown();
    }
    // Finds a tray menu entry by its visible caption and gives null when there is none, so callers
    // check the result before they trigger it.
    QAction* TrayAction(const QString& caption) {
        for (QAction* a : form->Actions().PopupMenu_Tray->actions())
            if (a->text() == caption) return a;
        return nullptr;
    }
    int VersionRequests() const {
        int n = 0;
        // Each comparison adds 1 or 0, so requests for the installer on the same server are not
        // counted.
        for (const auto& r : site.Requests()) n += r.target == "/zv_ver.txt";
        return n;
    }

    ScriptedHttpServer site;
    QStringList opened;
};

TEST_F(AutomationTest, TheClipboardIsWatchedFromTheStartUntilTheOptionsSayOtherwise) {
    QGuiApplication::clipboard()->setText(nginx.HttpUrl("/b.bin")); // there before the start
    Open();
    ASSERT_NE(form->MonitorClipboard(), nullptr);
    EXPECT_TRUE(form->MonitorClipboard()->Enabled()); // MonitorClipboard absent: on
    QGuiApplication::clipboard()->setText(nginx.HttpUrl("/a.bin"));
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    // By now a.bin is completely downloaded, so b.bin has had ample time to appear if the text
    // copied before the start were picked up.
    EXPECT_EQ(Record("b.bin"), nullptr);

    // After the options: absent reads as off; set, it is on again.
    form->ApplyClipboardMonitorSetting();
    EXPECT_FALSE(form->MonitorClipboard()->Enabled());
    WriteBool("Options", "MonitorClipboard", true);
    form->ApplyClipboardMonitorSetting();
    EXPECT_TRUE(form->MonitorClipboard()->Enabled());

    form.reset();
    WriteBool("Options", "MonitorClipboard", false);
    Open();
    EXPECT_FALSE(form->MonitorClipboard()->Enabled());
}

TEST_F(AutomationTest, TheUpdateCheckRunsOncePerDayAtTheStartAndFromTheMenu) {
    const QByteArray installer = RandomBytes(50'000, 7);
    // The reply is split at "#". The first field, 1.50, ends up in LatestCheckedVersion, the
    // second is the address of the new download and the third is the news shown in the message.
    site.Serve("/zv_ver.txt",
               {ScriptedHttpServer::Response(
                   200, "OK", {},
                   "1.50#" + site.Url("/zarvo-pro.exe").toUtf8() + "#Faster joining#x#\r\n")});
    site.ServeBy("/zarvo-pro.exe", [&](const ScriptedHttpServer::Request& r) {
        return ScriptedHttpServer::Reply{ScriptedHttpServer::FileResponse(installer, r)};
    });
    // Stored before Open(), because the check starts together with the window.
    WriteString("Options", "WebSiteHost", "127.0.0.1:" + QString::number(site.Port()));

    // The first start of the day asks; Yes adds the installer to the list.
    Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Record("zarvo-pro.exe") != nullptr; }, 20000));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Version 1.50 of Zarvo Pro has been released."));
    EXPECT_TRUE(messages[0].contains("New in this version:\rFaster joining\r"));
    EXPECT_EQ(Record("zarvo-pro.exe")->URL->Url, site.Url("/zarvo-pro.exe"));
    EXPECT_EQ(ReadString("Options", "LatestCheckedVersion", ""), "1.50");
    EXPECT_EQ(ReadInteger("Options", "LastCheckedForUpdate", 0), TodayDayNumber());
    ASSERT_TRUE(WaitStatus("zarvo-pro.exe", "Done"));
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/zarvo-pro.exe"), installer);

    // A second start on the same day does not ask again.
    form.reset();
    Open();
    // Checked right after the start, when a check would still be under way; the unchanged request
    // count confirms it.
    EXPECT_FALSE(form->VersionChecker()->Busy());
    EXPECT_EQ(VersionRequests(), 1);

    // The menu asks at any time; the version was offered already, so only the status says so.
    QAction* check = form->Actions().CheckForNewVersion1;
    ASSERT_TRUE(check->isEnabled());
    // The menu ignores the stored day, so the count rises to 2. The server still reports 1.50,
    // which equals LatestCheckedVersion, so no second message appears.
    check->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->PanelText(0) == "You are using the latest version of Zarvo Free"; },
        20000));
    EXPECT_EQ(VersionRequests(), 2);
    EXPECT_EQ(messages.size(), 1);

    // A day later the start asks again.
    form.reset();
    // Moving the stored day back by one stands for the passing of a day.
    WriteInteger("Options", "LastCheckedForUpdate", TodayDayNumber() - 1);
    Open();
    // Busy directly after the start shows that the check began by itself. The count is read only
    // when it has ended, so the third request has surely arrived.
    EXPECT_TRUE(form->VersionChecker()->Busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->VersionChecker()->Busy(); }, 20000));
    EXPECT_EQ(VersionRequests(), 3);

    // Off: no check at the start at all.
    form.reset();
    WriteBool("Options", "CheckForUpdates", false);
    // Day 0 makes a check long overdue, so the switch alone can hold it back.
    WriteInteger("Options", "LastCheckedForUpdate", 0);
    Open();
    EXPECT_FALSE(form->VersionChecker()->Busy());
}

TEST_F(AutomationTest, UpgradeOpensTheDownloadPageOfTheWebSite) {
    WriteString("Options", "WebSiteHost", "127.0.0.1:8765");
    Open();
    for (QAction* upgrade : {form->Actions().UpgradePro1, form->Actions().UpgradePro2}) {
        ASSERT_TRUE(upgrade->isEnabled());
        upgrade->trigger();
    }
    // This constructor makes a list of two equal strings, one for each menu entry, so an entry
    // that opened nothing or opened the page twice would show.
    EXPECT_EQ(opened, QStringList(2, "http://127.0.0.1:8765/downloads.php"));
}

TEST_F(AutomationTest, AfterTheLastDownloadTheDialUpHangsUpAndTheMachinePowersOff) {
    // The bus and its connections exist before Open(), so the window finds them when it starts.
    // Its address lies in the test home, so the real system bus is not touched.
    FakeSystemBus bus;
    ASSERT_TRUE(bus.Started()) << bus.Error().toStdString();
    // Activate returns the name of the active connection, which is compared with the list of
    // deactivated ones further down.
    const QString mobile = bus.Activate(bus.AddProfile("Mobile", "gsm"));
    // The wired and the wireless connection are active too, so a hang-up that did not pick by type
    // would show in the list.
    bus.Activate(bus.AddProfile("Office LAN", "802-3-ethernet"));
    bus.Activate(bus.AddProfile("Home Wi-Fi", "802-11-wireless"));
    bus.RefusePowerOff(true);
    WriteBool("Options", "ConnectUsingDialUp", true);
    WriteBool("Options", "DisconnectAfterDownload", true);
    WriteBool("Options", "AutoCloseAfterDownloads", true);
    Open();
    EXPECT_EQ(form->ModemConnection()->Entries, QStringList{"Mobile"});
    QAction* shutdown = TrayAction("Shutdown After Downloading");
    ASSERT_NE(shutdown, nullptr);
    shutdown->trigger();
    ASSERT_TRUE(form->ShutdownAfterDownloading);

    // Refused: the user is told and the program keeps running (it does not close either).
    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    // The message comes at the end of the chain of last download, hang-up and refused power-off,
    // so the results of the earlier steps can be checked without more waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 30000));
    EXPECT_EQ(messages, QStringList{"The computer could not be shut down.\rAccess denied"});
    EXPECT_EQ(bus.PowerOffCalls(), QList<bool>{false});
    EXPECT_EQ(bus.Deactivated(), QStringList{mobile}); // hung up first, only the modem
    // AutoCloseAfterDownloads is on, so without the refusal the program would have ended here.
    EXPECT_FALSE(form->Terminated());

    // Accepted: the machine goes down and the program ends with it.
    bus.RefusePowerOff(false);
    form->AddUrlText(nginx.HttpUrl("/b.bin"));
    // The refused call stays in the list, so the accepted one makes two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.PowerOffCalls().size() == 2; }, 30000));
    EXPECT_TRUE(form->Terminated());
    // Still the one message of the refusal: the second attempt reports nothing.
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(AutomationTest, WithoutTheShutdownSwitchTheProgramClosesAndNeverPowersOff) {
    FakeSystemBus bus;
    ASSERT_TRUE(bus.Started()) << bus.Error().toStdString();
    // A modem connection is up although this test never hangs up, so the empty list below means it
    // was left alone and not that there was nothing to close.
    const QString mobile = bus.Activate(bus.AddProfile("Mobile", "gsm"));
    WriteBool("Options", "AutoCloseAfterDownloads", true); // "Always connected": no hang-up
    Open();
    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    // Waiting for the end of the program comes first: both empty lists would also hold before the
    // download is finished and prove nothing then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Terminated(); }, 30000));
    EXPECT_TRUE(bus.PowerOffCalls().isEmpty());
    EXPECT_TRUE(bus.Deactivated().isEmpty());
    (void)mobile;
}

TEST_F(AutomationTest, ADialUpConnectionComingUpResumesThePausedDownloads) {
    FakeSystemBus bus;
    ASSERT_TRUE(bus.Started()) << bus.Error().toStdString();
    // The connection is still in state 1 when the window opens, so the change to 2 below happens
    // while the program is watching.
    const QString mobile = bus.Activate(bus.AddProfile("Mobile", "gsm"), 1);
    Open();
    form->AddUrlText(nginx.HttpUrl("/slow/c.bin"));
    // The pause needs a transfer that is really running, hence the slow address and the wait for
    // its status.
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    // Pausing works on the selected downloads, so the record is selected first.
    Select({Record("c.bin")});
    form->SpeedButton_PauseClick();
    ASSERT_EQ(Record("c.bin")->Status, "Paused");

    bus.ChangeState(mobile, 2);
    // A downloader attached to the record again is the sign of the resume; the test does not wait
    // for the slow file to finish.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return System().AssociatedDownloader(Record("c.bin")) != nullptr; }, 20000));
}

} // namespace

/*
 * Runs the dial-up code against a fake system bus: which NetworkManager profiles count as dial-up,
 * when a connection coming up resumes downloads, what hanging up takes down and how powering off
 * is asked. A test adds profiles to the fake bus, activates some of them and acts through the
 * modem object or the free functions. It then compares results with what the bus recorded. The
 * strings returned when adding a profile are needed to activate it, and those returned by
 * activating it identify the connection later, so the steps have to keep that order.
 */
#include "foundation/Unit_Registry.h"
#include "options/Unit_ModemConnection.h"
#include "platform/NetworkManager.h"
#include "support/FakeSystemBus.h"
#include "support/TempHome.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using Profile = FakeSystemBus::Profile;

class ModemConnectionTest : public TempHomeTest {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a bus that did
    // not start.
    void SetUp() override { ASSERT_TRUE(bus.Started()) << bus.Error().toStdString(); }

    // One profile of each kind NetworkManager has; the dial-up ones are named so.
    void AddEveryKind() {
        gsm = bus.AddProfile("Dial-up mobile", "gsm");
        ethernet = bus.AddProfile("Office LAN", "802-3-ethernet");
        bus.AddProfile("Dial-up CDMA", "cdma");
        wifi = bus.AddProfile("Home Wi-Fi", "802-11-wireless");
        dun = bus.AddProfile("Dial-up phone", "bluetooth", "dun");
        bus.AddProfile("Phone network", "bluetooth", "panu");
        pppoe = bus.AddProfile("Dial-up DSL", "pppoe", "", true);
        bus.AddProfile("Work VPN", "vpn");
        bus.AddProfile("Dial-up ADSL", "adsl", "", true);
    }

    // As a fixture member the bus outlives the modem objects, which are locals of the test bodies.
    FakeSystemBus bus;
    QString gsm, ethernet, wifi, dun, pppoe;
};

TEST_F(ModemConnectionTest, TheEntriesAreTheModemAndPppProfilesOnly) {
    AddEveryKind();
    // The order is that of the AddProfile calls. Of the two bluetooth profiles only the "dun" one
    // counts; "panu" and the VPN are left out.
    const QStringList expected{"Dial-up mobile", "Dial-up CDMA", "Dial-up phone", "Dial-up DSL",
                               "Dial-up ADSL"};
    EXPECT_EQ(DialUpEntries(), expected);
    TModemConnection modem;
    EXPECT_EQ(modem.Entries, expected);
}

TEST_F(ModemConnectionTest, AMachineWithoutDialUpProfilesGivesAnEmptyList) {
    bus.AddProfile("Office LAN", "802-3-ethernet");
    bus.AddProfile("Home Wi-Fi", "802-11-wireless");
    EXPECT_TRUE(DialUpEntries().isEmpty());
}

TEST(ModemConnectionWithoutNetworkManager, NoServiceOrNoBusGivesNoEntriesAndNoHangUp) {
    TempHome home; // its bus address leads nowhere
    EXPECT_TRUE(DialUpEntries().isEmpty());
    TModemConnection nowhere;
    nowhere.Disconnect();
    EXPECT_TRUE(nowhere.Entries.isEmpty());

    // Now a bus does answer, but neither service is on it. The result must be the same as with no
    // bus, and the failed power-off must give a reason.
    FakeSystemBus bus(/*withNetworkManager=*/false, /*withLogind=*/false);
    ASSERT_TRUE(bus.Started()) << bus.Error().toStdString();
    TModemConnection modem;
    EXPECT_TRUE(modem.Entries.isEmpty());
    modem.Disconnect();
    QString why;
    EXPECT_FALSE(TWinReboot::WinExit(&why));
    EXPECT_FALSE(why.isEmpty());
}

TEST_F(ModemConnectionTest, ADialUpConnectionComingUpRunsResumeAllWhenTheOptionSaysSo) {
    AddEveryKind();
    const QString mobile = bus.Activate(gsm, 1); // activating
    const QString lan = bus.Activate(ethernet, 1);
    const QString phone = bus.Activate(dun, 1);
    int resumes = 0;
    TModemConnection modem;
    modem.OnResumeAll = [&] { ++resumes; };

    // Only the dial-up connection reaching "activated" counts; the signals arrive in order,
    // so the last one tells when the others were seen.
    bus.ChangeState(lan, 2);
    bus.ChangeState(phone, 3); // deactivating
    bus.ChangeState(mobile, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resumes > 0; }, 20000));
    // The LAN coming up and the phone going down were signalled earlier, so a wrongly counted one
    // would make this more than 1.
    EXPECT_EQ(resumes, 1);

    // The option is read when a connection comes up.
    WriteBool("Options", "AlwaysDownloadWhenConnected", false);
    // Called directly, without a bus signal, so the count can be checked at once: it stays at 1
    // with the option off and reaches 2 with it on.
    modem.OnConnect();
    EXPECT_EQ(resumes, 1);
    WriteBool("Options", "AlwaysDownloadWhenConnected", true);
    modem.OnConnect();
    EXPECT_EQ(resumes, 2);
}

TEST_F(ModemConnectionTest, HangingUpTakesDownEveryDialUpConnectionAndNothingElse) {
    AddEveryKind();
    TModemConnection modem;
    modem.Disconnect(); // nothing active: nothing asked
    EXPECT_TRUE(bus.Deactivated().isEmpty());

    const QString lan = bus.Activate(ethernet);
    const QString mobile = bus.Activate(gsm);
    const QString air = bus.Activate(wifi);
    const QString dsl = bus.Activate(pppoe);
    modem.Disconnect();
    // The earlier call with nothing active left this list empty, so it holds just the two dial-up
    // connections, in the order they were activated.
    EXPECT_EQ(bus.Deactivated(), (QStringList{mobile, dsl}));
    (void)lan;
    (void)air;
}

TEST_F(ModemConnectionTest, PowerOffIsAskedOnceWithoutQuestionsAndARefusalIsReported) {
    EXPECT_TRUE(TWinReboot::WinExit());
    EXPECT_EQ(bus.PowerOffCalls(), QList<bool>{false}); // not interactive

    bus.RefusePowerOff(true);
    QString why;
    EXPECT_FALSE(TWinReboot::WinExit(&why));
    EXPECT_EQ(why, "Access denied");
    // The refused request is recorded too: one entry for each call, so a refusal is not tried
    // again.
    EXPECT_EQ(bus.PowerOffCalls(), (QList<bool>{false, false}));
}

} // namespace

// What the desktop hears of the downloads: a notification when one ends unseen, and the
// overall progress on the task-bar entry. A private bus with a fake server listens.
#include "MainWindowFixture.h"

#include "support/FakeDesktopBus.h"

namespace {

class DesktopNotificationTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(fake.Start()) << fake.Error().toStdString();
        // the files of the tests are in a category that shows no complete dialog
        WriteTestFile(home.ProgramDir() + "/cat.dat", "Programs\tbin\tNo\t\tNo\n");
        SetCategories(nullptr);
    }
    static void CompleteDialog(bool show) {
        WriteBool("Options", "ShowCompletedDialog", show);
        Categories().GetByName("Programs")->ShowCompleteDialog = show;
    }
    // Adds url and waits until name has status.
    void Download(const QString& url, const QString& name, const QString& status) {
        form->AddUrlText(url);
        ASSERT_TRUE(WaitStatus(name, status)) << name.toStdString();
    }

    FakeDesktopBus fake;
};

TEST_F(DesktopNotificationTest, OnlyADownloadThatEndsUnseenIsNotified) {
    // Each case downloads a file where its setting should keep quiet, then one with the
    // window hidden and no dialog: the first notification to arrive has to be that one's.
    const struct {
        const char* what;
        std::function<void(TForm_Main&)> setUp;
    } quiet[] = {
        {"the window is shown", [](TForm_Main& f) { f.showNormal(); }},
        {"the complete dialog is shown",
         [](TForm_Main& f) {
             f.hide();
             CompleteDialog(true);
         }},
        {"notifications are off",
         [](TForm_Main& f) {
             f.hide();
             WriteBool("Options", "ShowDesktopNotifications", false);
         }},
    };
    Open();
    int round = 0;
    for (const auto& q : quiet) {
        SCOPED_TRACE(q.what);
        fake.notifications.clear();
        CompleteDialog(false);
        WriteBool("Options", "ShowDesktopNotifications", true);
        q.setUp(*form);
        const QString quietName = round == 0 ? "a.bin" : QString("a(%1).bin").arg(round);
        Download(nginx.HttpUrl("/a.bin"), quietName, "Done");

        CompleteDialog(false);
        WriteBool("Options", "ShowDesktopNotifications", true);
        round % 2 ? form->showMinimized() : form->hide();
        const QString loudName = round == 0 ? "b.bin" : QString("b(%1).bin").arg(round);
        Download(nginx.HttpUrl("/b.bin"), loudName, "Done");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.notifications.isEmpty(); }, 20000));
        EXPECT_EQ(fake.notifications.first().body, loudName);
        EXPECT_EQ(fake.notifications.first().summary, "Done");
        ++round;
    }
}

TEST_F(DesktopNotificationTest, AFailureUnseenIsNotifiedWithItsError) {
    Open();
    form->hide();
    WriteBool("Options", "ShowDownloadWindow", false);
    form->AddUrlText(nginx.HttpUrl("/missing.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.notifications.isEmpty(); }, 30000));
    const FakeDesktopBus::Notification n = fake.notifications.first();
    EXPECT_EQ(n.body, "missing.bin");
    EXPECT_EQ(n.summary, "File not found");
    EXPECT_TRUE(n.actions.isEmpty());
}

TEST_F(DesktopNotificationTest, TheTaskBarEntryShowsTheRunningDownloadsProgress) {
    Open();
    form->AddUrlText(nginx.HttpUrl("/slow/c.bin"));
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    // part of the file has come, not all of it
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& u : fake.launcherUpdates)
                if (u.properties.value("progress").toDouble() > 0) return true;
            return false;
        },
        30000));
    for (const auto& u : fake.launcherUpdates) {
        EXPECT_EQ(u.appUri, "application://zarvo.desktop");
        EXPECT_TRUE(u.properties.value("progress-visible").toBool());
        EXPECT_LT(u.properties.value("progress").toDouble(), 1.0);
    }
    // once nothing runs the bar goes
    Select({Record("c.bin")});
    form->SpeedButton_PauseClick();
    ASSERT_TRUE(WaitStatus("c.bin", "Paused"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !fake.launcherUpdates.last().properties.value("progress-visible").toBool(); },
        30000));
}

} // namespace

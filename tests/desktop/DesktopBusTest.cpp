#include "desktop/DesktopNotifier.h"
#include "desktop/LauncherEntry.h"
#include "platform/ShellOpen.h"
#include "support/FakeDesktopBus.h"
#include "support/TempHome.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The notifier and the task-bar entry on a private bus with a fake notification server.
class DesktopBusTest : public TempHomeTest {
protected:
    void TearDown() override {
        SetOpenWithSystemHandler([](const QString&) {});
        QDBusConnection::disconnectFromBus("client");
    }
    // Starts the fake server; gives the program's side of the bus.
    QDBusConnection Client(const QStringList& capabilities = {"actions", "body", "body-markup"}) {
        const bool started = fake.Start(capabilities);
        EXPECT_TRUE(started) << fake.Error().toStdString();
        return QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                             "client");
    }
    bool WaitNotifications(int n) {
        return QTest::qWaitFor([&] { return fake.notifications.size() >= n; }, 20000);
    }

    FakeDesktopBus fake;
};

TEST_F(DesktopBusTest, ANotificationNamesTheFileAsTextAndSaysDoneOrTheError) {
    const QString name = "<b>report & notes.bin";
    const QString file = home.DownloadDir() + "/" + name;
    const struct {
        QStringList capabilities;
        QString error, summary, body;
        QStringList actions;
        QString category;
    } cases[] = {
        {{"actions", "body", "body-markup"}, "", "Done", "&lt;b&gt;report &amp; notes.bin",
         {"open", "Open", "open-folder", "Open Folder"}, "transfer.complete"},
        // a failure offers nothing to open
        {{"actions", "body", "body-markup"}, "File not found", "File not found",
         "&lt;b&gt;report &amp; notes.bin", {}, "transfer.error"},
        // a server that shows the body as it is gets the name as it is, and one without
        // actions none
        {{"body"}, "", "Done", name, {}, "transfer.complete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities.join(',').toStdString() + " " + c.error.toStdString());
        FakeDesktopBus::Notification got;
        {
            // a fresh bus and notifier per case: the capabilities are asked once
            FakeDesktopBus caseBus;
            ASSERT_TRUE(caseBus.Start(c.capabilities)) << caseBus.Error().toStdString();
            QDBusConnection bus = QDBusConnection::connectToBus(
                QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "client");
            {
                TDesktopNotifier notifier(bus);
                notifier.DownloadEnded(file, c.error);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !caseBus.notifications.isEmpty(); }, 20000));
            }
            QDBusConnection::disconnectFromBus("client");
            got = caseBus.notifications.first();
            EXPECT_EQ(caseBus.notifications.size(), 1);
        }
        EXPECT_EQ(got.appName, "Zarvo");
        EXPECT_EQ(got.appIcon, "zarvo");
        EXPECT_EQ(got.summary, c.summary);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.actions, c.actions);
        EXPECT_EQ(got.hints.value("desktop-entry").toString(), "zarvo");
        EXPECT_EQ(got.hints.value("category").toString(), c.category);
        EXPECT_EQ(got.timeout, -1);
    }
}

TEST_F(DesktopBusTest, AnActionOpensTheFileOrItsFolder) {
    QStringList opened;
    SetOpenWithSystemHandler([&](const QString& target) { opened.append(target); });
    TDesktopNotifier notifier(Client());
    const QString first = home.DownloadDir() + "/first.iso";
    const QString second = home.DownloadDir() + "/sub/second.zip";
    // only what is there is opened
    WriteTestFile(first, "iso");
    WriteTestFile(second, "zip");
    notifier.DownloadEnded(first, "");
    notifier.DownloadEnded(home.DownloadDir() + "/failed.bin", "Couldn't connect");
    notifier.DownloadEnded(second, "");
    ASSERT_TRUE(WaitNotifications(3));
    const uint firstId = fake.notifications[0].id, failedId = fake.notifications[1].id,
               secondId = fake.notifications[2].id;

    // a failure's notification and another program's ids open nothing; the signal
    // that opens comes last, so the earlier ones have been handled when it has
    fake.InvokeAction(failedId, "open");
    fake.InvokeAction(77, "open");
    fake.InvokeAction(secondId, "bogus");
    fake.InvokeAction(secondId, "open-folder");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 20000));
    fake.InvokeAction(firstId, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() >= 2; }, 20000));
    EXPECT_EQ(opened, (QStringList{home.DownloadDir() + "/sub", first}));
}

TEST_F(DesktopBusTest, WithoutANotificationServerNothingHappens) {
    // no daemon at all: the calls fail without blocking or crashing
    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "client");
    EXPECT_FALSE(bus.isConnected());
    TDesktopNotifier notifier(bus);
    notifier.DownloadEnded(home.DownloadDir() + "/a.bin", "");
    TLauncherEntry entry(bus);
    entry.ShowProgress(0.5);
    QTest::qWait(100);
}

TEST_F(DesktopBusTest, TheTaskBarEntryIsToldOnlyWhatChanges) {
    TLauncherEntry entry(Client());
    const std::optional<double> steps[] = {0.25, 0.2501, 0.5, 0.5, 1.7, std::nullopt,
                                           std::nullopt, 0.0};
    for (const auto& p : steps)
        entry.ShowProgress(p);
    // 0.2501 is 0.25 to a thousandth, 0.5 and "none" repeat: those send nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.launcherUpdates.size() >= 5; }, 20000));
    const struct {
        double progress;
        bool visible;
    } expected[] = {{0.25, true}, {0.5, true}, {1.0, true}, {0.0, false}, {0.0, true}};
    ASSERT_EQ(fake.launcherUpdates.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& u = fake.launcherUpdates[i];
        EXPECT_EQ(u.appUri, "application://zarvo.desktop");
        EXPECT_DOUBLE_EQ(u.properties.value("progress").toDouble(), expected[i].progress);
        EXPECT_EQ(u.properties.value("progress-visible").toBool(), expected[i].visible);
    }
}

} // namespace

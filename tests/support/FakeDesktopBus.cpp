/*
 * Runs a real dbus-daemon at the session address found in the environment and plays the desktop's
 * side of it. Start launches the daemon, waits for its address line, then exports this object's
 * slots and claims the notification name, so calls from the code under test land in Notify and are
 * kept in a list. InvokeAction sends a signal the other way. The slots run from the event loop of
 * this object's thread, so a test must let that loop turn before it looks at the records.
 */
#include "support/FakeDesktopBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTest>

FakeDesktopBus::~FakeDesktopBus() {
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
}

bool FakeDesktopBus::Start(const QStringList& capabilities) {
    capabilities_ = capabilities;
    const QString address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!address.startsWith("unix:path=")) {
        error_ = "the session bus address is not a test's: " + address;
        return false;
    }
    // A socket file left at that path would make the daemon's bind fail. Cutting the 10-character
    // prefix turns "unix:path=/tmp/t/bus" into "/tmp/t/bus".
    QFile::remove(address.mid(int(strlen("unix:path="))));
    daemon_.setStandardErrorFile(QProcess::nullDevice()); // its complaints about fd limits
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                  "--address=" + address});
    // the daemon prints its address once it takes connections
    if (!daemon_.waitForStarted() ||
        !QTest::qWaitFor([&] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; },
                         20000) ||
        !daemon_.canReadLine()) {
        error_ = "dbus-daemon did not start: " + daemon_.errorString();
        return false;
    }
    // The object's own address keeps the name distinct between two instances alive together, as Qt
    // shares connections by name.
    connectionName_ = "fake-desktop-" + QString::number(quintptr(this));
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    if (!bus.isConnected()) {
        error_ = "cannot connect to the test's bus: " + bus.lastError().message();
        return false;
    }
    // The object goes on the bus before the name does, so a client that sees the name already
    // finds something to call.
    if (!bus.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.Notifications")) {
        error_ = "cannot serve notifications: " + bus.lastError().message();
        return false;
    }
    bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                SLOT(OnLauncherUpdate(QString, QVariantMap)));
    return true;
}

void FakeDesktopBus::InvokeAction(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << action;
    QDBusConnection(connectionName_).send(signal);
}

QStringList FakeDesktopBus::GetCapabilities() {
    return capabilities_;
}

uint FakeDesktopBus::Notify(const QString& appName, uint, const QString& appIcon,
                            const QString& summary, const QString& body,
                            const QStringList& actions, const QVariantMap& hints, int timeout) {
    // Ids follow the list: the first notification gets 1, the third 3, and notification id sits at
    // index id - 1. The replaced id is ignored, so a replacement is appended as a further record
    // with a new id.
    const uint id = uint(notifications.size() + 1);
    notifications.append({id, appName, appIcon, summary, body, actions, hints, timeout});
    return id;
}

void FakeDesktopBus::CloseNotification(uint) {}

QString FakeDesktopBus::GetServerInformation(QString& vendor, QString& version,
                                             QString& specVersion) {
    // The return value is the first output of the D-Bus reply; the reference parameters follow it
    // in order.
    vendor = "Zarvo tests";
    version = "1";
    specVersion = "1.2";
    return "fake";
}

void FakeDesktopBus::OnLauncherUpdate(const QString& appUri, const QVariantMap& properties) {
    launcherUpdates.append({appUri, properties});
}

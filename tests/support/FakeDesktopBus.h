#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A private session bus for a test: a dbus-daemon of its own at the address TempHome puts
// in DBUS_SESSION_BUS_ADDRESS, with a small notification server on it
// (org.freedesktop.Notifications) that records each notification, and a listener that
// records the task-bar entry's Update signals. Start it before the code under test first
// reaches the session bus.
class FakeDesktopBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        uint id = 0;
        QString appName, appIcon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    struct LauncherUpdate {
        QString appUri;
        QVariantMap properties;
    };

    FakeDesktopBus() = default;
    ~FakeDesktopBus() override;
    // Starts the daemon and the server; capabilities: what GetCapabilities answers.
    bool Start(const QStringList& capabilities = {"actions", "body", "body-markup"});
    QString Error() const { return error_; }

    // As if the user clicked the action on notification id.
    void InvokeAction(uint id, const QString& action);

    QList<Notification> notifications;
    QList<LauncherUpdate> launcherUpdates;

public Q_SLOTS:
    // the server's methods, called over the bus
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private Q_SLOTS:
    void OnLauncherUpdate(const QString& appUri, const QVariantMap& properties);

private:
    QProcess daemon_;
    QString connectionName_;
    QStringList capabilities_;
    QString error_;
};

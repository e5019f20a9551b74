#pragma once

#include <QDBusObjectPath>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <memory>

class FakeServices;

// A private D-Bus bus started by the test, with small fakes of NetworkManager and
// systemd-logind on it, and ZARVO_SYSTEM_BUS_ADDRESS pointing the program at it for the
// object's lifetime (the machine's system bus is never touched). The fakes answer from
// their own thread, so the program's blocking calls on the test's thread are served.
class FakeSystemBus {
public:
    struct Profile {
        QString id;
        QString type;          // "gsm", "802-3-ethernet", "bluetooth", ...
        QString bluetoothType; // "dun" or "panu" for a bluetooth profile
        bool ppp;              // the profile has a "ppp" setting
    };

    // withNetworkManager / withLogind: whether those services are on the bus at all.
    explicit FakeSystemBus(bool withNetworkManager = true, bool withLogind = true);
    ~FakeSystemBus();
    FakeSystemBus(const FakeSystemBus&) = delete;
    FakeSystemBus& operator=(const FakeSystemBus&) = delete;

    bool Started() const { return !address_.isEmpty(); }
    QString Error() const { return error_; }
    QString Address() const { return address_; }

    // NetworkManager: a profile (its settings object path comes back).
    QString AddProfile(const QString& id, const QString& type, const QString& bluetoothType = {},
                       bool ppp = false);
    // An active connection of a profile in a state (2 = activated); its object path.
    QString Activate(const QString& profilePath, uint state = 2);
    // The active connection announces a new state, as NetworkManager does.
    void ChangeState(const QString& activePath, uint state);
    // The active connections DeactivateConnection was asked to take down, in order.
    QStringList Deactivated() const;

    // logind: PowerOff refused with an access-denied error from now on.
    void RefusePowerOff(bool refuse);
    // The "interactive" argument of every PowerOff call, in order.
    QList<bool> PowerOffCalls() const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_, error_;
    QByteArray savedAddress_;
    QThread thread_;
    FakeServices* services_ = nullptr; // lives in thread_
};

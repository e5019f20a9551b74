#pragma once

#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

// NetworkManager on the system bus (see SystemBus): the program's dial-up connections
// are its modem, mobile broadband and PPP connections; Ethernet, Wi-Fi and the rest are
// never touched.

// The settings of one connection profile, as NetworkManager's GetSettings gives them:
// setting name ("connection", "gsm", "bluetooth", ...) -> its properties.
using TNmSettings = QMap<QString, QVariantMap>;

// Whether a profile is a dial-up connection: a GSM or CDMA modem (mobile broadband), a
// Bluetooth phone used as a modem (DUN), PPPoE, or any other profile that runs PPP.
bool IsDialUpConnection(const TNmSettings& settings);

// The names of the dial-up profiles, in NetworkManager's order; empty without
// NetworkManager.
QStringList DialUpEntries();

// The active connections that are dial-up connections (their object paths).
QList<QDBusObjectPath> ActiveDialUpConnections();

// Asks NetworkManager to take an active connection down; false when it refused.
bool DeactivateConnection(const QDBusObjectPath& active);

// Tells its owner when a dial-up connection has come up (reached the activated state).
class TDialUpWatch : public QObject {
    Q_OBJECT
public:
    explicit TDialUpWatch(QObject* parent = nullptr);

    // The name of the profile that came up.
    std::function<void(const QString& entry)> OnConnect;

private:
    Q_SLOT void StateChanged(const QDBusMessage& message);
};

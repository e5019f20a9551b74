#include "platform/SystemBus.h"

QDBusConnection SystemBus() {
    const QString address = qEnvironmentVariable("ZARVO_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty()) return QDBusConnection::systemBus();
    // One named connection per address: a test that starts a new bus gets a new one.
    const QString name = "zarvo-system-bus " + address;
    QDBusConnection existing(name);
    if (existing.isConnected()) return existing;
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(address, name);
}

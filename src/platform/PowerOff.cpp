/*
 * Sends one PowerOff call to logind and turns the reply, or a missing bus connection, into a bool
 * and a reason.
 */
#include "platform/PowerOff.h"

#include "platform/SystemBus.h"

#include <QDBusMessage>

bool RequestPowerOff(QString* why) {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "PowerOff");
    call.setArguments({false}); // not interactive: no password prompt
    const QDBusConnection bus = SystemBus();
    if (!bus.isConnected()) {
        if (why) *why = bus.lastError().message();
        return false;
    }
    // Blocks the calling thread for up to 10 seconds; a timeout comes back as an error reply, not
    // as success.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    if (why) *why = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return false;
}

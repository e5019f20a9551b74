#pragma once

#include <QDBusConnection>

// The machine's system bus, where NetworkManager and systemd-logind live. When the
// environment variable ZARVO_SYSTEM_BUS_ADDRESS is set (a D-Bus address such as
// "unix:path=/run/test/bus"), that bus is used instead: tests start a private bus with
// fake services there, so nothing ever reaches the real one. The connection may be
// unconnected (no bus); callers then find no services and do nothing.
QDBusConnection SystemBus();

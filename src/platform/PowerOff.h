#pragma once

#include <QString>

// Asks systemd-logind on the system bus (see SystemBus) to power the machine off, without
// asking the user for authentication. True when logind accepted; otherwise false and why
// holds the bus's reason (logind missing, the user not allowed, another program blocking).
bool RequestPowerOff(QString* why = nullptr);

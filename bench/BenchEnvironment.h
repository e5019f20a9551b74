#pragma once

#include <QString>

// Points everything the program could read or write as the user's (ZARVO_HOME,
// ZARVO_CONFIG_DIR, HOME, the XDG folders) into root, and clears the proxy variables so
// that no loopback traffic goes through a proxy. Child processes inherit all of it.
// Call it before anything of the program reads a setting.
void IsolateEnvironment(const QString& root);

// Whether this process runs in such an environment (ZARVO_HOME and ZARVO_CONFIG_DIR set,
// no proxy variable): a helper started by a benchmark checks it before it writes settings.
bool EnvironmentIsIsolated();

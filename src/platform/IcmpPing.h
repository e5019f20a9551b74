#pragma once

#include <QString>

// Measures the round-trip time to a host in milliseconds, blocking for at most timeoutMs
// (call it from a worker thread). Sends one ICMP echo request with the given TTL through an
// ICMP datagram socket, or a raw socket where the process may open one; where neither is
// allowed, the time to open a TCP connection to port stands in (a refused connection
// answers too). Returns -1 when the host does not resolve or does not answer in time.
int PingHost(const QString& host, int port, int timeoutMs, int ttl = 255);

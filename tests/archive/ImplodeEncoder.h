#pragma once

#include <QByteArray>

// An implode (ZIP method 6) compressor for tests: greedy matches in a 4 KB or 8 KB window,
// fixed Shannon-Fano trees of mixed code lengths, literals coded by a third tree or stored
// raw. Long matches use the length escape (code 63 and one more byte).
QByteArray Implode(const QByteArray& data, bool bigWindow, bool literalTree);

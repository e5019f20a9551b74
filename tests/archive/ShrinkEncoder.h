#pragma once

#include <QByteArray>

// A shrink (ZIP method 1) compressor for tests: LZW with 9 to 13 bit codes that raises the
// code size only by telling the decoder (256, 1) and clears the leaves of a full table
// (256, 2). clearEvery > 0 also clears after every that many codes, which the format
// allows at any time.
QByteArray Shrink(const QByteArray& data, int clearEvery = 0);

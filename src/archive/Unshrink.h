#pragma once

#include "archive/ByteSource.h"

#include <cstdint>

// Decodes a "shrunk" ZIP entry (method 1): dynamic LZW with 9 to 13 bit codes, where the
// code size grows only when the data says so (256 followed by 1) and a full table is
// cleared partially (256 followed by 2: every leaf is freed and reused lowest first).
// Delivers exactly size bytes to sink, or reports why it could not.
TDecodeResult Unshrink(TByteSource& input, uint64_t size, const TByteSink& sink);

#pragma once

#include "archive/ByteSource.h"

#include <cstdint>

// Decodes an "imploded" ZIP entry (method 6): a sliding dictionary of 4 KB or 8 KB
// (bigWindow, flag bit 1 of the entry) with Shannon-Fano coded distances and lengths, and
// literals either coded by a third tree (literalTree, flag bit 2) or stored as raw bytes.
// Delivers exactly size bytes to sink, or reports why it could not.
TDecodeResult Explode(TByteSource& input, uint64_t size, bool bigWindow, bool literalTree,
                      const TByteSink& sink);

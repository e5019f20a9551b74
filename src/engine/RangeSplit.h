#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

// Where a running part's remaining range is divided when a new connection can help.
//
// The part chosen is the one expected to end last (its remaining bytes over its speed).
// It keeps the near piece and the new connection takes the far one. With both speeds
// measured the near piece is sized so that the part ends together with the new
// connection, or sooner when the whole download is expected to end sooner (the far
// piece may be divided again by connections that become free); without speeds the
// range is halved. The near piece always holds kKeepMargin plus what the connection
// receives while the new one opens (twice its measured setup) and another tenth of a
// second: bytes already on their way to the disk are never cut off, and the part does not
// reach its new end before its successor has begun (it would take that range back).
namespace RangeSplit {

constexpr qint64 kKeepMargin = 128 * 1024;

struct TRunningPart {
    qint64 next = 0;  // the first byte of its range it does not hold yet
    qint64 end = 0;   // the last byte of its range
    qint64 speed = 0; // bytes per second of its connection; 0 when not measured
};

struct TRequest {
    std::vector<TRunningPart> parts;
    qint64 minRange = 0;   // the far piece is never smaller
    qint64 newSpeed = 0;   // expected speed of the new connection; 0 when not known
    qint64 newSetupMs = 0; // what opening it is expected to take (request to first byte)
    qint64 bytesLeft = 0;  // every byte the download still lacks
    qint64 allSpeed = 0;   // every connection's speed after the split; 0 when not known
};

struct TChoice {
    int part = -1;       // index into TRequest::parts
    qint64 newStart = 0; // the part keeps up to newStart - 1, the new range starts here
};

// Nothing when no part has a far piece of at least minRange worth moving.
std::optional<TChoice> Choose(const TRequest& request);

} // namespace RangeSplit

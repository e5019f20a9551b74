#pragma once

#include "archive/ByteSource.h"

#include <cstdint>

// Reads bit fields least significant bit first, as the old ZIP methods store them, pulling
// bytes from a TByteSource in blocks. Past the end of the data it delivers zero bits and
// remembers that it ran dry, so decoders check Overrun() instead of every read.
class TBitReader {
public:
    explicit TBitReader(TByteSource& source) : source_(source) {}

    // The next count (0..24) bits without consuming them.
    uint32_t Peek(unsigned count) {
        if (count_ < count) Refill();
        return uint32_t(bits_ & ((uint64_t(1) << count) - 1));
    }
    void Skip(unsigned count) {
        if (count > count_) {
            overrun_ = true;
            count = count_;
        }
        bits_ >>= count;
        count_ -= count;
    }
    uint32_t Read(unsigned count) {
        const uint32_t value = Peek(count);
        Skip(count);
        return value;
    }
    // True once a read went past the end of the data.
    bool Overrun() const { return overrun_; }
    // True when every bit of the data has been consumed (padding bits of the last byte aside).
    bool AtEnd() {
        if (count_ >= 8) return false;
        Refill();
        return count_ < 8;
    }

private:
    void Refill();

    TByteSource& source_;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    bool overrun_ = false;
    uint8_t buffer_[4096];
    size_t bufferPos_ = 0;
    size_t bufferEnd_ = 0;
};

#include "archive/Unshrink.h"

#include "archive/BitReader.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kControlCode = 256;
constexpr unsigned kFirstFreeCode = 257;
constexpr unsigned kTableSize = 8192; // 13-bit codes
constexpr unsigned kMinCodeSize = 9;
constexpr unsigned kMaxCodeSize = 13;

struct TCodeTable {
    // A code's string is its parent's string followed by suffix; codes below 256 are the
    // single bytes. A freed code keeps parent and suffix until it is reused, because a newer
    // code may still name it as its parent.
    uint16_t parent[kTableSize];
    uint8_t suffix[kTableSize];
    bool free[kTableSize];
    unsigned cursor = kFirstFreeCode; // no free code lies below it

    TCodeTable() {
        std::fill(std::begin(parent), std::end(parent), 0);
        for (unsigned i = 0; i < kTableSize; ++i)
            suffix[i] = uint8_t(i);
        std::fill(std::begin(free), std::end(free), false);
        std::fill(free + kFirstFreeCode, free + kTableSize, true);
    }

    // The lowest free code, kTableSize when the table is full.
    unsigned LowestFree() {
        while (cursor < kTableSize && !free[cursor])
            ++cursor;
        return cursor;
    }

    // Frees every code that no other code in use has as its parent.
    void ClearLeaves() {
        bool isParent[kTableSize] = {};
        for (unsigned i = kFirstFreeCode; i < kTableSize; ++i)
            if (!free[i]) isParent[parent[i]] = true;
        for (unsigned i = kFirstFreeCode; i < kTableSize; ++i)
            if (!free[i] && !isParent[i]) free[i] = true;
        cursor = kFirstFreeCode;
    }

    // Writes code's string so that it ends just before end; returns its first byte's
    // position, or nullptr when the parents form a loop (damaged data).
    uint8_t* Expand(unsigned code, uint8_t* end, const uint8_t* limit) const {
        uint8_t* p = end;
        while (code >= kControlCode) {
            if (p == limit) return nullptr;
            *--p = suffix[code];
            code = parent[code];
        }
        if (p == limit) return nullptr;
        *--p = uint8_t(code);
        return p;
    }
};

// Collects output in blocks for the sink and stops at the expected size.
class TOutput {
public:
    TOutput(uint64_t size, const TByteSink& sink) : left_(size), sink_(sink) {}
    uint64_t Left() const { return left_; }
    // Appends up to Left() bytes; false when the sink refused.
    bool Put(const uint8_t* data, size_t count) {
        if (count > left_) count = size_t(left_);
        left_ -= count;
        while (count) {
            const size_t n = std::min(count, sizeof buffer_ - used_);
            std::copy(data, data + n, buffer_ + used_);
            used_ += n;
            data += n;
            count -= n;
            if (used_ == sizeof buffer_ && !Flush()) return false;
        }
        return true;
    }
    bool Flush() {
        const size_t n = used_;
        used_ = 0;
        return n == 0 || sink_(buffer_, n);
    }

private:
    uint64_t left_;
    const TByteSink& sink_;
    uint8_t buffer_[65536];
    size_t used_ = 0;
};

} // namespace

TDecodeResult Unshrink(TByteSource& input, uint64_t size, const TByteSink& sink) {
    auto table = std::make_unique<TCodeTable>();
    auto output = std::make_unique<TOutput>(size, sink);
    TBitReader bits(input);
    // A string is at most one byte longer than the longest string in the table.
    std::vector<uint8_t> scratch(kTableSize + 2);
    uint8_t* const scratchEnd = scratch.data() + scratch.size();

    unsigned codeSize = kMinCodeSize;
    int previous = -1;
    while (output->Left() > 0) {
        const unsigned code = bits.Read(codeSize);
        if (bits.Overrun()) return TDecodeResult::DataError;
        if (code == kControlCode) {
            const unsigned what = bits.Read(codeSize);
            if (bits.Overrun()) return TDecodeResult::DataError;
            if (what == 1 && codeSize < kMaxCodeSize)
                ++codeSize;
            else if (what == 2)
                table->ClearLeaves();
            else
                return TDecodeResult::DataError;
            continue;
        }
        if (previous < 0) {
            // The first code is always a plain byte.
            if (code > 255) return TDecodeResult::DataError;
            const uint8_t byte = uint8_t(code);
            if (!output->Put(&byte, 1)) return TDecodeResult::Stopped;
            previous = int(code);
            continue;
        }
        const unsigned next = table->LowestFree();
        uint8_t* first;
        uint8_t* end = scratchEnd;
        if (code < kControlCode || !table->free[code]) {
            first = table->Expand(code, end, scratch.data());
        } else {
            // The code the decoder is about to define: the previous string followed by
            // its own first byte.
            if (code != next) return TDecodeResult::DataError;
            --end;
            first = table->Expand(unsigned(previous), end, scratch.data());
            if (first) *end++ = *first;
        }
        if (!first) return TDecodeResult::DataError;
        if (next < kTableSize) {
            table->parent[next] = uint16_t(previous);
            table->suffix[next] = *first;
            table->free[next] = false;
            ++table->cursor;
        }
        if (!output->Put(first, size_t(end - first))) return TDecodeResult::Stopped;
        previous = int(code);
    }
    return output->Flush() ? TDecodeResult::Ok : TDecodeResult::Stopped;
}

#include "archive/Explode.h"

#include "archive/BitReader.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// A Shannon-Fano tree as a lookup table indexed by the next maxLength bits of the input.
class TShannonFanoTree {
public:
    // Reads the tree's description (a count byte, then bytes of "how many values have which
    // bit length") and builds the table for count values. False on a damaged description.
    bool Read(TBitReader& bits, unsigned count) {
        std::vector<uint8_t> lengths;
        const unsigned bytes = bits.Read(8) + 1;
        for (unsigned i = 0; i < bytes; ++i) {
            const unsigned byte = bits.Read(8);
            const unsigned length = (byte & 0x0f) + 1;
            const unsigned repeat = (byte >> 4) + 1;
            if (lengths.size() + repeat > count) return false;
            lengths.insert(lengths.end(), repeat, uint8_t(length));
        }
        if (bits.Overrun() || lengths.size() != count) return false;
        return Build(lengths);
    }

    // The next value, or -1 when the bits match no code.
    int Decode(TBitReader& bits) const {
        const Entry entry = table_[bits.Peek(maxLength_)];
        if (entry.length == 0) return -1;
        bits.Skip(entry.length);
        return entry.value;
    }

private:
    struct Entry {
        uint16_t value = 0;
        uint8_t length = 0; // 0: no code starts with these bits
    };

    bool Build(const std::vector<uint8_t>& lengths) {
        // Codes are handed out from the longest to the shortest; among equal lengths the
        // value stored later gets the smaller code.
        std::vector<unsigned> order(lengths.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
        maxLength_ = lengths[order.back()];
        table_.assign(size_t(1) << maxLength_, Entry{});

        uint32_t code = 0;
        uint32_t increment = 0;
        unsigned lastLength = 0;
        for (size_t i = order.size(); i-- > 0;) {
            const unsigned value = order[i];
            const unsigned length = lengths[value];
            code += increment;
            if (length != lastLength) {
                lastLength = length;
                increment = uint32_t(1) << (16 - length);
            }
            // Lengths that do not fit a code space of 16 bits describe no tree.
            if (code + increment > 0x10000) return false;
            // The code is stored most significant bit first.
            uint32_t stored = 0;
            const uint32_t prefix = code >> (16 - length);
            for (unsigned b = 0; b < length; ++b)
                stored |= ((prefix >> (length - 1 - b)) & 1u) << b;
            for (uint32_t index = stored; index < table_.size(); index += uint32_t(1) << length)
                table_[index] = Entry{uint16_t(value), uint8_t(length)};
        }
        return true;
    }

    std::vector<Entry> table_;
    unsigned maxLength_ = 0;
};

constexpr size_t kHistory = 8192;
constexpr size_t kBlock = 65536;

} // namespace

TDecodeResult Explode(TByteSource& input, uint64_t size, bool bigWindow, bool literalTree,
                      const TByteSink& sink) {
    TBitReader bits(input);
    TShannonFanoTree literals, lengths, distances;
    if (literalTree && !literals.Read(bits, 256)) return TDecodeResult::DataError;
    if (!lengths.Read(bits, 64) || !distances.Read(bits, 64)) return TDecodeResult::DataError;

    const unsigned lowDistanceBits = bigWindow ? 7 : 6;
    const unsigned minimumMatch = literalTree ? 3 : 2;
    // The window starts as kHistory zero bytes, which is what a distance reaching back
    // before the start of the entry reads.
    std::vector<uint8_t> window(kHistory + kBlock, 0);
    size_t pos = kHistory;
    uint64_t left = size;

    auto flush = [&]() {
        if (pos == kHistory) return true;
        if (!sink(window.data() + kHistory, pos - kHistory)) return false;
        std::copy(window.data() + pos - kHistory, window.data() + pos, window.data());
        pos = kHistory;
        return true;
    };

    while (left > 0) {
        if (pos == window.size() && !flush()) return TDecodeResult::Stopped;
        if (bits.Read(1)) {
            int byte;
            if (literalTree)
                byte = literals.Decode(bits);
            else
                byte = int(bits.Read(8));
            if (byte < 0 || bits.Overrun()) return TDecodeResult::DataError;
            window[pos++] = uint8_t(byte);
            --left;
            continue;
        }
        const unsigned low = bits.Read(lowDistanceBits);
        const int high = distances.Decode(bits);
        if (high < 0) return TDecodeResult::DataError;
        const size_t distance = ((size_t(high) << lowDistanceBits) | low) + 1;
        int lengthCode = lengths.Decode(bits);
        if (lengthCode < 0) return TDecodeResult::DataError;
        if (lengthCode == 63) lengthCode += int(bits.Read(8));
        if (bits.Overrun()) return TDecodeResult::DataError;
        uint64_t length = std::min<uint64_t>(uint64_t(lengthCode) + minimumMatch, left);
        left -= length;
        while (length > 0) {
            if (pos == window.size() && !flush()) return TDecodeResult::Stopped;
            const size_t n = std::min<size_t>(size_t(length), window.size() - pos);
            // Byte by byte: a match may overlap the bytes it produces.
            const uint8_t* from = window.data() + pos - distance;
            uint8_t* to = window.data() + pos;
            for (size_t i = 0; i < n; ++i)
                to[i] = from[i];
            pos += n;
            length -= n;
        }
    }
    return flush() ? TDecodeResult::Ok : TDecodeResult::Stopped;
}

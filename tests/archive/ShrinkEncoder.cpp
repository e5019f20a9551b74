/*
 * Turns bytes into LZW codes packed low bit first. Shrink extends the current string while the
 * table knows it; otherwise it writes the code, enters the longer string under the lowest free
 * code and starts again from the new byte. parent, free and lookup describe one table and must
 * change together, because a decoder rebuilds the same table from the codes alone. Pairs that
 * begin with code 256 tell it when to widen the codes or to clear leaves.
 */
#include "archive/ShrinkEncoder.h"

#include <map>
#include <utility>
#include <vector>

namespace {

class TBitWriter {
public:
    // Fewer than 8 bits wait between calls, so the 64-bit buffer has ample room. Put(1, 9) writes
    // the byte 1 and keeps one zero bit; Finish pads the rest with zeros.
    void Put(unsigned value, unsigned count) {
        bits_ |= uint64_t(value) << count_;
        count_ += count;
        while (count_ >= 8) {
            out.append(char(bits_ & 0xff));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    QByteArray Finish() {
        if (count_) out.append(char(bits_ & 0xff));
        return out;
    }
    QByteArray out;

private:
    uint64_t bits_ = 0;
    unsigned count_ = 0;
};

constexpr unsigned kTableSize = 8192;

} // namespace

QByteArray Shrink(const QByteArray& data, int clearEvery) {
    TBitWriter writer;
    if (data.isEmpty()) return {};
    std::vector<unsigned> parent(kTableSize, 0);
    std::vector<bool> free(kTableSize, true);
    std::map<std::pair<unsigned, unsigned char>, unsigned> lookup; // codes in use only
    for (unsigned i = 0; i <= 256; ++i)
        free[i] = false;
    unsigned codeSize = 9;
    int sinceClear = 0;
    unsigned cursor = 257; // no free code lies below it

    auto clearLeaves = [&]() {
        writer.Put(256, codeSize);
        writer.Put(2, codeSize);
        // Parents are marked before anything is freed. A code whose children all go in this clear
        // therefore stays until the next one, as the decoder also expects.
        std::vector<bool> isParent(kTableSize, false);
        for (unsigned i = 257; i < kTableSize; ++i)
            if (!free[i]) isParent[parent[i]] = true;
        for (auto it = lookup.begin(); it != lookup.end();) {
            if (!isParent[it->second]) {
                free[it->second] = true;
                it = lookup.erase(it);
            } else {
                ++it;
            }
        }
        sinceClear = 0;
        cursor = 257;
    };
    auto lowestFree = [&]() {
        while (cursor < kTableSize && !free[cursor])
            ++cursor;
        return cursor;
    };

    unsigned current = (unsigned char)data[0];
    for (qsizetype i = 1; i < data.size(); ++i) {
        const auto byte = (unsigned char)data[i];
        const auto found = lookup.find({current, byte});
        if (found != lookup.end()) {
            current = found->second;
            continue;
        }
        writer.Put(current, codeSize);
        ++sinceClear;
        if (lowestFree() == kTableSize || (clearEvery > 0 && sinceClear >= clearEvery))
            clearLeaves();
        const unsigned code = lowestFree();
        if (code < kTableSize) {
            parent[code] = current;
            free[code] = false;
            lookup[{current, byte}] = code;
            // The decoder may be sent this code next: make room for it first.
            while (code >= (1u << codeSize) && codeSize < 13) {
                // The pair itself still goes out at the old width. Code 512 does not fit in 9
                // bits, so 256 and 1 are written with 9 bits and what follows uses 10.
                writer.Put(256, codeSize);
                writer.Put(1, codeSize);
                ++codeSize;
            }
        }
        current = byte;
    }
    writer.Put(current, codeSize);
    return writer.Finish();
}

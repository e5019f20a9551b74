/*
 * Packs bytes into a stream of the old PKZIP implode method, using fixed code trees. Implode
 * writes the tree descriptions first, then walks the data once, taking the longest earlier match
 * it finds or else a single literal. TTree supplies both the description and the codes, and
 * everything goes through one TBitWriter, whose Finish must come last. The stream does not record
 * the window size or the use of a literal tree, so a decoder has to be told both.
 */
#include "archive/ImplodeEncoder.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <vector>

namespace {

class TBitWriter {
public:
    // count bits of value, least significant first.
    void Raw(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            Bit((value >> i) & 1);
    }
    // Fills each byte from its lowest bit up: 1, 0, 1 gives 5. The argument must be 0 or 1, or it
    // would spill into the bits above.
    void Bit(unsigned bit) {
        current_ |= bit << used_;
        if (++used_ == 8) {
            out.append(char(current_));
            current_ = 0;
            used_ = 0;
        }
    }
    // Pads the last byte with zero bits. It does not reset the state, so it is to be called once.
    QByteArray Finish() {
        if (used_) out.append(char(current_));
        return out;
    }
    QByteArray out;

private:
    unsigned current_ = 0;
    unsigned used_ = 0;
};

struct TTree {
    std::vector<unsigned> lengths;
    std::vector<unsigned> codes; // the code of each value, as a number of its length

    // groups: (how many values, bit length) in value order.
    explicit TTree(const std::vector<std::pair<unsigned, unsigned>>& groups) {
        for (const auto& [count, length] : groups)
            lengths.insert(lengths.end(), count, length);
        // Longest codes first; among equal lengths the later value gets the smaller code.
        std::vector<unsigned> order(lengths.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
        codes.assign(lengths.size(), 0);
        // Codes are counted in 16 bits and cut to their length. The step added is that of the
        // previous value, so a shorter code begins right after the longer ones. In the lengths
        // tree the 60 codes of 7 bits run from 0 to 59, then value 63 gets 30 in 6 bits and value
        // 1 gets 2 in 2 bits.
        unsigned code = 0, increment = 0, last = 0;
        for (size_t i = order.size(); i-- > 0;) {
            code += increment;
            if (lengths[order[i]] != last) {
                last = lengths[order[i]];
                increment = 1u << (16 - last);
            }
            codes[order[i]] = code >> (16 - last);
        }
        // Each byte holds a run: count minus one in the high half, bit length minus one in the low
        // half. A run covers at most 16 values, so {32, 7} becomes two bytes 0xF6. The byte put in
        // front is the number of run bytes minus one.
        for (const auto& [count, length] : groups) {
            for (unsigned left = count; left > 0;) {
                const unsigned n = std::min(left, 16u);
                description.append(char(((n - 1) << 4) | (length - 1)));
                left -= n;
            }
        }
        description.prepend(char(description.size() - 1));
    }
    // Codes go out highest bit first, the reverse of Raw.
    void Put(TBitWriter& writer, unsigned value) const {
        for (unsigned b = lengths[value]; b-- > 0;)
            writer.Bit((codes[value] >> b) & 1);
    }
    QByteArray description;
};

} // namespace

QByteArray Implode(const QByteArray& data, bool bigWindow, bool literalTree) {
    const TTree literals({{64, 9}, {32, 7}, {160, 8}});
    const TTree lengths({{2, 2}, {60, 7}, {2, 6}});
    const TTree distances({{64, 6}});
    TBitWriter writer;
    const QByteArray header = (literalTree ? literals.description : QByteArray()) +
                              lengths.description + distances.description;
    for (char c : header)
        writer.Raw((unsigned char)c, 8);

    const unsigned minMatch = literalTree ? 3 : 2;
    // The length tree covers 0 to 63 and one extra byte adds up to 255, so a match is at most 321
    // bytes with a literal tree and 320 without.
    const unsigned maxMatch = minMatch + 63 + 255;
    const qsizetype window = bigWindow ? 8192 : 4096;
    // With the 6 bits chosen by the distance tree this makes 13 or 12 bits, just enough for the
    // window.
    const unsigned lowBits = bigWindow ? 7 : 6;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    std::map<unsigned, std::vector<qsizetype>> seen; // two-byte prefix -> positions

    auto remember = [&](qsizetype at) {
        if (at + 1 < n) seen[bytes[at] << 8 | bytes[at + 1]].push_back(at);
    };
    for (qsizetype i = 0; i < n;) {
        qsizetype bestLength = 0, bestDistance = 0;
        if (i + 1 < n) {
            const auto found = seen.find(bytes[i] << 8 | bytes[i + 1]);
            if (found != seen.end()) {
                const auto& positions = found->second;
                int tries = 0;
                // Newest positions come first, so the nearest of equally long matches wins and the
                // first one outside the window ends the search. A match may run past i into its
                // own output: in "aaaaa" the last four bytes are a match at distance 1.
                for (auto it = positions.rbegin(); it != positions.rend() && tries < 64;
                     ++it, ++tries) {
                    if (i - *it > window) break;
                    qsizetype length = 0;
                    while (i + length < n && length < maxMatch &&
                           bytes[*it + length] == bytes[i + length])
                        ++length;
                    if (length > bestLength) {
                        bestLength = length;
                        bestDistance = i - *it;
                    }
                }
            }
        }
        if (bestLength >= minMatch) {
            writer.Bit(0);
            // Distances are stored less one. With the big window 300 becomes 299, sent as low bits
            // 43 and tree value 2.
            const unsigned distance = unsigned(bestDistance - 1);
            writer.Raw(distance & ((1u << lowBits) - 1), lowBits);
            distances.Put(writer, distance >> lowBits);
            const unsigned length = unsigned(bestLength) - minMatch;
            // 63 announces the extra byte, so it is sent even when it is 0.
            if (length >= 63) {
                lengths.Put(writer, 63);
                writer.Raw(length - 63, 8);
            } else {
                lengths.Put(writer, length);
            }
            // Positions inside the match are recorded too, so that later matches can start there.
            for (qsizetype k = 0; k < bestLength; ++k)
                remember(i + k);
            i += bestLength;
        } else {
            writer.Bit(1);
            if (literalTree)
                literals.Put(writer, bytes[i]);
            else
                writer.Raw(bytes[i], 8);
            remember(i);
            ++i;
        }
    }
    return writer.Finish();
}

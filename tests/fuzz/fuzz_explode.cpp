// Feeds arbitrary bytes to the imploded-entry decoder in each of its four modes. Besides
// crashes and undefined behaviour it checks that the decoder never hands out more than the
// size it was asked for, and that success means exactly that size came out.
#include "archive/Explode.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // First byte: window and tree choice; next two: the expected size; the rest: the data.
    const bool bigWindow = data[0] & 1;
    const bool literalTree = data[0] & 2;
    const uint64_t expected = uint64_t(data[1]) << 8 | data[2];
    TMemorySource input(data + 3, size - 3);
    uint64_t produced = 0;
    const TDecodeResult result =
        Explode(input, expected, bigWindow, literalTree, [&](const uint8_t*, size_t n) {
            produced += n;
            return true;
        });
    if (produced > expected || (result == TDecodeResult::Ok && produced != expected)) {
        std::fprintf(stderr, "fuzz_explode: %llu bytes for an expected %llu\n",
                     (unsigned long long)produced, (unsigned long long)expected);
        std::abort();
    }
    return 0;
}

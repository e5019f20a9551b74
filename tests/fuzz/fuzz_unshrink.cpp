// Feeds arbitrary bytes to the shrunk-entry decoder. Besides crashes and undefined behaviour
// it checks that the decoder never hands out more than the size it was asked for, and that
// success means exactly that size came out.
#include "archive/Unshrink.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the expected size (up to 64 KB), the rest is the data.
    const uint64_t expected = uint64_t(data[0]) << 8 | data[1];
    TMemorySource input(data + 2, size - 2);
    uint64_t produced = 0;
    const TDecodeResult result = Unshrink(input, expected, [&](const uint8_t*, size_t n) {
        produced += n;
        return true;
    });
    if (produced > expected || (result == TDecodeResult::Ok && produced != expected)) {
        std::fprintf(stderr, "fuzz_unshrink: %llu bytes for an expected %llu\n",
                     (unsigned long long)produced, (unsigned long long)expected);
        std::abort();
    }
    return 0;
}

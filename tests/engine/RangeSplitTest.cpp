#include "engine/RangeSplit.h"

#include <gtest/gtest.h>

namespace {

using RangeSplit::kKeepMargin;
using RangeSplit::TRequest;
using RangeSplit::TRunningPart;

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 MB = 1'000'000;

TEST(RangeSplitTest, WhereTheRemainingRangeIsDivided) {
    struct Case {
        const char* name;
        TRequest request;
        int part;        // -1: no split
        qint64 newStart; // checked when part >= 0
    };
    const Case cases[] = {
        {"nothing measured: the part with the most bytes left is halved",
         {.parts = {{0, 10 * MiB - 1, 0}, {20 * MiB, 24 * MiB - 1, 0}}, .minRange = MiB},
         0,
         5 * MiB},
        {"halving would leave a far piece below the smallest range",
         {.parts = {{0, 2 * MiB - 2, 0}}, .minRange = MiB},
         -1,
         0},
        {"the part expected to end last is divided, not the one with the most bytes",
         {.parts = {{0, 20 * MB - 1, 8 * MB}, {30 * MB, 40 * MB - 1, MB}},
          .minRange = MiB,
          .newSpeed = 8 * MB},
         1,
         30 * MB + 10 * MB / 9 + 1},
        {"a slow part keeps what it fetches until the whole download can end",
         // 30 MB left over 34 MB/s of connections: about 0.88 s, 882,353 bytes at 1 MB/s
         {.parts = {{0, 15 * MB - 1, MB}, {20 * MB, 32 * MB - 1, 8 * MB}},
          .minRange = MiB,
          .newSpeed = 8 * MB,
          .bytesLeft = 30 * MB,
          .allSpeed = 34 * MB},
         0,
         882'353},
        {"a part keeps the margin and its bytes while the new connection opens",
         // 100 KB/s for twice the 200 ms setup and another 100 ms
         {.parts = {{MB, 9 * MB - 1, 100'000}},
          .minRange = MiB,
          .newSpeed = 100 * MB,
          .newSetupMs = 200},
         0,
         MB + kKeepMargin + 50'000},
        {"a far piece that would end later on the new connection than the part alone",
         // kept to 4 MB by the whole download's end, 12 MB at 1 MB/s against 2 s alone
         {.parts = {{0, 16 * MB - 1, 8 * MB}},
          .minRange = MiB,
          .newSpeed = MB,
          .bytesLeft = 16 * MB,
          .allSpeed = 32 * MB},
         -1,
         0},
        {"a part that already holds its whole range",
         {.parts = {{5 * MiB, 5 * MiB - 1, MB}}, .minRange = 1, .newSpeed = MB},
         -1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = RangeSplit::Choose(c.request);
        if (c.part < 0) {
            EXPECT_FALSE(choice.has_value()) << choice->part << " at " << choice->newStart;
            continue;
        }
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(choice->part, c.part);
        EXPECT_EQ(choice->newStart, c.newStart);
        // the new range lies inside what the part still lacks, at least the smallest range
        const TRunningPart& p = c.request.parts[size_t(choice->part)];
        EXPECT_GT(choice->newStart, p.next);
        EXPECT_GE(p.end + 1 - choice->newStart, c.request.minRange);
    }
}

} // namespace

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
         {{{0, 10 * MiB - 1, 0}, {20 * MiB, 24 * MiB - 1, 0}}, MiB, 0, 0, 0},
         0,
         5 * MiB},
        {"halving would leave a far piece below the smallest range",
         {{{0, 2 * MiB - 2, 0}}, MiB, 0, 0, 0},
         -1,
         0},
        {"the part expected to end last is divided, not the one with the most bytes",
         {{{0, 20 * MB - 1, 8 * MB}, {30 * MB, 40 * MB - 1, MB}}, MiB, 8 * MB, 0, 0},
         1,
         30 * MB + 10 * MB / 9 + 1},
        {"a slow part keeps what it fetches until the whole download can end",
         // 30 MB left over 34 MB/s of connections: about 0.88 s, 882,353 bytes at 1 MB/s
         {{{0, 15 * MB - 1, MB}, {20 * MB, 32 * MB - 1, 8 * MB}}, MiB, 8 * MB, 30 * MB, 34 * MB},
         0,
         882'353},
        {"a part never keeps less than the margin and a quarter second of its bytes",
         {{{MB, 9 * MB - 1, 100'000}}, MiB, 100 * MB, 0, 0},
         0,
         MB + kKeepMargin + 25'000},
        {"a far piece that would end later on the new connection than the part alone",
         // kept to 4 MB by the whole download's end, 12 MB at 1 MB/s against 2 s alone
         {{{0, 16 * MB - 1, 8 * MB}}, MiB, MB, 16 * MB, 32 * MB},
         -1,
         0},
        {"a part that already holds its whole range", {{{5 * MiB, 5 * MiB - 1, MB}}, 1, MB, 0, 0}, -1, 0},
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

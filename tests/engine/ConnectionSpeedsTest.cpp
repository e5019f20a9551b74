#include "engine/ConnectionSpeeds.h"

#include <gtest/gtest.h>

namespace {

class ConnectionSpeedsTest : public ::testing::Test {
protected:
    // Feeds a connection receiving bytesPerSecond from `from` ms for ms milliseconds, one
    // sample every 100 ms as the progress ticks do; gives the bytes reached.
    qint64 Receive(const void* connection, const void* transfer, const QString& mirror, qint64 from,
                   qint64 ms, qint64 bytes, qint64 bytesPerSecond) {
        for (qint64 t = 0; t <= ms; t += 100)
            speeds.Sample(connection, transfer, mirror, from + t,
                          bytes + bytesPerSecond * t / 1000);
        return bytes + bytesPerSecond * ms / 1000;
    }

    TConnectionSpeeds speeds;
    const QString slow = "http://a.example/f", fast = "http://b.example/f";
    const int slot1 = 0, slot2 = 0, transfer1 = 0, transfer2 = 0;
};

TEST_F(ConnectionSpeedsTest, ARateCountsAfterTheMeasuringTimeAndFollowsTheLastTwoSeconds) {
    constexpr qint64 early = TConnectionSpeeds::kMeasureMs - 100;
    Receive(&slot1, &transfer1, slow, 0, early, 0, 1'000'000);
    EXPECT_EQ(speeds.ConnectionSpeed(&slot1), 0) << "measured too early";
    EXPECT_EQ(speeds.MirrorSpeed(slow), 0);
    qint64 bytes = Receive(&slot1, &transfer1, slow, early, 100, early * 1000, 1'000'000);
    EXPECT_EQ(speeds.ConnectionSpeed(&slot1), 1'000'000);
    // four seconds at 4 MB/s: the rate is that of the last two seconds only
    bytes = Receive(&slot1, &transfer1, slow, 1000, 4000, bytes, 4'000'000);
    EXPECT_EQ(speeds.ConnectionSpeed(&slot1), 4'000'000);
    // a connection that stalls is measured, as the slowest there is
    Receive(&slot1, &transfer1, slow, 5000, 2000, bytes, 0);
    EXPECT_EQ(speeds.ConnectionSpeed(&slot1), 1);
}

TEST_F(ConnectionSpeedsTest, AnotherTransferOrMirrorOnTheSlotStartsOver) {
    const qint64 bytes = Receive(&slot1, &transfer1, slow, 0, 1000, 0, 1'000'000);
    ASSERT_EQ(speeds.ConnectionSpeed(&slot1), 1'000'000);
    // the slot's range moved to another mirror with a new transfer that resumes the part
    // file: its bytes on disk are no rate of the new mirror
    speeds.Sample(&slot1, &transfer2, fast, 1100, bytes);
    EXPECT_EQ(speeds.ConnectionSpeed(&slot1), 0);
    Receive(&slot1, &transfer2, fast, 1100, 1000, bytes, 8'000'000);
    EXPECT_EQ(speeds.ConnectionSpeed(&slot1), 8'000'000);
    EXPECT_EQ(speeds.MirrorSpeed(fast), 8'000'000);
    // the first transfer's figure stays the slow mirror's
    EXPECT_EQ(speeds.MirrorSpeed(slow), 1'000'000);
}

TEST_F(ConnectionSpeedsTest, AMirrorsSpeedIsTheMeanOfItsConnectionsThenTheLastOneMeasured) {
    Receive(&slot1, &transfer1, fast, 0, 1000, 0, 2'000'000);
    Receive(&slot2, &transfer2, fast, 0, 1000, 0, 4'000'000);
    EXPECT_EQ(speeds.MirrorSpeed(fast), 3'000'000);
    speeds.Forget(&slot1);
    EXPECT_EQ(speeds.MirrorSpeed(fast), 4'000'000);
    speeds.Forget(&slot2);
    EXPECT_EQ(speeds.MirrorSpeed(fast), 4'000'000);
    EXPECT_EQ(speeds.ConnectionSpeed(&slot2), 0);
}

TEST_F(ConnectionSpeedsTest, SetupTimeIsFromTheRequestToItsFirstByte) {
    EXPECT_EQ(speeds.SetupTime(fast), 0);
    speeds.RequestSent(&slot1, 1000);
    speeds.FirstByte(&slot1, fast, 1040);
    EXPECT_EQ(speeds.SetupTime(fast), 40);
    // a first byte without a request in between changes nothing
    speeds.FirstByte(&slot1, fast, 5000);
    EXPECT_EQ(speeds.SetupTime(fast), 40);
}

} // namespace

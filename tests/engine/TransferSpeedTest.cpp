#include "engine/TransferSpeed.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// A speed meter on a clock the test moves by hand.
class TransferSpeedTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    TTransferSpeed Meter(int window) {
        return TTransferSpeed(window, [this] { return nowMs; });
    }
    qint64 nowMs = 5'000;
};

TEST_F(TransferSpeedTest, RateIsKilobytesPerSecondOverTheWindow) {
    TTransferSpeed speed = Meter(200);
    EXPECT_EQ(speed.RateText(), "N/A");
    speed.Update(0);
    EXPECT_EQ(speed.RateText(), "N/A");
    nowMs += 100;
    speed.Update(51'200);
    EXPECT_EQ(speed.RateText(), "500.0");
    // A second with nothing new halves it: 51,200 bytes over 1.1 s.
    nowMs += 1000;
    speed.Update(51'200);
    EXPECT_EQ(speed.RateText(), "45.5");
    // No thousands separator, 64-bit counts.
    nowMs += 1000;
    speed.Update(6'000'051'200LL);
    EXPECT_EQ(speed.RateText(), "2790202.4");
}

TEST_F(TransferSpeedTest, AStandingCountIsZeroWithNoTimeLeft) {
    TTransferSpeed speed = Meter(200);
    speed.Update(7000);
    nowMs += 100;
    speed.Update(7000);
    EXPECT_EQ(speed.RateText(), "0.0");
    EXPECT_EQ(speed.TimeLeft(1000), "N/A");
}

TEST_F(TransferSpeedTest, NoElapsedTimeIsNotARate) {
    TTransferSpeed speed = Meter(200);
    speed.Update(0);
    speed.Update(1000);
    EXPECT_EQ(speed.RateText(), "N/A");
    EXPECT_EQ(speed.TimeLeft(1000), "N/A");
}

TEST_F(TransferSpeedTest, TheWindowKeepsTwoFewerSamplesThanItsParameter) {
    TTransferSpeed speed = Meter(200);
    // 198 samples at 1 KB per 100 ms, then one jump: the 199th update drops the first
    // sample, so the oldest left is the second (count 1024 at 100 ms).
    for (int i = 0; i < 198; ++i) {
        speed.Update(qint64{i} * 1024);
        nowMs += 100;
    }
    EXPECT_EQ(speed.RateText(), "10.0");
    speed.Update(198 * 1024 + 197 * 1024 * 10);
    // (198*1024 + 1970*1024 - 1024) bytes over 19,700 ms
    EXPECT_EQ(speed.RateText(), "110.0");
}

TEST_F(TransferSpeedTest, TimeLeftAtTheCurrentRate) {
    struct Case {
        qint64 bytesPerSecond;
        qint64 bytesLeft;
        QString expected;
    };
    const Case cases[] = {
        {1, 3725, "01:02:05"},
        {1, 0, "N/A"},
        {1, -5, "N/A"},
        {2, 5, "00:00:02"},  // 2.5 s: halves go to even
        {2, 7, "00:00:04"},  // 3.5 s
        {1, 360'000, "100:00:00"},
        {1024 * 1024, 5'000'000'000LL, "01:19:28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        TTransferSpeed speed = Meter(200);
        speed.Update(100);
        nowMs += 10'000;
        speed.Update(100 + c.bytesPerSecond * 10);
        EXPECT_EQ(speed.TimeLeft(c.bytesLeft), c.expected);
    }
}

TEST_F(TransferSpeedTest, ATooSmallWindowNeverHasARate) {
    TTransferSpeed speed = Meter(2);
    speed.Update(0);
    nowMs += 100;
    speed.Update(1000);
    EXPECT_EQ(speed.RateText(), "N/A");
}

} // namespace

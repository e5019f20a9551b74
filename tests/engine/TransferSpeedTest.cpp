#include "engine/TransferSpeed.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// A clock the test moves by hand.
struct FakeClock {
    qint64 now = 1'700'000'000'000;
    TTransferSpeed::Clock Get() {
        return [this] { return now; };
    }
};

class TransferSpeedTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    FakeClock clock;
};

TEST_F(TransferSpeedTest, RateIsAMovingAverageInKilobytesPerSecond) {
    TTransferSpeed speed(200, clock.Get());
    EXPECT_EQ(speed.RateText(), "N/A");
    speed.Update(0);
    EXPECT_EQ(speed.RateText(), "N/A");
    clock.now += 100;
    speed.Update(51200);
    EXPECT_EQ(speed.RateText(), "500.0");
    clock.now += 100;
    speed.Update(51200); // the average spans both intervals
    EXPECT_EQ(speed.RateText(), "250.0");
}

TEST_F(TransferSpeedTest, ACountThatStaysTheSameGivesZeroAndNoTimeLeft) {
    TTransferSpeed speed(200, clock.Get());
    speed.Update(1000);
    clock.now += 100;
    speed.Update(1000);
    EXPECT_EQ(speed.RateText(), "0.0");
    EXPECT_EQ(speed.TimeLeft(5000), "N/A");
}

TEST_F(TransferSpeedTest, TheWindowDropsTheOldestSample) {
    TTransferSpeed speed(200, clock.Get());
    // the first sample stands far apart: once it is dropped the rate jumps
    speed.Update(0);
    clock.now += 100000;
    for (int i = 1; i <= 197; ++i) {
        speed.Update(qint64(i) * 1024);
        clock.now += 1000;
    }
    const QString withFirst = speed.RateText();
    speed.Update(198 * 1024); // the 199th update
    EXPECT_NE(speed.RateText(), withFirst);
    EXPECT_EQ(speed.RateText(), "1.0");
}

TEST_F(TransferSpeedTest, SamplesAcrossMidnightGiveANormalRate) {
    clock.now = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59, 950)).toMSecsSinceEpoch();
    TTransferSpeed speed(200, clock.Get());
    speed.Update(0);
    clock.now += 100;
    speed.Update(10240);
    EXPECT_EQ(speed.RateText(), "100.0");
}

TEST_F(TransferSpeedTest, TimeLeft) {
    TTransferSpeed speed(200, clock.Get());
    EXPECT_EQ(speed.TimeLeft(100), "N/A");
    speed.Update(100);
    clock.now += 10000;
    speed.Update(110); // one byte per second
    EXPECT_EQ(speed.TimeLeft(3725), "01:02:05");
    EXPECT_EQ(speed.TimeLeft(0), "N/A");
    EXPECT_EQ(speed.TimeLeft(5368709120LL), "1491308:05:20"); // 5 GiB at 1 B/s
    clock.now += 10000;
    speed.Update(50); // a count that fell below the oldest sample
    EXPECT_EQ(speed.TimeLeft(100), "N/A");
}

} // namespace

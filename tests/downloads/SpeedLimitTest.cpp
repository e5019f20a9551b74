// The "MaxDownloadSpeed" option holds every download together to its rate, shared among the
// connections in turn.
#include "FakeDownloadUi.h"

#include "downloads/Downloads.h"
#include "downloads/Unit_Categories.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "platform/CurlMulti.h"
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QLocale>
#include <QTest>
#include <QTimer>

namespace {

constexpr qint64 kLimitKb = 2048;

class SpeedLimitTest : public TempHomeTest {
protected:
    void SetUp() override {
        WriteString("Options", "PartialDownloadsDirectory", home.Path() + "/partial");
        WriteBool("Options", "ShowSaveDialog", false);
        WriteBool("Options", "ShowCompletedDialog", false);
        WriteBool("Options", "TryLocalMirrorlist", false);
        WriteInteger("Options", "SplitParts", 4);
        WriteInteger("Options", "MaxDownloadSpeed", int(kLimitKb));
        nginx.AddFile("file.bin", file);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    }
    void TearDown() override {
        system.reset();
        SetCategories(nullptr);
        CurlMulti::SetSpeedLimit(0);
    }

    const QByteArray file = RandomBytes(6'000'000, 9);
    NginxServer nginx;
    FakeDownloadUi ui;
    std::unique_ptr<TDownloadSystem> system;
};

TEST_F(SpeedLimitTest, TheMeasuredRateStaysNearTheLimitAndEveryConnectionGetsItsShare) {
    system = std::make_unique<TDownloadSystem>(ui);
    EXPECT_EQ(CurlMulti::SpeedLimit(), kLimitKb * 1024);
    TLocalDownloadinfo* record = system->AddDownload(
        std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(nginx.HttpUrl("/file.bin")), ""));

    // What the program itself shows as the rate, once it averages over a second or more.
    double fastest = 0;
    int samples = 0;
    std::vector<qint64> atHalf; // each connection's bytes when half the file is in
    QTimer sampler;
    QElapsedTimer since;
    since.start();
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        TDownloader* d = system->AssociatedDownloader(record);
        if (!d) return;
        if (since.elapsed() >= 1000) {
            bool ok = false;
            const double rate = QLocale().toDouble(d->TransferRate(), &ok);
            if (ok) {
                fastest = std::max(fastest, rate);
                ++samples;
            }
        }
        if (atHalf.empty() && d->TransferCount() >= file.size() / 2 && d->Slots.Count() == 4)
            for (int i = 0; i < d->Slots.Count(); ++i)
                atHalf.push_back(d->Slots.GetSlot(i)->TransferCount());
    });
    sampler.start(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->Status == Vocabulary().Done; }, 60000))
        << record->Status.toStdString();
    EXPECT_EQ(ReadTestFile(record->LocalFileName), file);

    ASSERT_GT(samples, 0);
    // Unlimited, loopback gives hundreds of MB/s; the limit holds it to about 2 MB/s.
    EXPECT_LT(fastest, kLimitKb * 1.5) << "kB/s";
    // Taken in turn: no connection starves while the others run.
    ASSERT_EQ(atHalf.size(), 4u);
    for (qint64 bytes : atHalf) EXPECT_GT(bytes, file.size() / 4 / 5) << "bytes at half time";
}

} // namespace

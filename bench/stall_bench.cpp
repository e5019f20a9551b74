// The longest stall of the user-interface thread (the longest gap of a 10 ms timer on it)
// while the engine downloads, from the first request to the joined file:
//   P3   256 MB unthrottled from nginx in 4 parts, join included
//   FTP  4 MB from a scripted FTP server that sends its closing "226" 10 s after the data
// Goal: at most 50 ms in both. Every file is checked against its source.
//
//   stall_bench [--size-mb N]     (the P3 size, 256 by default)
#include "BenchEnvironment.h"
#include "EventWait.h"
#include "TickGapMeter.h"

#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/DMDownloader.h"
#include "engine/Unit_CombineParts.h"
#include "foundation/Unit_Registry.h"
#include "platform/DateTime.h"
#include "support/NginxServer.h"
#include "support/ScriptedFtpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Downloads url into local as the download system does (parts, then the join) and gives
// the longest stall of this thread meanwhile, or -1 when the file did not arrive whole.
double DownloadMeasuringStalls(const QString& url, const QString& local, const QByteArray& expected,
                               double& seconds) {
    TLocalDownloadinfo record(std::make_unique<TUrl>(url), "");
    record.LocalFileName = local;
    record.Save();
    TickGapMeter meter;
    meter.Start();
    QElapsedTimer run;
    run.start();
    bool partsDone = false, failed = false, joined = false;
    TDownloader downloader(&record, 4, false, false, true, true);
    downloader.OnAllPartsDone = [&](TDownloader*) { partsDone = true; };
    downloader.OnDownloadError = [&](TDownloader*) { failed = true; };
    downloader.StartDownload();
    QTimer timeOuts;
    QObject::connect(&timeOuts, &QTimer::timeout, [&] { downloader.CheckSlotsForTimeOut(TickCount()); });
    timeOuts.start(1000);
    if (!WaitUntil([&] { return partsDone || failed; }, 120000) || failed) {
        std::fprintf(stderr, "stall_bench: the download failed: %s\n", qPrintable(downloader.LastError));
        return -1;
    }
    TCombineParts::Start({record.TempFileName, record.LocalFileName, record.FileSize},
                         {{}, {}, [&](bool) { joined = true; }});
    WaitUntil([&] { return joined; }, 120000);
    meter.Stop();
    seconds = run.elapsed() / 1000.0;
    QFile out(local);
    if (!out.open(QIODevice::ReadOnly) || out.readAll() != expected) {
        std::fprintf(stderr, "stall_bench: %s is not the file served\n", qPrintable(local));
        return -1;
    }
    return meter.LongestGapMs();
}

} // namespace

int main(int argc, char** argv) {
    ReadLocalTimeZoneOnce();
    QTemporaryDir root;
    IsolateEnvironment(root.path());
    QCoreApplication app(argc, argv);
    int sizeMb = 256;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--size-mb") sizeMb = atoi(argv[i + 1]);
    WriteBool("Options", "SearchMirrors", false);
    WriteBool("Options", "TryLocalMirrorlist", false);
    WriteInteger("Options", "SmallestSplitSize", 100);
    const QString out = root.path() + "/out";
    QDir().mkpath(out);
    int status = 0;

    // P3
    NginxServer nginx;
    const QByteArray big = RandomBytes(qsizetype(sizeMb) << 20);
    nginx.AddFile("big.bin", big);
    if (!nginx.Start()) return 1;
    double seconds = 0;
    const double p3 = DownloadMeasuringStalls(nginx.HttpUrl("/big.bin"), out + "/big.bin", big, seconds);
    std::printf("P3  %d MB from nginx, 4 parts, join included: %.2f s, longest UI stall %.1f ms\n",
                sizeMb, seconds, p3);
    if (p3 < 0) status = 1;

    // FTP with the closing reply 10 s late
    ScriptedFtpServer ftp;
    const QByteArray small = RandomBytes(4 << 20);
    ftp.AddFile("slow226.bin", small);
    ftp.DelayTransferComplete(10000);
    if (!ftp.Start()) return 1;
    const QString ftpUrl = "ftp://127.0.0.1:" + QString::number(ftp.Port()) + "/slow226.bin";
    const double delayed = DownloadMeasuringStalls(ftpUrl, out + "/slow226.bin", small, seconds);
    std::printf("FTP 4 MB, \"226\" 10 s after the data: %.2f s, longest UI stall %.1f ms\n", seconds,
                delayed);
    if (delayed < 0) status = 1;
    return status;
}

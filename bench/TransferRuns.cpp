/*
 * Times one whole-file transfer, either in this process through a part downloader or in a curl
 * child. RunZarvo starts the part and turns a local event loop until the part's OnChange reports a
 * final state; that callback takes the readings and ends the loop. RunCurl simply blocks until the
 * child exits. Their CPU figures therefore come from different counters, this process's own and
 * that of its ended children.
 */
#include "TransferRuns.h"

#include "BenchFailure.h"
#include "TickGapMeter.h"

#include "engine/FTPPartDownloader.h"
#include "engine/HTTPPartDownloader.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <memory>

#include <sys/resource.h>

namespace {

constexpr int kTimeoutMs = 300 * 1000;

// User + system seconds of this process (RUSAGE_SELF) or of its ended children.
double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// States after which RunZarvo stops waiting. Paused and authentication-required belong here
// because nobody in a benchmark would resume the part or answer.
bool Final(TPartDownloaderState state) {
    return state == pdPartDone || state == pdError || state == pdAborted || state == pdPaused ||
           state == pdAuthRequired;
}

std::unique_ptr<TPartDownloader> MakePart(ZarvoProtocol protocol, const QString& url,
                                          const QString& target) {
    if (protocol == ZarvoProtocol::Http)
        return std::make_unique<THTTPPartDownloader>(url, target, 0, 0);
    return std::make_unique<TFTPPartDownloader>(url, target, 0, 0);
}

} // namespace

RunResult RunZarvo(ZarvoProtocol protocol, const QString& url, const QString& target) {
    std::unique_ptr<TPartDownloader> part = MakePart(protocol, url, target);
    // The part has to write to the very file the caller named, so this is settled before any
    // timing.
    if (part->FileName != target) throw BenchFailure("unexpected part file name " + part->FileName);

    QEventLoop loop;
    QElapsedTimer clock;
    TickGapMeter meter;
    RunResult result;
    // Any state that is not final would do; it marks the transfer as still unsettled for the test
    // after Get.
    TPartDownloaderState last = pdContacting;
    double cpuAtStart = 0;
    part->OnChange = [&](TPartDownloader*, TPartDownloaderState state) {
        if (!Final(state)) return;
        // The readings are taken inside the callback, so leaving the loop and tearing down are not
        // counted.
        result.seconds = clock.nsecsElapsed() / 1e9;
        result.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpuAtStart;
        meter.Stop();
        last = state;
        loop.quit();
    };
    QTimer timeout;
    timeout.setSingleShot(true);
    // Exit code 1 tells a timeout from the callback's quit, which makes exec return 0.
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] { loop.exit(1); });

    cpuAtStart = CpuSeconds(RUSAGE_SELF);
    meter.Start();
    clock.start();
    timeout.start(kTimeoutMs);
    // The callback, the meter and the clocks have to be ready by now, since OnChange may fire
    // during this call.
    part->Get();
    // Get may already have settled it (a file that cannot be opened).
    if (!Final(last) && loop.exec() != 0)
        throw BenchFailure("the transfer of " + url + " did not end within 300 s");
    result.longestGapMs = meter.LongestGapMs();
    if (last != pdPartDone)
        throw BenchFailure(QString("the transfer of %1 ended in state %2: %3 %4")
                               .arg(url)
                               .arg(int(last))
                               .arg(part->ErrorText, part->ErrorDetail));
    return result;
}

RunResult RunCurl(const QString& url, const QString& target) {
    QProcess curl;
    // Merged so that the message curl prints under -S is in readAll for the exception.
    curl.setProcessChannelMode(QProcess::MergedChannels);
    const double cpuAtStart = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    // Without -f an HTTP error page would be saved as the file and count as a success.
    curl.start("curl", {"-s", "-S", "-f", "--noproxy", "*", "-o", target, url});
    if (!curl.waitForFinished(kTimeoutMs) || curl.exitStatus() != QProcess::NormalExit ||
        curl.exitCode() != 0)
        throw BenchFailure("curl " + url + " failed (exit " + QString::number(curl.exitCode()) +
                           "): " + QString::fromLocal8Bit(curl.readAll()) + curl.errorString());
    RunResult result;
    result.seconds = clock.nsecsElapsed() / 1e9;
    // The child has been waited for by now, so its time is in the total.
    result.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpuAtStart;
    return result;
}

// The desktop program with a batch: 200 addresses of small files handed over at once (as
// 200 hand-offs from a browser, or 200 links dropped one after the other: each its own
// event) with the main window's list visible; the time until every one is done and the longest stall of the UI
// thread meanwhile. Each file is checked against the served bytes.
//
//   batch_bench [--files N] [--kb N] [--at-once N] [--runs N]
#include "BenchEnvironment.h"
#include "EventWait.h"
#include "TickGapMeter.h"
#include "downloads/Downloads.h"
#include "foundation/Unit_Registry.h"
#include "platform/DateTime.h"
#include "support/NginxServer.h"
#include "ui/main.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

struct TOptions {
    int files = 200;
    int kb = 64;
    int atOnce = 8;
    int runs = 3;
};

bool ParseOptions(int argc, char** argv, TOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const auto value = [&](int& target) {
            if (i + 1 >= argc) return false;
            target = std::atoi(argv[++i]);
            return target > 0;
        };
        bool ok = false;
        if (!std::strcmp(argv[i], "--files")) ok = value(o.files);
        else if (!std::strcmp(argv[i], "--kb")) ok = value(o.kb);
        else if (!std::strcmp(argv[i], "--at-once")) ok = value(o.atOnce);
        else if (!std::strcmp(argv[i], "--runs")) ok = value(o.runs);
        if (!ok) {
            std::fprintf(stderr, "usage: batch_bench [--files N] [--kb N] [--at-once N] [--runs N]\n"
                                 "  defaults: 200 files of 64 KB, 8 at a time, 3 runs\n");
            return false;
        }
    }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    ReadLocalTimeZoneOnce(); // as zarvo's own main does
    TOptions options;
    if (!ParseOptions(argc, argv, options)) return 2;
    QTemporaryDir root;
    IsolateEnvironment(root.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // A batch is fetched without a window per download: no progress window, no dialog at
    // the end, no question where to save.
    WriteBool("Options", "ShowSaveDialog", false);
    WriteBool("Options", "ShowDownloadWindow", false);
    WriteBool("Options", "ShowCompletedDialog", false);
    WriteBool("Options", "SearchMirrors", false);
    WriteInteger("Options", "MaxSimultaneousDownloads", options.atOnce);

    NginxServer nginx;
    QDir().mkpath(nginx.Root() + "/batch");
    std::vector<QByteArray> sums;
    QRandomGenerator random(77);
    for (int i = 0; i < options.files; ++i) {
        QByteArray data(options.kb * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        QFile f(nginx.Root() + QString("/batch/b%1.bin").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return 1;
        sums.push_back(QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    }
    if (!nginx.Start()) {
        std::fprintf(stderr, "BENCHMARK FAILED: nginx: %s\n", qPrintable(nginx.Error()));
        return 1;
    }

    auto form = std::make_unique<TForm_Main>(QStringList{});
    form->resize(1000, 700);
    form->show();
    QApplication::processEvents();

    std::printf("%d files of %d KB, %d at a time, the main window's list visible\n", options.files,
                options.kb, options.atOnce);
    std::vector<double> totals, stalls;
    bool failed = false;
    for (int run = 1; run <= options.runs && !failed; ++run) {
        // every run in a folder of its own: the file names stay the addresses' own
        const QString out = root.path() + QString("/out%1").arg(run);
        QDir().mkpath(out);
        WriteString("Options", "DefaultDownloadDirectory", out);
        TDownloadSystem& system = *form->DownloadSystem();
        const int before = system.Downloads.Count();
        TickGapMeter meter;
        meter.Start();
        QElapsedTimer clock;
        clock.start();
        // all of them at once, each its own event as a hand-off from another instance (or
        // a dropped link) is: the loop may turn between two of them
        int handedOver = 0;
        double longestAddMs = 0; // one hand-off taken over by the program
        std::function<void()> handOver = [&] {
            QElapsedTimer one;
            one.start();
            form->DropUrl(nginx.HttpUrl(QString("/batch/b%1.bin").arg(handedOver)));
            longestAddMs = std::max(longestAddMs, one.nsecsElapsed() / 1e6);
            if (++handedOver < options.files) QTimer::singleShot(0, form.get(), handOver);
        };
        QTimer::singleShot(0, form.get(), handOver);
        double addedMs = -1;
        const int expected = before + options.files;
        const auto done = [&] {
            int finished = 0;
            for (const TLocalDownloadinfo* r : system.Downloads) finished += r->Status == "Done";
            return finished;
        };
        const bool allDone = WaitUntil([&] {
            if (addedMs < 0 && system.Downloads.Count() == expected) addedMs = clock.nsecsElapsed() / 1e6;
            return done() == expected;
        }, 600000);
        const double totalS = clock.nsecsElapsed() / 1e9;
        meter.Stop();
        for (int i = 0; i < options.files && allDone; ++i) {
            QFile f(out + QString("/b%1.bin").arg(i));
            if (!f.open(QIODevice::ReadOnly) ||
                QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) != sums[size_t(i)]) {
                std::printf("BENCHMARK FAILED: b%d.bin differs from the served file\n", i);
                failed = true;
                break;
            }
        }
        if (!allDone) {
            std::printf("BENCHMARK FAILED: %d of %d done after 600 s\n", done() - before, options.files);
            failed = true;
        }
        std::printf("run %d: all done in %.2f s (all in the list after %.0f ms, the longest hand-off "
                    "%.1f ms), longest UI stall %.1f ms ending at %.2f s\n",
                    run, totalS, addedMs, longestAddMs, meter.LongestGapMs(), meter.LongestGapEndS());
        totals.push_back(totalS);
        stalls.push_back(meter.LongestGapMs());
    }
    if (!failed)
        std::printf("median of %d runs: %.2f s until all done, longest UI stall %.1f ms "
                    "(largest of the runs: %.1f ms)\n",
                    options.runs, Median(totals), Median(stalls),
                    *std::max_element(stalls.begin(), stalls.end()));
    form->DoBeforeTerminate();
    form.reset();
    return failed ? 1 : 0;
}

// The cost of the progress windows: the desktop program downloads P1 (64 MB from a server
// that gives each connection 8 MB/s, 4 connections) while two slow downloads run beside it,
// once with the three downloads' progress windows open and once without any, in turns, so a
// busy moment of the shared machine does not land on one of the two only. Reports the median
// time of the P1 download and the longest stall of the UI thread for both. Each P1 file is
// checked against the served bytes.
//
//   windows_bench [--runs N] [--size-mb N]
#include "BenchEnvironment.h"
#include "EventWait.h"
#include "TickGapMeter.h"
#include "downloads/Downloads.h"
#include "foundation/Unit_Registry.h"
#include "platform/DateTime.h"
#include "support/NginxServer.h"
#include "ui/Unit_Download.h"
#include "ui/main.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Takes its own copy, since sorting must not disturb the caller's figures. With an even count the
// upper of the two middle values is returned: 1, 2, 3, 4 gives 3. No figures give 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Goes through the top-level widgets of the whole application; the cast picks out the progress
// windows, and each visible one adds 1.
int VisibleProgressWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += dynamic_cast<TForm_Download*>(w) && w->isVisible();
    return n;
}

} // namespace

int main(int argc, char** argv) {
    ReadLocalTimeZoneOnce(); // as zarvo's own main does
    int runs = 3, sizeMb = 64;
    // Each option takes the argument after it, which ++i consumes. An unknown option, a missing
    // value, or one atoi turns into 0 or less ("--runs abc" gives 0) ends the program with the
    // usage text and exit code 2.
    for (int i = 1; i < argc; ++i) {
        int* target = !std::strcmp(argv[i], "--runs") ? &runs
                      : !std::strcmp(argv[i], "--size-mb") ? &sizeMb
                                                           : nullptr;
        if (!target || i + 1 >= argc || (*target = std::atoi(argv[++i])) <= 0) {
            std::fprintf(stderr, "usage: windows_bench [--runs N] [--size-mb N]\n");
            return 2;
        }
    }
    // The order matters: the environment is isolated before the first setting is written below,
    // and the platform is chosen before QApplication is made, because Qt loads its platform plugin
    // there.
    QTemporaryDir root;
    IsolateEnvironment(root.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    WriteBool("Options", "ShowSaveDialog", false);
    WriteBool("Options", "ShowCompletedDialog", false);
    WriteBool("Options", "SearchMirrors", false);
    WriteInteger("Options", "SplitParts", 4);
    // Three at once, so that P1 runs beside both slow downloads instead of queueing behind them.
    WriteInteger("Options", "MaxSimultaneousDownloads", 3);

    // The limits hold for each connection. With four connections, 64 MB of P1 need about 64 / (4 *
    // 8) = 2 s, while 8 MB at 4 * 200 KB/s need about 10 s, so at the default size the slow
    // downloads outlast P1.
    NginxServer nginx({{"/p1/", "8m"}, {"/slow/", "200k"}});
    QDir().mkpath(nginx.Root() + "/p1");
    QDir().mkpath(nginx.Root() + "/slow");
    // Widened before multiplying: from 2048 MB on, the product no longer fits an int.
    QByteArray data(qsizetype(sizeMb) * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes at every start. Whole megabytes divide by 4, so no byte
    // at the end stays unfilled.
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QByteArray sum = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    const QByteArray slowData(8 * 1024 * 1024, 's');
    bool written = true;
    const std::pair<QString, const QByteArray*> files[] = {{"/p1/file.bin", &data},
                                                           {"/slow/one.bin", &slowData},
                                                           {"/slow/two.bin", &slowData}};
    for (const auto& [path, bytes] : files) {
        QFile f(nginx.Root() + path);
        written = written && f.open(QIODevice::WriteOnly) && f.write(*bytes) == bytes->size();
    }
    if (!written || !nginx.Start()) {
        std::fprintf(stderr, "BENCHMARK FAILED: nginx: %s\n", qPrintable(nginx.Error()));
        return 1;
    }

    auto form = std::make_unique<TForm_Main>(QStringList{});
    form->resize(1000, 700);
    form->show();
    // The first showing of the main window is handled here, so that its cost is not counted in the
    // first turn.
    QApplication::processEvents();
    TDownloadSystem& system = *form->DownloadSystem();

    std::printf("P1: %d MB from one server at 8 MB/s per connection, 4 connections, with two slow "
                "downloads beside it\n", sizeMb);
    std::vector<double> times[2], stalls[2];
    // Even turns run without progress windows, odd ones with them: 3 runs make 6 turns, 0, 2, 4
    // without and 1, 3, 5 with.
    for (int run = 0; run < 2 * runs; ++run) {
        const bool windows = run % 2 == 1;
        WriteBool("Options", "ShowDownloadWindow", windows);
        // A folder for each turn keeps the target names apart, so the lookup by LocalFileName
        // below cannot hit a file of an earlier turn.
        const QString out = root.path() + QString("/out%1").arg(run);
        QDir().mkpath(out);
        WriteString("Options", "DefaultDownloadDirectory", out);
        form->DropUrl(nginx.HttpUrl("/slow/one.bin"));
        form->DropUrl(nginx.HttpUrl("/slow/two.bin"));
        // Meter and clock start only after the slow downloads were handed over, so the work of
        // adding those two is not measured.
        TickGapMeter meter;
        meter.Start();
        QElapsedTimer clock;
        clock.start();
        form->DropUrl(nginx.HttpUrl("/p1/file.bin"));
        // Looks the record up afresh at each call and gives null while the list has none with this
        // target, which the wait below takes as not done yet.
        const auto p1 = [&]() -> TLocalDownloadinfo* {
            for (TLocalDownloadinfo* r : system.Downloads)
                if (r->LocalFileName == out + "/file.bin") return r;
            return nullptr;
        };
        // The highest number seen at any check. It is printed with the result, to show whether the
        // windows really were open in this turn.
        int openWindows = 0;
        const bool done = WaitUntil([&] {
            openWindows = std::max(openWindows, VisibleProgressWindows());
            const TLocalDownloadinfo* r = p1();
            return r && r->Status == "Done";
        }, 300000);
        // Time and meter are taken before the file is read back and hashed, as that work on the UI
        // thread would otherwise count as a stall.
        const double seconds = clock.nsecsElapsed() / 1e9;
        meter.Stop();
        QFile f(out + "/file.bin");
        if (!done || !f.open(QIODevice::ReadOnly) ||
            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) != sum) {
            std::printf("BENCHMARK FAILED: the P1 file %s\n", done ? "differs" : "did not arrive");
            return 1;
        }
        std::printf("%s: P1 in %.2f s, longest UI stall %.1f ms, progress windows open: %d\n",
                    windows ? "with windows   " : "without windows", seconds,
                    meter.LongestGapMs(), openWindows);
        // The bool serves as the index: 0 holds the turns without windows, 1 those with them.
        times[windows].push_back(seconds);
        stalls[windows].push_back(meter.LongestGapMs());
        // the slow ones go before the next turn
        system.DeleteDownloads(TLDIList(system.Downloads));
        // Keeps events running while the deleted downloads wind down; a downloader left over would
        // share the load of the next turn and distort its time.
        WaitUntil([&] { return system.Downloaders.empty(); }, 30000);
    }
    for (const bool windows : {false, true})
        std::printf("median of %d, %s: P1 in %.2f s, longest UI stall %.1f ms\n", runs,
                    windows ? "three progress windows open" : "no progress window        ",
                    Median(times[windows]), Median(stalls[windows]));
    form->DoBeforeTerminate();
    form.reset();
    return 0;
}

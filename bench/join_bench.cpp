// Times the join of a split download: the part files of a 1 GiB download (4 parts, as the
// downloader names them) are written, then TCombineParts alone joins them into one file.
// The parts were just written, so the join reads them from the page cache; what the cache
// held is printed with each run. The output is checked against the bytes written.
//
//   join_bench [--runs N] [--size-mb N] [--parts N]
#include "BenchEnvironment.h"
#include "BenchFailure.h"
#include "BenchFiles.h"
#include "PageCache.h"
#include "ResultTable.h"

#include "engine/Unit_CombineParts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// In decimal gigabytes: 1 GiB is 1.074e9 bytes, so the default file must be joined in about 1.07 s
// or less.
constexpr double kGoalGBps = 1.0;
// The failure text in TimeJoin spells out 300 s, so change both together.
constexpr int kTimeoutMs = 300 * 1000;

// The first byte of each part, as the downloader splits: equal parts, the last one takes
// what is left over.
std::vector<qint64> PartStarts(qint64 size, int parts) {
    // The integer division drops the remainder, which the last part absorbs: 10 bytes in 4 parts
    // start at 0, 2, 4 and 6, and the last part holds 4 bytes.
    std::vector<qint64> starts;
    for (int k = 0; k < parts; ++k)
        starts.push_back(k * (size / parts));
    return starts;
}

// Writes base.<first byte> for each part, with random bytes; returns the SHA-256 of the
// whole file they make.
QByteArray MakeParts(const QString& base, qint64 size, const std::vector<qint64>& starts) {
    constexpr qint64 kChunk = 4 * 1024 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    // The fixed seed gives the same bytes and the same hash in each round, so the rounds do not
    // differ in their data.
    QRandomGenerator generator(20240602);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (size_t k = 0; k < starts.size(); ++k) {
        const qint64 end = k + 1 < starts.size() ? starts[k + 1] : size;
        // For 1 GiB in 4 parts the names end in .0, .268435456, .536870912 and .805306368. Each
        // file is flushed and closed when it goes out of scope at the end of its pass, before the
        // join starts.
        QFile part(base + "." + QString::number(starts[k]));
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw BenchFailure("cannot create " + part.fileName() + ": " + part.errorString());
        for (qint64 at = starts[k]; at < end; at += kChunk) {
            const qint64 bytes = std::min(kChunk, end - at);
            // The whole buffer is refilled even for a short last chunk, but just its first bytes
            // are hashed and written. The parts are visited in file order, so the running hash
            // equals that of the joined file.
            generator.fillRange(reinterpret_cast<quint32*>(chunk.data()), kChunk / 4);
            hash.addData(QByteArrayView(chunk.constData(), bytes));
            if (part.write(chunk.constData(), bytes) != bytes)
                throw BenchFailure("cannot write " + part.fileName() + ": " + part.errorString());
        }
    }
    return hash.result().toHex();
}

struct JoinRun {
    double seconds = 0;
    double residentBefore = 0; // share of the parts' pages in the page cache
    double dirtyBeforeMiB = 0;
    double dirtyAfterMiB = 0;
};

// Runs one join under a local event loop. A timeout, an incomplete join or a leftover part throws
// BenchFailure, so a returned JoinRun stands for a finished join.
JoinRun TimeJoin(const QString& base, const QString& output, qint64 size,
                 const std::vector<qint64>& starts) {
    JoinRun run;
    // An unweighted mean over the parts: shares of 1, 1, 1 and 0.6 give 0.9. It is taken before
    // the clock starts, so the measuring is not timed.
    for (qint64 start : starts)
        run.residentBefore +=
            ResidentShare(base + "." + QString::number(start)) / double(starts.size());
    run.dirtyBeforeMiB = DirtyMiB();

    QEventLoop loop;
    bool complete = false;
    QString message;
    QTimer timeout;
    timeout.setSingleShot(true);
    // exit(1) makes exec() return 1, while quit() in the callback below makes it return 0; that
    // tells a timeout from a join that ended.
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    QElapsedTimer clock;
    clock.start();
    timeout.start(kTimeoutMs);
    TCombineParts::Start({base, output, size}, {{},
                                                [&](const QString& m) { message = m; },
                                                [&](bool c) {
                                                    // The time is read before the loop is left, so the
                                                    // checks after exec() do not count. The callback has
                                                    // to come while exec() runs, since an earlier quit()
                                                    // is not remembered.
                                                    run.seconds = clock.nsecsElapsed() / 1e9;
                                                    complete = c;
                                                    loop.quit();
                                                }});
    if (loop.exec() != 0) throw BenchFailure("the join did not end within 300 s");
    run.dirtyAfterMiB = DirtyMiB();
    if (!complete) throw BenchFailure("the join did not complete: " + message);
    // The join is expected to delete its parts, which is why Run writes them anew in each round.
    for (qint64 start : starts)
        if (QFile::exists(base + "." + QString::number(start)))
            throw BenchFailure("the join left the part of byte " + QString::number(start));
    return run;
}

int Run(int runs, qint64 size, int parts, const QString& root) {
    const QString base = root + "/partial/joined";
    const QString output = root + "/downloads/joined.bin";
    QDir().mkpath(root + "/partial");
    QDir().mkpath(root + "/downloads");
    // The file system is printed because the speed depends on it: a temporary folder may be held
    // in memory or on a disk.
    const QStorageInfo storage(root);
    std::printf("join of %lld bytes in %d part files, %d runs; folder %s (%s on %s)\n",
                static_cast<long long>(size), parts, runs, qPrintable(root),
                storage.fileSystemType().constData(), storage.device().constData());
    std::fflush(stdout);
    const std::vector<qint64> starts = PartStarts(size, parts);
    QList<double> seconds;
    for (int round = 1; round <= runs; ++round) {
        const QByteArray sha256 = MakeParts(base, size, starts);
        const JoinRun r = TimeJoin(base, output, size, starts);
        // Checked outside the timed section; the output is then removed so that the next round
        // starts without it.
        VerifyDownload(output, size, sha256);
        QFile::remove(output);
        std::printf("run %d  %7.3f s  %5.2f GB/s  parts in the page cache before: %5.1f %%  "
                    "dirty MiB before %.0f, after %.0f\n",
                    round, r.seconds, size / 1e9 / r.seconds, r.residentBefore * 100,
                    r.dirtyBeforeMiB, r.dirtyAfterMiB);
        std::fflush(stdout);
        seconds << r.seconds;
    }
    std::printf("\nall %d joined files matched the parts (size and sha256)\n\n", runs);
    const double median = Median(seconds);
    QString all;
    for (double s : seconds)
        all += QString::asprintf("%.3f ", s);
    std::printf("%-6s %9s %7s %8s  %s\n", "method", "median s", "GB/s", "GiB/s", "runs (s)");
    // 1 GiB in 0.8 s shows as 1.34 GB/s and 1.25 GiB/s; the goal below uses the first.
    std::printf("%-6s %9.3f %7.2f %8.2f  %s\n\n", "join", median, size / 1e9 / median,
                size / 1073741824.0 / median, qPrintable(all));
    // Judged on the median of the runs; a missed goal still ends with status 0.
    std::printf("goal: join >= %.1f GB/s on the page cache: %s\n", kGoalGBps,
                size / 1e9 / median >= kGoalGBps ? "met" : "NOT met");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir runDir(QDir::tempPath() + "/zarvo-bench-XXXXXX");
    if (!runDir.isValid()) {
        std::fprintf(stderr, "join_bench: no temporary folder\n");
        return 1;
    }
    IsolateEnvironment(runDir.path());
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription("Times TCombineParts joining the parts of a split download.");
    parser.addHelpOption();
    parser.addOption({"runs", "runs, 1 to 9 (the median is reported)", "N", "3"});
    parser.addOption({"size-mb", "size of the joined file in MiB", "N", "1024"});
    parser.addOption({"parts", "number of part files", "N", "4"});
    parser.process(app);
    const int runs = parser.value("runs").toInt();
    const qint64 sizeMb = parser.value("size-mb").toLongLong();
    const int parts = parser.value("parts").toInt();
    // Text that is not a number converts to 0 and is refused here. Requiring one run also means
    // that Median gets at least one value.
    if (runs < 1 || runs > 9 || sizeMb < 1 || parts < 1 || parts > 64) {
        std::fprintf(stderr,
                     "join_bench: --runs takes 1 to 9, --size-mb at least 1, --parts 1 to 64\n");
        return 2;
    }
    try {
        return Run(runs, sizeMb * 1024 * 1024, parts, runDir.path());
    } catch (const BenchFailure& failure) {
        std::fprintf(stderr, "\nBENCHMARK FAILED: %s\n", failure.what());
        return 1;
    }
}

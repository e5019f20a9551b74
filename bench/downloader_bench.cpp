// Fetches one file from a local nginx that limits every connection to a rate (8 MB/s) with
// one TDownloader split into 4 parts and joined (zarvo_fetch, a child process), with
// "aria2c -x4 -s4" and with curl, in turns, and prints the median times, the ratio to
// aria2 and the peak memory of each. Every downloaded file is checked against the source.
//
//   downloader_bench [--runs N] [--size-mb N] [--rate R] [--timeline]
#include "BenchEnvironment.h"
#include "BenchFailure.h"
#include "BenchFiles.h"
#include "ResultTable.h"
#include "TimedChild.h"

#include "foundation/Unit_Registry.h"
#include "support/NginxServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

// A larger --size-mb or a lower --rate may need this raised: curl's single connection at 8 MiB/s
// takes about 8 s for 64 MiB, but 300 s for 2400 MiB.
constexpr int kTimeoutMs = 300 * 1000;
// Goes into the SplitParts setting. RunAria2 spells out its own -x4 and -s4, so change them
// together to keep the comparison even.
constexpr int kSplit = 4;
const QString kServedName = "big.bin";

struct Sample {
    ChildRun run;
    // aria2 and curl fill just the first member, so these keep -1 for them; PrintResults reads
    // them from the zarvo samples alone.
    double downloadSeconds = -1; // Zarvo only: the downloader, then the join
    double joinSeconds = -1;
    int parts = 0;
};

struct Method {
    QString name;
    std::function<Sample(const QString& target)> run;
    QList<Sample> samples;
};

Sample RunZarvo(const QString& url, const QString& target, bool timeline) {
    QStringList args{url, target};
    if (timeline) args.prepend("--timeline");
    Sample s;
    s.run =
        RunTimedChild(QCoreApplication::applicationDirPath() + "/zarvo_fetch", args, kTimeoutMs);
    if (timeline) std::fprintf(stdout, "%s", s.run.errors.constData());
    // simplified() trims the ends and turns line breaks into single spaces, so "download_s 2.1
    // join_s 0.05 parts 4" gives six fields with the labels at 0, 2 and 4. The size is tested
    // first, which keeps the indexes in range.
    const QList<QByteArray> f = s.run.output.simplified().split(' ');
    if (f.size() != 6 || f[0] != "download_s" || f[2] != "join_s" || f[4] != "parts")
        throw BenchFailure("zarvo_fetch said: " + QString::fromLocal8Bit(s.run.output));
    s.downloadSeconds = f[1].toDouble();
    s.joinSeconds = f[3].toDouble();
    s.parts = f[5].toInt();
    // the record stays in the partial downloads folder; the parts went in the join
    QDir(ReadString("Options", "PartialDownloadsDirectory", "")).removeRecursively();
    return s;
}

Sample RunAria2(const QString& url, const QString& target) {
    const QFileInfo t(target);
    // aria2's default minimum split size of 20 MiB would allow fewer than four pieces of a 64 MiB
    // file, so -k1M lowers it. --no-conf keeps a user's configuration out, and the target goes in
    // as folder and name because -o is relative to -d.
    return {RunTimedChild("aria2c",
                          {"-x4", "-s4", "-k1M", "--no-conf", "--allow-overwrite=true", "-q", "-d",
                           t.absolutePath(), "-o", t.fileName(), url},
                          kTimeoutMs)};
}

Sample RunCurl(const QString& url, const QString& target) {
    // -f turns an HTTP error into a failed exit instead of a saved error page, -S still reports
    // errors under -s, and --noproxy "*" bypasses a proxy set in the environment.
    return {
        RunTimedChild("curl", {"-s", "-S", "-f", "--noproxy", "*", "-o", target, url}, kTimeoutMs)};
}

QList<double> Collect(const QList<Sample>& samples, const std::function<double(const Sample&)>& f) {
    QList<double> values;
    for (const Sample& s : samples)
        values << f(s);
    return values;
}

// Relies on the order in which Run builds the list: index 0 is zarvo and index 1 is aria2. Each
// method has at least one sample, since main refuses fewer than one run.
void PrintResults(const QList<Method>& methods, qint64 size) {
    const double aria2 =
        Median(Collect(methods[1].samples, [](const Sample& s) { return s.run.seconds; }));
    std::printf("%-8s %9s %8s %9s %9s %8s  %s\n", "method", "median s", "MiB/s", "vs aria2",
                "peak MiB", "cpu s", "runs (s)");
    for (const Method& m : methods) {
        const double median =
            Median(Collect(m.samples, [](const Sample& s) { return s.run.seconds; }));
        const double peak =
            Median(Collect(m.samples, [](const Sample& s) { return s.run.peakRssKb / 1024.0; }));
        const double cpu =
            Median(Collect(m.samples, [](const Sample& s) { return s.run.cpuSeconds; }));
        QString runs;
        for (const Sample& s : m.samples)
            runs += QString::asprintf("%.3f ", s.run.seconds);
        // A ratio above 1 means slower than aria2: medians of 2.5 s and 2.0 s give 1.25, and 64
        // MiB in 2.5 s is 25.6 MiB/s. A negative peak prints as a dash. The temporary strings
        // behind qPrintable live until the printf call ends.
        std::printf("%-8s %9.3f %8.1f %9.2f %9s %8.3f  %s\n", qPrintable(m.name), median,
                    size / 1048576.0 / median, median / aria2,
                    peak < 0 ? "-" : qPrintable(QString::number(peak, 'f', 1)), cpu,
                    qPrintable(runs));
    }
    const QList<Sample>& z = methods[0].samples;
    const double download = Median(Collect(z, [](const Sample& s) { return s.downloadSeconds; }));
    const double join = Median(Collect(z, [](const Sample& s) { return s.joinSeconds; }));
    QString parts;
    for (const Sample& s : z)
        parts += QString::number(s.parts) + " ";
    // GB here is 1e9 bytes, unlike the MiB of the table: 64 MiB joined in 0.05 s is 1.34 GB/s.
    std::printf(
        "\nzarvo, inside the process: download %.3f s (the downloader's creation to its last "
        "part), join %.3f s (%.2f GB/s); parts joined per run: %s\n",
        download, join, size / 1e9 / join, qPrintable(parts.trimmed()));
    std::printf("zarvo's time includes its process start and the join; aria2's and curl's their "
                "process start.\n\n");
    // The goal compares whole process times, join included, without a tolerance. Missing it
    // changes the printed text but not the exit status.
    const double zarvo = Median(Collect(z, [](const Sample& s) { return s.run.seconds; }));
    std::printf("goal: zarvo <= aria2's time: %s (%.3f s against %.3f s, %.2f)\n",
                zarvo <= aria2 ? "met" : "NOT met", zarvo, aria2, zarvo / aria2);
}

int Run(int runs, qint64 size, const QString& rate, bool timeline, const QString& root) {
    const QString source = root + "/source/" + kServedName;
    QDir().mkpath(root + "/source");
    QDir().mkpath(root + "/downloads");
    std::printf("file: %lld bytes of random data; nginx limit_rate %s per connection; %d runs per "
                "method in turns, no warm-up\nmachine: %d cores; peak memory: %s\n",
                static_cast<long long>(size), qPrintable(rate), runs, QThread::idealThreadCount(),
                CanMeasurePeakMemory() ? "GNU time's maximum resident set size"
                                       : "not measured (no /usr/bin/time)");
    std::fflush(stdout);
    MakeRandomFile(source, size);
    const QByteArray sha256 = FileSha256(source);

    NginxServer nginx({{"/limited/", rate}});
    if (!nginx.Start()) throw BenchFailure("nginx: " + nginx.Error());
    // The folder name has to match the location given to NginxServer above, or the rate limit
    // would not apply to this file.
    LinkOrCopy(source, nginx.Root() + "/limited/" + kServedName);
    const QString url = nginx.HttpUrl("/limited/" + kServedName);
    std::printf("nginx: %s\n\n", qPrintable(url));

    // Zarvo's settings, stored before its runs as a user's are (zarvo_fetch reads them).
    WriteInteger("Options", "SplitParts", kSplit);
    // RunZarvo reads this path back and deletes the folder with its contents after each run, so it
    // must stay inside the run's own root.
    WriteString("Options", "PartialDownloadsDirectory", root + "/downloads/partial");

    QList<Method> methods = {
        {"zarvo", [&](const QString& t) { return RunZarvo(url, t, timeline); }, {}},
        {"aria2", [&](const QString& t) { return RunAria2(url, t); }, {}},
        {"curl", [&](const QString& t) { return RunCurl(url, t); }, {}},
    };
    // Taking the methods in turns spreads a slow spell of the machine over all three instead of
    // one.
    for (int round = 1; round <= runs; ++round) {
        for (Method& m : methods) {
            const QString target = root + "/downloads/" + m.name + ".bin";
            QFile::remove(target);
            const Sample s = m.run(target);
            // The child's time is already taken here, so hashing the file does not count towards
            // it.
            VerifyDownload(target, size, sha256);
            QFile::remove(target);
            std::printf("run %d %-6s %7.3f s  peak %7.1f MiB  cpu %6.3f s\n", round,
                        qPrintable(m.name), s.run.seconds, s.run.peakRssKb / 1024.0,
                        s.run.cpuSeconds);
            std::fflush(stdout);
            m.samples << s;
        }
    }
    std::printf("\nall %d downloads matched the source (size and sha256)\n\n",
                runs * int(methods.size()));
    PrintResults(methods, size);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir runDir(QDir::tempPath() + "/zarvo-bench-XXXXXX");
    if (!runDir.isValid()) {
        std::fprintf(stderr, "downloader_bench: no temporary folder\n");
        return 1;
    }
    // The folder must exist before the environment is pointed at it, and both come before the
    // application object and the first use of the settings.
    IsolateEnvironment(runDir.path());
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Times a 4-part TDownloader and its join beside aria2c -x4 and curl.");
    parser.addHelpOption();
    parser.addOption({"runs", "runs per method, 1 to 9 (the median is reported)", "N", "3"});
    parser.addOption({"size-mb", "size of the served file in MiB", "N", "64"});
    parser.addOption({"rate", "nginx limit_rate of every connection", "R", "8m"});
    parser.addOption({"timeline", "print what each Zarvo slot does"});
    parser.process(app);
    const int runs = parser.value("runs").toInt();
    const qint64 sizeMb = parser.value("size-mb").toLongLong();
    // Text that is not a number converts to 0 and is refused here too. Bad arguments end with
    // status 2, a failed benchmark with 1.
    if (runs < 1 || runs > 9 || sizeMb < 1) {
        std::fprintf(stderr, "downloader_bench: --runs takes 1 to 9, --size-mb at least 1\n");
        return 2;
    }
    try {
        return Run(runs, sizeMb * 1024 * 1024, parser.value("rate"), parser.isSet("timeline"),
                   runDir.path());
    } catch (const BenchFailure& failure) {
        std::fprintf(stderr, "\nBENCHMARK FAILED: %s\n", failure.what());
        return 1;
    }
}

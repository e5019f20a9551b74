// Times archive extraction: a deflated archive made by Debian's zip, extracted by
// ExtractAllFromZipFile and by Debian's "unzip -o" (runs alternate, from the page cache);
// then the shrunk and imploded decoders alone, on data of the tests' own compressors,
// in MB of output per second.
//
//   archive_bench [--runs N] [--size-mb N]
#include "BenchEnvironment.h"
#include "BenchFailure.h"
#include "ResultTable.h"

#include "archive/Explode.h"
#include "archive/ImplodeEncoder.h"
#include "archive/ShrinkEncoder.h"
#include "archive/Unit_Compression.h"
#include "archive/Unshrink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Highest accepted ratio of the median extraction time to unzip's.
constexpr double kGoalRatio = 1.3;
// In millions of output bytes per second, not MiB.
constexpr double kGoalDecoderMBps = 50;

// Text of a limited vocabulary, like documents and sources in an installer archive.
QByteArray TextLike(qint64 size, quint32 seed) {
    static const char* const words[] = {"download ", "manager ", "archive ",  "the ",
                                        "of ",       "setup ",   "install\n", "file ",
                                        "folder ",   "program ", "zarvo ",    "data "};
    QByteArray out;
    // The last round can overshoot by at most 9 bytes, a 9-letter word and a digit added at size -
    // 1, so the buffer never grows.
    out.reserve(size + 16);
    QRandomGenerator generator(seed);
    while (out.size() < size) {
        out += words[generator.bounded(12)];
        // About one word in nine is followed by a digit, which breaks up the repeats a compressor
        // would find. The seed fixes the whole text, so compressed sizes are comparable between
        // runs.
        if (generator.bounded(9) == 0) out += char('0' + generator.bounded(10));
    }
    out.truncate(size);
    return out;
}

// Creates the parent folders as well, so callers can name files in a tree that does not exist yet.
void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        throw BenchFailure("cannot write " + path);
}

// An exception from work passes straight through, so a failed run never yields a time.
double Time(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Blocks until the program ends, for at most ten minutes, and turns a timeout or a non-zero exit
// code into BenchFailure with the program's error output.
void RunChild(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess child;
    child.setWorkingDirectory(folder);
    child.start(program, arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        throw BenchFailure(program + " failed: " + child.readAllStandardError());
}

void DeflateRuns(const QString& root, qint64 sizeMb, int runs) {
    // A quarter random (stored as good as raw), the rest text in files of a few sizes.
    const QString tree = root + "/tree";
    // The default of 200 gives 209715200 bytes: 50 MiB random, 100 MiB in one text and 50 MiB in
    // 64 texts of 800 KiB each.
    const qint64 total = sizeMb << 20;
    QRandomGenerator generator(11);
    QByteArray random(total / 4, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    Write(tree + "/data/random.bin", random);
    Write(tree + "/docs/big.txt", TextLike(total / 2, 1));
    // Each file gets its own seed, from 2 to 65, so no two hold the same text by design.
    for (int i = 0; i < 64; ++i)
        Write(tree + "/src/file" + QString::number(i) + ".txt", TextLike(total / 4 / 64, 2 + i));
    const QString zip = root + "/bench.zip";
    // Run inside the tree with "." so that the stored names are relative and unpack below any
    // folder.
    RunChild("zip", {"-q", "-r", "-6", zip, "."}, tree);
    // Only the archive is needed from here on.
    QDir(tree).removeRecursively();
    std::printf("deflated archive: %.1f MiB holding %lld MiB\n",
                double(QFileInfo(zip).size()) / (1 << 20), sizeMb);

    MethodResult ours{"zarvo", "unzip -o", {}, {}, -1};
    MethodResult theirs{"unzip -o", "", {}, {}, -1};
    // One untimed round of each first, so both read the archive from the page cache.
    for (int run = -1; run < runs; ++run) {
        const QString a = root + "/ours", b = root + "/theirs";
        // Timed within this process, including the look through the report; an entry with any
        // other outcome ends the benchmark.
        auto oursRun = [&] {
            return Time([&] {
                const auto report = ExtractAllFromZipFile(zip, a);
                for (const auto& entry : report.entries)
                    if (entry.outcome != TEntryOutcome::Extracted)
                        throw BenchFailure("not extracted: " + entry.name);
            });
        };
        // This time includes starting the unzip process. With -o it never stops to ask about
        // existing files.
        auto theirsRun = [&] {
            return Time([&] { RunChild("unzip", {"-q", "-o", zip, "-d", b}, root); });
        };
        // The order alternates, so that neither always meets the other's writeback.
        double s1, s2;
        // With 3 runs the rounds are -1, 0, 1 and 2: unzip goes first in -1 and 1, as -1 % 2 is
        // -1, and ExtractAllFromZipFile in 0 and 2.
        if (run % 2 == 0) {
            s1 = oursRun();
            s2 = theirsRun();
        } else {
            s2 = theirsRun();
            s1 = oursRun();
        }
        // Round -1 only warms the cache and is not recorded.
        if (run >= 0) {
            ours.seconds.append(s1);
            theirs.seconds.append(s2);
            ours.cpuSeconds.append(0);
            theirs.cpuSeconds.append(0);
        }
        // Removed outside the timing, so every round extracts into folders that do not exist yet
        // and neither side pays for overwriting.
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
    }
    // Below 1 means faster than unzip: 1.2 s against 1.0 s gives 1.20 and meets the goal.
    const double ratio = Median(ours.seconds) / Median(theirs.seconds);
    std::printf("zarvo    median %.3f s  runs", Median(ours.seconds));
    for (double s : ours.seconds)
        std::printf(" %.3f", s);
    std::printf("\nunzip -o median %.3f s  runs", Median(theirs.seconds));
    for (double s : theirs.seconds)
        std::printf(" %.3f", s);
    std::printf("\nratio %.2f (goal <= %.1f): %s\n\n", ratio, kGoalRatio,
                ratio <= kGoalRatio ? "met" : "NOT met");
}

// Decodes the same compressed bytes from memory runs times and prints the speed of the median run.
// The original serves only for its size, which is both the expected output and the basis of the
// speed.
void DecoderRuns(const char* name, const QByteArray& original,
                 const std::function<TDecodeResult(TMemorySource&, const TByteSink&)>& decode,
                 const QByteArray& compressed, int runs) {
    QList<double> seconds;
    for (int run = 0; run < runs; ++run) {
        qint64 produced = 0;
        // Built anew for each run so that decoding starts at the first byte again.
        TMemorySource input(reinterpret_cast<const uint8_t*>(compressed.constData()),
                            size_t(compressed.size()));
        TDecodeResult result = TDecodeResult::DataError;
        seconds.append(Time([&] {
            // The sink only counts, which keeps disk writes and copying out of the measured time.
            result = decode(input, [&](const uint8_t*, size_t n) {
                produced += qint64(n);
                return true;
            });
        }));
        // Status and byte count both have to match before a time can enter the printed median.
        if (result != TDecodeResult::Ok || produced != original.size())
            throw BenchFailure(QString(name) + " did not decode");
    }
    // Counts output, not input: 24 MiB is 25.2 MB, so a median of 0.5 s gives 50.3 MB/s and just
    // meets the goal.
    const double mbps = double(original.size()) / 1e6 / Median(seconds);
    std::printf("%-14s %6.1f MB out, %6.1f MB in, median %.3f s: %7.1f MB/s (goal >= %.0f): %s\n",
                name, original.size() / 1e6, compressed.size() / 1e6, Median(seconds), mbps,
                kGoalDecoderMBps, mbps >= kGoalDecoderMBps ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"runs", "timed runs", "N", "3"});
    parser.addOption({"size-mb", "MiB held by the deflated archive", "N", "200"});
    // Ends the program itself on --help or an unknown option.
    parser.process(app);
    try {
        // Declared inside the try block, so the folder and the archive in it are removed on
        // failure as well, before the message is printed.
        QTemporaryDir root;
        // Comes before the first extraction and the first child process, as both take their
        // environment from here.
        IsolateEnvironment(root.path());
        const int runs = parser.value("runs").toInt();
        DeflateRuns(root.path(), parser.value("size-mb").toLongLong(), runs);

        // One text serves all five decoder runs, so their speeds compare on equal output.
        QByteArray data = TextLike(24 << 20, 99);
        const QByteArray shrunk = Shrink(data);
        DecoderRuns(
            "unshrink", data,
            [&](TMemorySource& in, const TByteSink& sink) {
                return Unshrink(in, uint64_t(data.size()), sink);
            },
            shrunk, runs);
        for (int mode = 0; mode < 4; ++mode) {
            // Bit 0 picks the window and bit 1 the number of trees, so modes 0 to 3 are 4K 2T, 8K
            // 2T, 4K 3T and 8K 3T.
            const bool big = mode & 1, tree = mode & 2;
            const QByteArray imploded = Implode(data, big, tree);
            const QString name =
                QString("explode %1 %2").arg(big ? "8K" : "4K", tree ? "3T" : "2T");
            DecoderRuns(
                qPrintable(name), data,
                [&](TMemorySource& in, const TByteSink& sink) {
                    // Explode is told the size and both settings; they have to be the ones Implode
                    // was called with.
                    return Explode(in, uint64_t(data.size()), big, tree, sink);
                },
                imploded, runs);
        }
    } catch (const BenchFailure& failure) {
        std::fprintf(stderr, "archive_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}

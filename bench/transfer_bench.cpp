// Fetches one large file from a local nginx and vsftpd with one part transfer of Zarvo and
// with curl, in turns, and prints the median times side by side. Every downloaded file is
// checked against the source; a wrong file ends the run with a failure.
//
//   transfer_bench [--runs N] [--size-mb N]
#include "BenchEnvironment.h"
#include "BenchFailure.h"
#include "BenchFiles.h"
#include "ResultTable.h"
#include "TransferRuns.h"

#include "support/NginxServer.h"
#include "support/VsftpdServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>

#include <cstdio>
#include <functional>

namespace {

constexpr double kGoalRatio = 1.10;
const QString kServedName = "big.bin";

QString CurlProgramVersion() {
    QProcess curl;
    curl.start("curl", {"--version"});
    if (!curl.waitForFinished(10000)) return "unknown";
    return QString::fromLocal8Bit(curl.readAllStandardOutput()).section('\n', 0, 0);
}

struct Method {
    MethodResult result;
    std::function<RunResult(const QString& target)> run;
};

int Run(int runs, qint64 size, const QString& root) {
    const QString source = root + "/source/" + kServedName;
    QDir().mkpath(root + "/source");
    QDir().mkpath(root + "/downloads");
    std::printf("file: %lld bytes of random data; %d timed runs per method after a warm-up\n",
                static_cast<long long>(size), runs);
    std::printf("machine: %d cores; libcurl of zarvo: %s\ncurl program: %s\n",
                QThread::idealThreadCount(), curl_version(), qPrintable(CurlProgramVersion()));
    std::fflush(stdout);
    MakeRandomFile(source, size);
    const QByteArray sha256 = FileSha256(source);

    NginxServer nginx;
    VsftpdServer vsftpd;
    if (!nginx.Start()) throw BenchFailure("nginx: " + nginx.Error());
    if (!vsftpd.Start()) throw BenchFailure("vsftpd: " + vsftpd.Error());
    LinkOrCopy(source, nginx.Root() + "/" + kServedName);
    LinkOrCopy(source, vsftpd.Root() + "/" + kServedName);
    const QString httpUrl = nginx.HttpUrl("/" + kServedName);
    const QString ftpUrl = vsftpd.Url("/" + QString(kServedName));
    std::printf("nginx: %s\nvsftpd: %s\n\n", qPrintable(httpUrl), qPrintable(ftpUrl));

    QList<Method> methods = {
        {{"zarvo http", "curl http", {}, {}, -1},
         [&](const QString& t) { return RunZarvo(ZarvoProtocol::Http, httpUrl, t); }},
        {{"curl http", "", {}, {}, -1}, [&](const QString& t) { return RunCurl(httpUrl, t); }},
        {{"zarvo ftp", "curl ftp", {}, {}, -1},
         [&](const QString& t) { return RunZarvo(ZarvoProtocol::Ftp, ftpUrl, t); }},
        {{"curl ftp", "", {}, {}, -1}, [&](const QString& t) { return RunCurl(ftpUrl, t); }},
    };

    // Rounds of every method in turn, so that a slow moment of the machine does not fall on
    // one method only. Round 0 warms the page cache and the servers and is not counted.
    for (int round = 0; round <= runs; ++round) {
        for (Method& m : methods) {
            const QString target = root + "/downloads/" + QString(m.result.method).replace(' ', '-') + ".bin";
            QFile::remove(target);
            const RunResult r = m.run(target);
            VerifyDownload(target, size, sha256);
            QFile::remove(target);
            std::printf("%s %-12s %7.3f s  cpu %6.3f s%s\n", round == 0 ? "warm-up" : "run    ",
                        qPrintable(m.result.method), r.seconds, r.cpuSeconds,
                        r.longestGapMs < 0
                            ? ""
                            : qPrintable(QString("  longest tick gap %1 ms").arg(r.longestGapMs, 0, 'f', 1)));
            std::fflush(stdout);
            if (round == 0) continue;
            m.result.seconds << r.seconds;
            m.result.cpuSeconds << r.cpuSeconds;
            m.result.longestGapMs = std::max(m.result.longestGapMs, r.longestGapMs);
        }
    }

    QList<MethodResult> results;
    for (const Method& m : methods) results << m.result;
    std::printf("\nall %d downloads matched the source (size and sha256)\n\n", (runs + 1) * 4);
    PrintTable(results, size);
    std::printf("\n");
    PrintGoals(results, kGoalRatio);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The run's folder exists, and the environment points into it, before anything of
    // the program is touched.
    QTemporaryDir runDir(QDir::tempPath() + "/zarvo-bench-XXXXXX");
    if (!runDir.isValid()) {
        std::fprintf(stderr, "transfer_bench: no temporary folder\n");
        return 1;
    }
    IsolateEnvironment(runDir.path());
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription("Times Zarvo's HTTP and FTP part transfers beside curl.");
    parser.addHelpOption();
    parser.addOption({"runs", "timed runs per method, 1 to 9 (the median is reported)", "N", "5"});
    parser.addOption({"size-mb", "size of the served file in MiB", "N", "256"});
    parser.process(app);
    const int runs = parser.value("runs").toInt();
    const qint64 sizeMb = parser.value("size-mb").toLongLong();
    if (runs < 1 || runs > 9 || sizeMb < 1) {
        std::fprintf(stderr, "transfer_bench: --runs takes 1 to 9, --size-mb at least 1\n");
        return 2;
    }
    try {
        return Run(runs, sizeMb * 1024 * 1024, runDir.path());
    } catch (const BenchFailure& failure) {
        std::fprintf(stderr, "\nBENCHMARK FAILED: %s\n", failure.what());
        return 1;
    }
}

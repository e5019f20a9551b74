// Downloads one file as the program's download system does: a new record, one TDownloader
// with the SplitParts setting, the time-out check every second, and the join of the parts
// into the target with TCombineParts. The settings (SplitParts, PartialDownloadsDirectory)
// are the benchmark's to write beforehand, as a user's are there before a download starts. A
// benchmark runs it as a child process, so that its peak memory is the download's own. Prints on
// success:
//
//   download_s 2.051 join_s 0.043 parts 4
//
// (seconds from the downloader's creation to its last part, then to the end of the join).
//
//   zarvo_fetch [--timeline] URL TARGET
//
// It only runs in an environment a benchmark has isolated (BenchEnvironment.h): it writes
// a download record, and that must not land among anybody's real downloads.
#include "BenchEnvironment.h"
#include "SlotTimeline.h"

#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/DMDownloader.h"
#include "engine/Unit_CombineParts.h"
#include "foundation/Unit_Registry.h"
#include "platform/DateTime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

class Fetch {
public:
    Fetch(const QString& url, const QString& target, bool timeline) {
        record_ = std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(url), "");
        record_->LocalFileName = target;
        record_->Save();
        clock_.start();
        downloader_ = std::make_unique<TDownloader>(
            record_.get(), ReadInteger("Options", "SplitParts", 1), true, true, true, true);
        if (timeline) timeline_ = std::make_unique<SlotTimeline>(*downloader_, clock_);
        downloader_->OnAllPartsDone = [this](TDownloader*) {
            QTimer::singleShot(0, [this] { Join(); });
        };
        downloader_->OnDownloadError = [this](TDownloader* d) {
            Fail("download: " + d->LastError);
        };
        QObject::connect(&timeOuts_, &QTimer::timeout,
                         [this] { downloader_->CheckSlotsForTimeOut(TickCount()); });
        timeOuts_.start(1000);
        downloader_->StartDownload();
    }

private:
    void Join() {
        downloadSeconds_ = clock_.nsecsElapsed() / 1e9;
        timeOuts_.stop();
        if (timeline_) timeline_->Stop();
        parts_ = downloader_->Slots.Count();
        TCombineParts::Start({record_->TempFileName, record_->LocalFileName, record_->FileSize},
                             {{},
                              [this](const QString& m) { Fail("join: " + m); },
                              [this](bool complete) { Joined(complete); }});
    }
    void Joined(bool complete) {
        if (!complete) return Fail("join: incomplete");
        const double total = clock_.nsecsElapsed() / 1e9;
        std::printf("download_s %.4f join_s %.4f parts %d\n", downloadSeconds_,
                    total - downloadSeconds_, parts_);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }
    void Fail(const QString& why) {
        std::fprintf(stderr, "zarvo_fetch: %s\n", qPrintable(why));
        QCoreApplication::exit(1);
    }

    std::unique_ptr<TLocalDownloadinfo> record_;
    std::unique_ptr<TDownloader> downloader_;
    std::unique_ptr<SlotTimeline> timeline_;
    QElapsedTimer clock_;
    QTimer timeOuts_;
    double downloadSeconds_ = 0;
    int parts_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (!EnvironmentIsIsolated()) {
        std::fprintf(stderr, "zarvo_fetch: runs only in a benchmark's own environment "
                             "(ZARVO_HOME and ZARVO_CONFIG_DIR set, no proxy variables)\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Downloads one file with a TDownloader and joins its parts.");
    parser.addHelpOption();
    parser.addOption({"timeline", "what each slot does, on standard error"});
    parser.addPositionalArgument("url", "the address to fetch");
    parser.addPositionalArgument("target", "the file to write (must not exist)");
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2 || QFileInfo::exists(args[1])) {
        std::fprintf(stderr, "zarvo_fetch: give a URL and a target that does not exist\n");
        return 2;
    }
    Fetch fetch(args[0], QFileInfo(args[1]).absoluteFilePath(), parser.isSet("timeline"));
    return app.exec();
}

/*
 * Carries one console run from the settings overrides to the exit status. Exec lays the options
 * over the settings, takes the folder lock, creates the download system and hands it the first
 * addresses; after that the event loop drives everything. AddSome posts itself until toAdd_ is
 * empty, while the tick and the end of a download both lead to QuitWhenAllEnded. The run remembers
 * its downloads by TempFileName, not by pointer, so Summary can still account for a record that
 * has left the list.
 */
#include "app/cli/CliRun.h"

#include "downloads/Downloads.h"
#include "downloads/StartUp.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/SignalWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Goes to standard error, which keeps messages out of a list or result that is piped from standard
// output.
void Say(const QString& text) {
    std::fprintf(stderr, "zarvo-cli: %s\n", text.toLocal8Bit().constData());
}

} // namespace

TCliRun::TCliRun(const TCliOptions& options)
    : options_(options), printer_(!options.quiet && ::isatty(STDOUT_FILENO)) {}

// Defined here because the header only declares the held types, and unique_ptr needs them complete
// to delete them. Members go in reverse order, so system_ is destroyed before lock_ and ui_: the
// folder stays locked until the download system is gone.
TCliRun::~TCliRun() = default;

int TCliRun::Exec() {
    // A console run never asks where to save and opens no window.
    SetRunOverride("Options", "ShowSaveDialog", "0");
    SetRunOverride("Options", "ShowCompletedDialog", "0");
    SetRunOverride("Options", "ShowDownloadWindow", "0");
    // 0 means the option was not given, and the stored setting then holds.
    if (options_.split > 0) SetRunOverride("Options", "SplitParts", QString::number(options_.split));
    if (options_.max > 0)
        SetRunOverride("Options", "MaxSimultaneousDownloads", QString::number(options_.max));
    // These are set after -s and -j but before --limit, and in command line order when a key comes
    // twice.
    for (const auto& [key, value] : options_.options) SetRunOverride("Options", key, value);
    if (options_.limit > 0)
        SetRunOverride("Options", "MaxDownloadSpeed", QString::number(options_.limit));

    SetUpTranslator();
    TranslateVocabulary();

    const QString folder = TLocalDownloadinfo::PartialDownloadsFolder();
    // mkpath also succeeds for a folder that already exists, so an existing read-only one is
    // caught by the second test.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable()) {
        Say("cannot write the partial downloads folder " + folder);
        return 1;
    }
    // The desktop program locks the same file name, so the two exclude each other. The lock is a
    // member because it has to outlast this function's early steps and cover the whole run.
    lock_ = std::make_unique<InterProcessLock>(QDir(folder).filePath(".zarvo.lock"), false);
    if (!lock_->IsLocked()) {
        Say("another Zarvo process is using the partial downloads folder " + folder +
            "; try again when it has finished");
        return 1;
    }
    // Cleaning up and creating the download system wait for the lock, so that neither happens
    // while another process works in the folder.
    CleanUpTempDirectory();
    system_ = std::make_unique<TDownloadSystem>(ui_);
    // The two need each other: the system is built with ui_, and until this call ui_ has no system
    // and ignores requests for credentials.
    ui_.SetSystem(system_.get());

    // Addresses given together with --list are not added, as the run ends here.
    if (options_.list) {
        PrintList();
        return 0;
    }

    QString dir;
    bool dirMade = true;
    if (!options_.dir.isEmpty()) {
        dir = QDir(options_.dir).absolutePath();
        // A failure does not end the run: it counts against each address below, and --resume can
        // still go on with the unfinished downloads.
        dirMade = QDir().mkpath(dir);
    }
    for (const QString& text : options_.urls) {
        auto url = std::make_unique<TUrl>(text.trimmed());
        // A bad address is reported and skipped. The others are still downloaded, but the exit
        // status will be 1.
        if (!IsFetchableUrl(*url)) {
            Say("not an http, https or ftp address: " + UrlWithoutPassword(text));
            ++badAddresses_;
        } else if (!dirMade) {
            Say("cannot create the folder " + dir);
            ++badAddresses_;
        } else {
            toAdd_.append(text.trimmed());
        }
    }
    outputFolder_ = dir;
    // The first few start at once; the rest are added a few per turn of the event loop, so
    // that the first downloads go on (and end, and free their places) while a long list
    // is still being added.
    AddSome();
    // With no download there would be no use in entering the event loop. Two bad addresses without
    // --resume give 1; --resume with nothing unfinished gives the message and 0.
    if (run_.isEmpty() && toAdd_.isEmpty()) {
        if (badAddresses_ == 0) Say("nothing to download");
        return badAddresses_ > 0 ? 1 : 0;
    }

    signals_ = std::make_unique<SignalWatcher>(std::initializer_list<int>{SIGINT, SIGTERM},
                                               [this](int) { Interrupt(); });
    connect(&timeOuts_, &QTimer::timeout, this, [this] { system_->CheckAllForTimeOut(); });
    timeOuts_.start(1000);
    connect(&progress_, &QTimer::timeout, this, [this] { Tick(); });
    progress_.start(100);
    // The run ends as soon as its last download does: looked at once the download system
    // has finished with the one that ended (the tick above covers every other end).
    ui_.OnEnded = [this] { QTimer::singleShot(0, this, [this] { QuitWhenAllEnded(); }); };
    QCoreApplication::exec();
    ui_.OnEnded = nullptr;
    progress_.stop();
    timeOuts_.stop();
    // 130 is the shell's 128 + 2 for SIGINT, and SIGTERM gives it here too. An interrupted run
    // prints no summary.
    return interrupted_ ? 130 : Summary();
}

// Looks the download up by base name and fills status and name for the message. The name is the
// local file, else the address without its password, else the base name.
TCliRun::Outcome TCliRun::OutcomeOf(const QString& base, QString& status, QString& name) const {
    for (TLocalDownloadinfo* r : system_->Downloads) {
        if (r->TempFileName != base) continue;
        status = r->Status;
        name = r->LocalFileName.isEmpty() ? (r->URL ? UrlWithoutPassword(r->URL->Url) : base) : r->LocalFileName;
        const TVocabulary& v = Vocabulary();
        if (r->Status == v.Done) return Outcome::Done;
        return IsRunning(*r) ? Outcome::Running : Outcome::Failed;
    }
    // gone from the list: removed after success, or deleted
    status = ReadBool("Options", "RemoveSuccessfulDownloadFromList", false) ? Vocabulary().Done
                                                                            : QString("removed");
    name = base;
    return status == Vocabulary().Done ? Outcome::Done : Outcome::Failed;
}

// A download without a downloader still counts as running while it waits for a retry or a free
// place or joins its parts; otherwise the run would quit between two attempts.
bool TCliRun::IsRunning(const TLocalDownloadinfo& r) const {
    const TVocabulary& v = Vocabulary();
    return r.Status != v.Done && (system_->AssociatedDownloader(&r) || r.RetryTimer ||
                                  r.Status == v.Queued || r.Status.startsWith(v.CombiningFiles));
}

void TCliRun::AddSome() {
    // A turn posted before the interrupt can still arrive. As toAdd_ is empty by then, it would go
    // straight on to resuming the old downloads.
    if (interrupted_) return;
    // 20 addresses are added as 8, 8 and 4, in three turns.
    for (int n = 0; n < kAddsPerTurn && !toAdd_.isEmpty(); ++n) {
        auto record = std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(toAdd_.takeFirst()), "");
        // The check given to UniqueFileName also covers names that downloads of the list hold,
        // which need not exist on disk yet.
        if (!outputFolder_.isEmpty())
            record->LocalFileName = UniqueFileName(
                QDir(outputFolder_).filePath(TDownloadSystem::PlainFileName(*record->URL)),
                [this](const QString& p) { return system_->Downloads.FileInUse(p); });
        // The base name has to be noted before the move below, which leaves record null.
        run_.append(record->TempFileName);
        runSet_.insert(run_.last());
        system_->AddDownload(std::move(record));
    }
    if (!toAdd_.isEmpty()) {
        QTimer::singleShot(0, this, [this] { AddSome(); });
        return;
    }
    // the unfinished downloads of earlier runs come after the new ones
    if (options_.resume) {
        for (TLocalDownloadinfo* r : system_->Downloads.GetNotDone()) {
            // The downloads just added are unfinished too, so runSet_ keeps them from being added
            // a second time.
            if (runSet_.contains(r->TempFileName) || system_->AssociatedDownloader(r)) continue;
            run_.append(r->TempFileName);
            runSet_.insert(run_.last());
            system_->AddDownload(r);
        }
    }
}

bool TCliRun::QuitWhenAllEnded() {
    // Without this the run could quit between two turns of AddSome, when the first addresses have
    // ended and the next are not in the list yet.
    if (!toAdd_.isEmpty()) return true; // the rest of the list is still being added
    // one pass over the list: a long run must not cost its length squared at every end
    for (const TLocalDownloadinfo* r : system_->Downloads)
        if (runSet_.contains(r->TempFileName) && IsRunning(*r)) return true;
    QCoreApplication::quit();
    return false;
}

void TCliRun::Tick() {
    if (!QuitWhenAllEnded()) return;
    if (options_.quiet || ++ticks_ % 5 != 0) return; // the lines change twice a second
    QStringList lines;
    // Going by run_ keeps the lines in the order of adding, whatever the order of the list. A
    // record that has left the list loses its line.
    for (const QString& base : run_)
        for (TLocalDownloadinfo* r : system_->Downloads)
            if (r->TempFileName == base)
                lines.append(FormatProgress(ProgressOf(*r, system_->AssociatedDownloader(r)), 110));
    printer_.Print(lines);
}

void TCliRun::Interrupt() {
    // A second signal changes nothing; the first has already set the quit timer.
    if (interrupted_) return;
    interrupted_ = true;
    Say("interrupted: pausing the running downloads");
    if (!toAdd_.isEmpty())
        Say(QString::number(toAdd_.size()) + " addresses were not added to the list");
    // Cleared after the count above. Left filled, it would make QuitWhenAllEnded report a run
    // still going on.
    toAdd_.clear();
    system_->PauseAll(); // and no queued download starts meanwhile
    // give the cancelled requests a moment to close their part files
    QTimer::singleShot(300, qApp, [] { QCoreApplication::quit(); });
}

void TCliRun::PrintList() const {
    for (TLocalDownloadinfo* r : system_->Downloads) {
        const TProgressLine line = ProgressOf(*r, system_->AssociatedDownloader(r));
        // The byte arrays made in these arguments live until the call returns, so their constData
        // pointers hold; a pointer kept for later would not.
        std::fprintf(stdout, "%-26s %12s %12s  %s\n", line.status.toLocal8Bit().constData(),
                     line.size > 0 ? BytesToPresentableString(line.size).toLocal8Bit().constData() : "?",
                     BytesToPresentableString(line.done).toLocal8Bit().constData(),
                     (r->LocalFileName.isEmpty() && r->URL ? UrlWithoutPassword(r->URL->Url) : r->LocalFileName)
                         .toLocal8Bit()
                         .constData());
    }
}

int TCliRun::Summary() {
    // Ends the live block first, so that the results are printed below it.
    printer_.Finish();
    // Addresses that never became downloads count as failed. With 3 downloads of which 2 are done,
    // and 1 bad address, the last line says "2 of 4 downloads done" and the status is 1.
    int failed = badAddresses_;
    int done = 0;
    for (const QString& base : run_) {
        QString status, name;
        if (OutcomeOf(base, status, name) == Outcome::Done) {
            ++done;
            if (!options_.quiet) std::fprintf(stdout, "Done: %s\n", name.toLocal8Bit().constData());
        } else {
            ++failed;
            Say(name + ": " + status);
        }
    }
    if (!options_.quiet)
        std::fprintf(stdout, "%d of %d downloads done\n", done, int(run_.size()) + badAddresses_);
    return failed > 0 ? 1 : 0;
}

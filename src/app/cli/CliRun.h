#pragma once

#include "app/cli/CliOptions.h"
#include "app/cli/ConsoleUi.h"
#include "app/cli/ProgressPrinter.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

class TDownloadSystem;
class TLocalDownloadinfo;
class InterProcessLock;
class SignalWatcher;

// One run of zarvo-cli: takes the partial downloads folder for this process, loads the
// download list, adds the addresses given (and, with --resume, every unfinished download),
// shows progress until each download of the run is done or has failed after its retries,
// and gives the exit status: 0 all done, 1 any failed, 130 interrupted.
class TCliRun : public QObject {
public:
    explicit TCliRun(const TCliOptions& options);
    ~TCliRun() override;

    int Exec();

private:
    enum class Outcome { Running, Done, Failed };
    Outcome OutcomeOf(const QString& base, QString& status, QString& name) const;
    void Tick();
    // Whether a download of this run is still running; quits the event loop when none is.
    bool QuitWhenAllEnded();
    // Adds the next few addresses of the command line; then, with --resume, the unfinished
    // downloads of the list.
    void AddSome();
    bool IsRunning(const TLocalDownloadinfo& record) const;
    void Interrupt();
    void PrintList() const;
    int Summary();

    TCliOptions options_;
    TConsoleUi ui_;
    std::unique_ptr<InterProcessLock> lock_;
    std::unique_ptr<TDownloadSystem> system_;
    std::unique_ptr<SignalWatcher> signals_;
    TProgressPrinter printer_;
    QStringList run_; // base names of this run's downloads
    QSet<QString> runSet_; // the same, to look up
    QStringList toAdd_;    // addresses still to add
    QString outputFolder_; // --dir made absolute; empty without
    static constexpr int kAddsPerTurn = 8;
    int badAddresses_ = 0;
    int exitCode_ = 0;
    bool interrupted_ = false;
    int ticks_ = 0;
    QTimer timeOuts_, progress_;
};

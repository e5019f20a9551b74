/*
 * Runs a program to its end and gathers its time, output and memory. When GNU time is available it
 * is started in the program's place and passes the arguments on, and its report file supplies peak
 * memory and CPU time. Otherwise CPU time is the growth of the kernel's total for ended children.
 */
#include "TimedChild.h"

#include "BenchFailure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <sys/resource.h>

namespace {

const QString kGnuTime = "/usr/bin/time";

// The kernel adds a child to this total only once it has been waited for, so the second reading
// has to follow waitForFinished. Another child reaped between the readings would be counted too.
double ChildrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

bool CanMeasurePeakMemory() {
    return QFileInfo(kGnuTime).isExecutable();
}

ChildRun RunTimedChild(const QString& program, const QStringList& arguments, int timeoutMs) {
    // GNU time writes "peak-kB user-s system-s" into its own file, apart from the output.
    QTemporaryFile report;
    // Opening the temporary file is what creates it and gives it the name passed to -o.
    const bool timed = CanMeasurePeakMemory() && report.open();
    QString command = program;
    QStringList args = arguments;
    if (timed) {
        command = kGnuTime;
        args = QStringList{"-f", "%M %U %S", "-o", report.fileName(), program} + arguments;
    }
    QProcess child;
    const double cpuAtStart = ChildrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    child.start(command, args);
    const bool ended = child.waitForFinished(timeoutMs);
    ChildRun run;
    // Read before the output is collected, so that work is not timed.
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.output = child.readAllStandardOutput();
    run.errors = child.readAllStandardError();
    const QString errors = QString::fromLocal8Bit(run.errors);
    if (!ended) {
        child.kill();
        // Reaps the killed child before QProcess is destroyed.
        child.waitForFinished(5000);
        throw BenchFailure(program + " did not end within " + QString::number(timeoutMs / 1000) +
                           " s");
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw BenchFailure(QString("%1 failed (exit %2): %3%4")
                               .arg(program)
                               .arg(child.exitCode())
                               .arg(errors, child.errorString()));
    run.cpuSeconds = ChildrenCpuSeconds() - cpuAtStart;
    if (timed) {
        QFile file(report.fileName());
        if (file.open(QIODevice::ReadOnly)) {
            // the last line: GNU time puts a note about the exit status before it, if any
            const QList<QByteArray> fields = file.readAll().trimmed().split('\n').last().split(' ');
            // The report is used only if it has three fields and a numeric first one: "5120 0.31
            // 0.07" gives a peak of 5120 kB and 0.38 s of CPU, replacing the figure that included
            // GNU time itself.
            bool ok = fields.size() == 3;
            const qint64 peak = ok ? fields[0].toLongLong(&ok) : -1;
            if (ok) {
                run.peakRssKb = peak;
                run.cpuSeconds = fields[1].toDouble() + fields[2].toDouble();
            }
        }
    }
    return run;
}

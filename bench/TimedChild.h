#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One run of a program as a child process, timed from its start to its exit.
struct ChildRun {
    double seconds = 0;
    double cpuSeconds = 0; // user + system time of the child
    qint64 peakRssKb = -1; // its maximum resident set size; -1 without GNU time
    QByteArray output;     // standard output
    QByteArray errors;     // standard error
};

// Whether GNU time (/usr/bin/time) is there to measure a child's peak memory.
bool CanMeasurePeakMemory();

// Runs program with arguments, under GNU time when it is installed. Throws BenchFailure
// when the program cannot start, exits with a failure or runs longer than timeoutMs.
ChildRun RunTimedChild(const QString& program, const QStringList& arguments, int timeoutMs);

#pragma once

#include <QList>
#include <QString>

// The timings of one method over the repeated runs.
struct MethodResult {
    QString method;    // "zarvo http"
    QString baseline;  // the method it is compared with ("curl http"), empty for curl itself
    QList<double> seconds;
    QList<double> cpuSeconds; // user + system time of the downloading process, per run
    double longestGapMs = -1; // over all runs; -1 when not measured
};

double Median(QList<double> values);

// method, median seconds, MiB/s, ratio to the baseline's median, median CPU seconds,
// every run, longest tick gap.
void PrintTable(const QList<MethodResult>& results, qint64 fileBytes);

// One line per compared method: met or not met, against ratio limit.
void PrintGoals(const QList<MethodResult>& results, double limit);

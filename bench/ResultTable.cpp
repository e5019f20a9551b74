/*
 * Turns the collected timings into printed lines. Both printers reduce a method's runs to medians,
 * so one slow run hardly moves a figure, and both take the ratio from RatioToBaseline, so the
 * table and the goals agree. Baselines are looked up by method name within the same list.
 */
#include "ResultTable.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

const MethodResult* Find(const QList<MethodResult>& results, const QString& method) {
    for (const MethodResult& r : results)
        if (r.method == method) return &r;
    return nullptr;
}

// A method without a baseline is divided by itself and shows 1.00; a baseline name that is not in
// the list gives 0.
double RatioToBaseline(const QList<MethodResult>& results, const MethodResult& r) {
    const MethodResult* base = r.baseline.isEmpty() ? &r : Find(results, r.baseline);
    return base ? Median(r.seconds) / Median(base->seconds) : 0;
}

} // namespace

// Takes a copy because it sorts. An even count averages the middle two: 1, 2, 4, 10 gives 3.
double Median(QList<double> values) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void PrintTable(const QList<MethodResult>& results, qint64 fileBytes) {
    std::printf("%-12s %9s %9s %8s %7s  %-34s %s\n", "method", "median s", "MiB/s", "vs curl",
                "cpu s", "runs (s)", "longest tick gap");
    for (const MethodResult& r : results) {
        const double median = Median(r.seconds);
        QStringList runs;
        for (double s : r.seconds) runs << QString::number(s, 'f', 3);
        const QString gap = r.longestGapMs < 0 ? "-" : QString::number(r.longestGapMs, 'f', 1) + " ms";
        // Throughput comes from the median time: 200 MiB in 0.5 s prints 400.0.
        std::printf("%-12s %9.3f %9.1f %8.2f %7.3f  %-34s %s\n", qPrintable(r.method), median,
                    fileBytes / (1024.0 * 1024.0) / median, RatioToBaseline(results, r),
                    Median(r.cpuSeconds), qPrintable(runs.join(' ')), qPrintable(gap));
    }
}

void PrintGoals(const QList<MethodResult>& results, double limit) {
    for (const MethodResult& r : results) {
        if (r.baseline.isEmpty()) continue;
        // With medians of 1.2 s and 1.0 s the ratio is 1.20, which meets a limit of 1.30.
        const double ratio = RatioToBaseline(results, r);
        std::printf("goal %s <= %.2f x %s: %.2f, %s\n", qPrintable(r.method), limit,
                    qPrintable(r.baseline), ratio, ratio <= limit ? "met" : "NOT MET");
    }
}

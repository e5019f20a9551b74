#pragma once

#include <QString>
#include <QStringList>

class TDownloader;
class TLocalDownloadinfo;

// One download's figures as the console shows them.
struct TProgressLine {
    QString name;
    QString status;
    qint64 done = 0;
    qint64 size = 0; // 0 or -1: unknown
    QString rate;    // kB/s, or "N/A"
    QString timeLeft;
    int connections = 0;
};

TProgressLine ProgressOf(const TLocalDownloadinfo& record, const TDownloader* downloader);

// "name  42% [#########-----------]  512.0 kB/s  00:01:10  4 conn  Downloading", fitted to
// width characters.
QString FormatProgress(const TProgressLine& line, int width);

// Redraws a block of live lines on a terminal, or prints plain lines every few seconds
// elsewhere.
class TProgressPrinter {
public:
    explicit TProgressPrinter(bool terminal) : terminal_(terminal) {}
    void Print(const QStringList& lines);
    // Leaves the live block so that later output starts on a clean line.
    void Finish();

private:
    bool terminal_;
    int drawn_ = 0;
    qint64 lastPlainMs_ = -1;
};

/*
 * Builds the progress lines of the console in three steps: ProgressOf gathers a download's
 * figures, FormatProgress makes one text line of them, and TProgressPrinter writes the lines. The
 * printer keeps the height of its block between calls, so nothing else should write to the
 * terminal before Finish.
 */
#include "app/cli/ProgressPrinter.h"

#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "downloads/Downloads.h"
#include "platform/DateTime.h"

#include <QFileInfo>

#include <cstdio>

TProgressLine ProgressOf(const TLocalDownloadinfo& record, const TDownloader* downloader) {
    TProgressLine line;
    line.name = QFileInfo(record.LocalFileName).fileName();
    if (line.name.isEmpty() && record.URL) line.name = record.URL->FileName;
    line.status = record.Status;
    line.size = record.FileSize;
    if (downloader) {
        line.done = downloader->TransferCount();
        line.rate = downloader->TransferRate();
        line.timeLeft = downloader->TimeLeft();
        for (int i = 0; i < downloader->Slots.Count(); ++i) {
            // A slot may have no part downloader; connections counts the parts that are receiving
            // data now.
            const TPartDownloader* part = downloader->Slots.GetSlot(i)->PartDownloader();
            if (part && part->State == pdDownloading) ++line.connections;
        }
    } else {
        // Without a downloader the disk tells how far it got. A file of exactly the expected size
        // counts as complete; otherwise the bytes in the part files count.
        line.done = record.FileSize > 0 && QFileInfo::exists(record.LocalFileName) &&
                            QFileInfo(record.LocalFileName).size() == record.FileSize
                        ? record.FileSize
                        : record.PartBytesOnDisk();
        line.rate = "N/A";
        line.timeLeft = "N/A";
    }
    return line;
}

QString FormatProgress(const TProgressLine& line, int width) {
    const bool known = line.size > 0;
    // 300 of 700 bytes give 42 percent and 8 of 20 marks. Both divisions round down, so the bar is
    // full only at 100: 99 percent gives 19 marks.
    const int percent = known ? int(std::min<qint64>(100, line.done * 100 / line.size)) : -1;
    constexpr int kBar = 20;
    const int filled = known ? percent * kBar / 100 : 0;
    const QString bar = known ? "[" + QString(filled, '#') + QString(kBar - filled, '-') + "]"
                              : "[" + QString(kBar, '?') + "]";
    // One arg() call fills in every text at once, so a "%1" inside a status or a rate is not taken
    // for a place to fill.
    const QString figures =
        QString("%1 %2 %3/%4 %5 kB/s %6 %7 conn %8")
            .arg(known ? QString("%1%").arg(percent, 3) : QString("  ?%"), bar,
                 BytesToPresentableString(line.done),
                 known ? BytesToPresentableString(line.size) : QString("?"), line.rate,
                 line.timeLeft, QString::number(line.connections), line.status);
    QString name = line.name;
    // The name gets what the figures leave: width 110 with figures of 70 leaves 38, and a longer
    // name is cut to 35 and "...". The minimum of 8 keeps room - 3 positive, at the price of a
    // line wider than width.
    const int room = std::max(8, width - int(figures.size()) - 2);
    if (name.size() > room) name = name.left(room - 3) + "...";
    return name.leftJustified(room) + "  " + figures;
}

void TProgressPrinter::Print(const QStringList& lines) {
    if (!terminal_) {
        const qint64 now = TickCount();
        // The first call prints, as lastPlainMs_ starts at -1. Lines that come within 5 seconds of
        // the last print are dropped, not kept.
        if (lastPlainMs_ >= 0 && now - lastPlainMs_ < 5000) return;
        lastPlainMs_ = now;
        for (const QString& l : lines) std::fprintf(stdout, "%s\n", l.toLocal8Bit().constData());
        std::fflush(stdout);
        return;
    }
    if (drawn_ > 0) std::fprintf(stdout, "\x1b[%dA", drawn_); // back to the block's top
    for (const QString& l : lines)
        std::fprintf(stdout, "\x1b[2K%s\n", l.toLocal8Bit().constData());
    // After 5 lines, a block of 3 is followed by 2 cleared ones. The cursor then stands below 5
    // lines again, which is why drawn_ does not shrink.
    for (int extra = int(lines.size()); extra < drawn_; ++extra) std::fprintf(stdout, "\x1b[2K\n");
    drawn_ = std::max(drawn_, int(lines.size()));
    std::fflush(stdout);
}

void TProgressPrinter::Finish() {
    // With drawn_ at 0 a later Print starts a new block instead of moving up over other output.
    drawn_ = 0;
    std::fflush(stdout);
}

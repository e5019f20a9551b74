/*
 * Turns a download's figures into pictures and a tooltip. TrayInfoOf copies what is needed out of
 * the live downloader into a plain struct, and PaintTrayInfo draws from that copy alone; the icon
 * and tooltip take their figures directly as arguments. Bar lengths for whole files go through
 * ProgressWidth, and Outline and Fill keep strokes and fills on the same pixels.
 */
#include "ui/TrayProgressPainting.h"

#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Translator.h"
#include "ui/Colors.h"
#include "ui/WindowPosition.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace {

// The box from (x1, y1) to (x2, y2), the far edges outside it, as the outline covers it
// (Qt strokes a rectangle one pixel wider than its size)...
QRect Outline(int x1, int y1, int x2, int y2) {
    // From 1 to 16 this gives a width of 14, which Qt strokes over pixels 1 to 15, the same ones
    // that Fill covers.
    return QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
}
// ...and as a fill covers it.
QRect Fill(int x1, int y1, int x2, int y2) {
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

void Box(QPainter& p, int x1, int y1, int x2, int y2, const QColor& pen, const QColor& brush) {
    p.fillRect(Fill(x1, y1, x2, y2), brush);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(Outline(x1, y1, x2, y2));
}

} // namespace

int ProgressWidth(qint64 received, qint64 fileSize, int extent) {
    // An unknown size would otherwise lead to a division by zero.
    if (fileSize <= 0 || received < 0) return 0;
    // The product is taken in double, so large files cannot overflow it. For example, 50 of 200
    // bytes over an extent of 14 is 3.5, rounded to 4.
    return int(std::llround(double(received) * extent / double(fileSize)));
}

int ProgressWidth(const TDownloader* Downloader, int extent) {
    if (!Downloader || !Downloader->DownloadInfo) return 0;
    return ProgressWidth(Downloader->TransferCount(), Downloader->DownloadInfo->FileSize, extent);
}

QColor TrayIconColor(const QString& status) {
    const TVocabulary& v = Vocabulary();
    // The match is on the translated text itself, so status has to come from the same vocabulary.
    if (status == v.Downloading) return QColor(255, 255, 0);
    for (const QString* error : {&v.CouldntLogin, &v.LostConnection, &v.CouldntConnect,
                                 &v.FilesizeMismatch, &v.FileNotFound, &v.Timeout})
        if (status == *error) return QColor(255, 0, 0);
    return QApplication::palette().color(QPalette::Button);
}

QImage PaintTrayIcon(const QSize& size, const QString& status, qint64 received, qint64 fileSize) {
    const int w = size.width(), h = size.height();
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    Box(p, 1, 1, w, h, Qt::black, TrayIconColor(status));
    // At a height of 16 the extent is 14; a half-finished file gives 7, painted on rows 8 to 14,
    // just above the bottom outline.
    const int g = ProgressWidth(received, fileSize, h - 2);
    if (g > 0) p.fillRect(Fill(2, h - g - 1, w - 1, h - 1), QColor(0, 128, 0));
    return image;
}

QString TrayIconToolTip(const QString& fileName, qint64 received, qint64 fileSize) {
    QString tip = fileName;
    if (fileSize > 0)
        tip = QString::number(std::llround(double(received) * 100 / double(fileSize))) + "% " +
              fileName;
    // The cut falls at the end, so the percentage survives and a long file name loses its tail.
    return tip.left(kTrayToolTipLength);
}

TTrayInfo TrayInfoOf(const TDownloader& Downloader) {
    TTrayInfo info;
    // Without a record the name stays empty and the size 0, which the painter shows as empty bars.
    if (const TLocalDownloadinfo* record = Downloader.DownloadInfo) {
        info.FileName = record->URL ? record->URL->FileName : QString();
        info.FileSize = record->FileSize;
    }
    info.Received = Downloader.TransferCount();
    for (int i = 0; i < Downloader.Slots.Count(); ++i) {
        const TPartDownloadSlot* slot = Downloader.Slots.GetSlot(i);
        info.Slots.append({slot->EndB() - slot->StartB(), slot->TransferCount()});
    }
    info.TransferRate = Downloader.TransferRate();
    info.TimeLeft = Downloader.TimeLeft();
    return info;
}

void PaintTrayInfo(QPainter& p, const QSize& size, const TTrayInfo& info) {
    const int W = size.width(), H = size.height();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setPen(Qt::black);
    p.drawRect(Outline(1, 1, W, H));
    // A second outline one pixel further in makes the frame two pixels thick.
    p.drawRect(Outline(2, 2, W - 1, H - 1));

    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(QColor(0, 0, 128));
    // Measures and draws with the painter's current font, so the font must be set before each
    // call.
    const auto text = [&](int x, int y, const QString& s) {
        p.drawText(QRect(x, y, W - 14 - x, H - y),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   MakeTextFit(s, W - 14 - x, p.fontMetrics()));
    };
    text(12, 12, info.FileName);

    Box(p, 12, 32, W - 14, 52, Qt::black, Qt::white);
    Box(p, 12, 57, W - 14, 77, Qt::black, Qt::white);
    const TColorTheme& theme = ActiveColorTheme();
    // The full bar is W - 30 wide, from 14 to W - 16, which leaves a white pixel between it and
    // the outline on either side.
    p.fillRect(Fill(14, 34, 14 + ProgressWidth(info.Received, info.FileSize, W - 30), 50),
               ToQColor(theme.Done));

    const QColor downloading = ToQColor(theme.Downloading);
    int x = 14;
    for (qsizetype i = 0; i < info.Slots.size(); ++i) {
        const TTrayInfo::Slot& slot = info.Slots[i];
        if (slot.Length <= 0 || info.FileSize <= 0) break; // cannot be measured
        const double done = double(slot.Received) / double(slot.Length);
        const bool last = i == info.Slots.size() - 1;
        // The last segment takes whatever width is left, so rounding leaves no gap. With W = 230
        // and three equal ranges, the first two get 67 pixels each and the last gets 66 of the
        // 200.
        const int e =
            last ? W - 16 - x
                 : int(std::lround(double(slot.Length) / double(info.FileSize) * (W - 30)));
        // Past 99% the last segment is drawn full.
        const int filled = last && done > 0.99 ? e : int(std::lround(done * e));
        if (filled > 0) p.fillRect(Fill(x, 59, x + filled, 75), downloading);
        // Each segment starts where the previous one ends, whether or not that one was filled.
        x += e;
    }

    QFont normal = p.font();
    normal.setBold(false);
    p.setFont(normal);
    p.setPen(Qt::black);
    text(12, 90, Translate("Transfer Rate:") + " " + info.TransferRate + " " + Translate("kB/s"));
    text(12, 110, Translate("Time Left:") + " " + info.TimeLeft);
}

#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

class QPainter;
class TDownloader;

// What the download icons in the tray and their information window show, drawn without
// any window so that the drawing can be checked on its own.

// bytes received × extent / file size, rounded; 0 when it cannot be computed (no size yet).
int ProgressWidth(qint64 received, qint64 fileSize, int extent);
int ProgressWidth(const TDownloader* Downloader, int extent);

// The icon's background by the download's status (translated): yellow while downloading,
// red after a connection or file error, the button face otherwise.
QColor TrayIconColor(const QString& status);

// The icon of a download: a black-outlined box in the status colour with a green bar that
// fills from the bottom as the file arrives; the top row and left column stay transparent.
QImage PaintTrayIcon(const QSize& size, const QString& status, qint64 received, qint64 fileSize);

// The icon's tooltip: "42% setup.exe", or only the name while the size is unknown; at most
// 63 characters.
QString TrayIconToolTip(const QString& fileName, qint64 received, qint64 fileSize);
inline constexpr int kTrayToolTipLength = 63;

// The figures of the information window.
struct TTrayInfo {
    struct Slot {
        qint64 Length = 0;   // of its byte range
        qint64 Received = 0; // of that range
    };
    QString FileName;
    qint64 Received = 0;
    qint64 FileSize = 0;
    QList<Slot> Slots; // in range order
    QString TransferRate, TimeLeft;
};
TTrayInfo TrayInfoOf(const TDownloader& Downloader);

// The information window's picture, width × height: the file name, a bar for the whole
// file and one for the connections (a segment per connection, as long as its range and
// filled as far as it got), the rate and the time left.
void PaintTrayInfo(QPainter& p, const QSize& size, const TTrayInfo& info);

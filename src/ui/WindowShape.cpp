#include "ui/WindowShape.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>

QRegion RegionFromPicture(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && line[x] == kCutOutColor)
                ++x;
            const int start = x;
            while (x < image.width() && line[x] != kCutOutColor)
                ++x;
            if (x > start) region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

namespace {

// One coordinate: the window's low edge at pos, its length len; snapped to the nearest
// of the given edges within distance (a low edge to a low edge, a high edge to a high one).
int Snap(int pos, int len, std::initializer_list<std::pair<int, int>> ranges, int distance) {
    int best = pos;
    int bestGap = distance + 1;
    for (const auto& [low, high] : ranges) {
        if (const int gap = std::abs(pos - low); gap <= distance && gap < bestGap) {
            best = low;
            bestGap = gap;
        }
        if (const int gap = std::abs(pos + len - high); gap <= distance && gap < bestGap) {
            best = high - len;
            bestGap = gap;
        }
    }
    return best;
}

} // namespace

QPoint MagneticPosition(const QRect& wanted, const QRect& screen, const QRect& available,
                        int distance) {
    // QRect's right() is the last pixel inside; the edges here are the first pixel outside
    const int x = Snap(wanted.x(), wanted.width(),
                       {{screen.x(), screen.x() + screen.width()},
                        {available.x(), available.x() + available.width()}},
                       distance);
    const int y = Snap(wanted.y(), wanted.height(),
                       {{screen.y(), screen.y() + screen.height()},
                        {available.y(), available.y() + available.height()}},
                       distance);
    return {std::clamp(x, screen.x(),
                       std::max(screen.x(), screen.x() + screen.width() - wanted.width())),
            std::clamp(y, screen.y(),
                       std::max(screen.y(), screen.y() + screen.height() - wanted.height()))};
}

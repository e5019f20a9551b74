#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>

class QImage;

// The colour cut out of a shaped window's picture: pure magenta.
inline constexpr unsigned kCutOutColor = 0xFFFF00FF;

// The window region of a shaped window: every horizontal run of pixels of the picture
// that are not exactly magenta (red 255, green 0, blue 255) belongs to it.
QRegion RegionFromPicture(const QImage& picture);

// Where a dragged window goes when it is wanted at wanted: each edge that comes within
// distance pixels of an edge of the screen or of its free area (the screen without panels
// and task bars) sticks to it, and the window stays wholly on the screen.
QPoint MagneticPosition(const QRect& wanted, const QRect& screen, const QRect& available,
                        int distance = 5);

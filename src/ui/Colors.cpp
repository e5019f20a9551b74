/*
 * Turns a stored colour number into a QColor. System colours are looked up in the application's
 * palette at each call, so a changed palette shows at the next paint.
 */
#include "ui/Colors.h"

#include <QApplication>
#include <QPalette>

QColor ToQColor(TColor color) {
    if ((color >> 24) == 0xFF) {
        const QPalette palette = QApplication::palette();
        switch (color & 0xFF) {
        case 5:
            return palette.color(QPalette::Base); // window
        case 8:
            return palette.color(QPalette::Text); // window text
        case 15:
            return palette.color(QPalette::Button); // button face
        case 17:
            return palette.color(QPalette::Disabled, QPalette::Text); // grey text
        case 13:
            return palette.color(QPalette::Highlight); // highlight
        default:
            return palette.color(QPalette::WindowText);
        }
    }
    // The lowest byte is red: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

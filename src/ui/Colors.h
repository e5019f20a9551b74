#pragma once

#include "foundation/Unit_Constants.h"

#include <QColor>

// A stored colour (0x00BBGGRR, or 0xFF0000nn naming system colour nn) as the screen shows
// it. The system colours used by the themes are the window colour (5) and the grey text
// colour (17); other numbers map to the nearest palette role.
QColor ToQColor(TColor color);

// The light grey behind the sort column.
inline QColor SortColumnColor() {
    return QColor(0xF7, 0xF7, 0xF7);
}

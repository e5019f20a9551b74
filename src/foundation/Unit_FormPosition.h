#pragma once

#include <QSize>
#include <QString>

// Window geometry kept in the settings, one section per window: its name (numbered copies
// such as "Form_Download_2" share "Form_Download") + " Position", keys Left, Top, Width,
// Height, Maximized and Minimized. Applying a position to a real window is the windows'
// own business; this is the part that needs no window.

// The window's geometry and state as saved and loaded.
struct TFormPosition {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Maximized = false;
    bool Minimized = false;

    bool operator==(const TFormPosition&) const = default;
};

// Removes a numbered suffix: while the last four characters contain "_", drops the last
// character. "Form_Download_12" gives "Form_Download"; "Form_Main" stays.
QString TrimFormName(const QString& s);

// The settings section of a window: TrimFormName(FormName) + " Position".
QString PositionSection(const QString& FormName);

// A maximised window stores only Maximized true / Minimized false (a window minimised from
// the maximised state counts as maximised), a minimised one only Minimized true /
// Maximized false; any other stores its geometry and both flags false.
void SavePosition(const QString& FormName, const TFormPosition& state);

// The saved geometry, each value falling back to the one in current; Maximized as saved
// (default false); Minimized always false, the window opens normal or maximised.
TFormPosition LoadPosition(const QString& FormName, const TFormPosition& current);

// Whether a geometry was ever saved: Height read with the default 2 is not 2. A window
// only ever saved while maximised has none.
bool HasSavedPosition(const QString& FormName);

// The window, moved to left 1, top 1 (size and flags kept) unless it reaches into the
// screen: left < screen width, top < screen height, right and bottom edges > 0. Works on
// the plain numbers rather than a QRect because saved values may be anything, and a QRect
// of a window near INT_MAX would overflow computing its right edge.
TFormPosition MakeSureFormIsOnScreen(const TFormPosition& window, const QSize& screen);

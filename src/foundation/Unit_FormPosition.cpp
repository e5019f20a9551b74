/*
 * Stores window geometry in the settings, reads it back, and moves a window that lies wholly off
 * the screen. SavePosition, LoadPosition and HasSavedPosition derive the section through
 * PositionSection, so numbered copies of a window share one record and the last one saved wins.
 */
#include "foundation/Unit_FormPosition.h"

#include "foundation/Unit_Registry.h"
#include "platform/ErrorReport.h"

QString TrimFormName(const QString& s) {
    // "Form_Download_12" ends in "d_12", then "ad_1", then "oad_", and stops at "load". A number
    // of four or more digits hides its "_" from the check and stays; a short name such as "A_b" is
    // cut to "A".
    QString name = s;
    while (name.right(4).contains(u'_')) name.chop(1);
    return name;
}

QString PositionSection(const QString& FormName) { return TrimFormName(FormName) + " Position"; }

void SavePosition(const QString& FormName, const TFormPosition& state) {
    try {
        const QString section = PositionSection(FormName);
        if (state.Maximized || state.Minimized) {
            // The geometry of a maximised or minimised window is not its own; the normal
            // geometry saved earlier stays.
            WriteBool(section, "Maximized", state.Maximized);
            // At least one flag is true here, so negating Maximized sets exactly one of the two.
            WriteBool(section, "Minimized", !state.Maximized);
            return;
        }
        WriteInteger(section, "Top", state.Top);
        WriteInteger(section, "Left", state.Left);
        WriteInteger(section, "Height", state.Height);
        WriteInteger(section, "Width", state.Width);
        // Clears what an earlier maximised save left; otherwise LoadPosition would open the window
        // maximised again.
        WriteBool(section, "Maximized", false);
        WriteBool(section, "Minimized", false);
    } catch (...) {
        ReportCurrentException("procedure SavePosition(Form : TForm)");
    }
}

TFormPosition LoadPosition(const QString& FormName, const TFormPosition& current) {
    // Starting from current means that values not yet read when an exception strikes keep the
    // caller's numbers.
    TFormPosition result = current;
    try {
        const QString section = PositionSection(FormName);
        result.Top = ReadInteger(section, "Top", current.Top);
        result.Left = ReadInteger(section, "Left", current.Left);
        result.Height = ReadInteger(section, "Height", current.Height);
        result.Width = ReadInteger(section, "Width", current.Width);
        result.Maximized = ReadBool(section, "Maximized", false);
        result.Minimized = false; // never restored minimised
    } catch (...) {
        ReportCurrentException(
            "procedure LoadPosition(Form : TForm; Left, Top, Width, Height : Integer)");
    }
    return result;
}

bool HasSavedPosition(const QString& FormName) {
    return ReadInteger(PositionSection(FormName), "Height", 2) != 2;
}

TFormPosition MakeSureFormIsOnScreen(const TFormPosition& window, const QSize& screen) {
    // In 64 bits, so that a position near INT_MAX cannot wrap around to "on screen".
    const qint64 right = qint64(window.Left) + window.Width;
    // A window at Left -800 with Width 800 has its right edge at 0 and is moved; at Left -799 one
    // column still shows and it stays.
    const qint64 bottom = qint64(window.Top) + window.Height;
    if (window.Left < screen.width() && window.Top < screen.height() && right > 0 && bottom > 0)
        return window;
    TFormPosition moved = window;
    moved.Left = 1;
    moved.Top = 1;
    return moved;
}

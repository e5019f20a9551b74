#pragma once

#include <QString>

class QFontMetrics;
class QWidget;

// Window geometry of a real window, kept in "<name> Position" (see Unit_FormPosition).
void SavePosition(QWidget* form, const QString& name);
// Applies the saved geometry (the window's current one filling the gaps), maximised when
// it was saved so.
void LoadPosition(QWidget* form, const QString& name);
// Moves the window to 1,1 when it lies wholly outside its screen.
void MakeSureFormIsOnScreen(QWidget* form);

// s shortened with "..." until it fits width pixels in the font.
QString MakeTextFit(const QString& s, int width, const QFontMetrics& metrics);

/*
 * Connects real widgets with the TFormPosition functions of the same names, which the leading ::
 * selects. The widget's geometry is copied into that plain structure, and loading and the
 * on-screen check apply the result back to the widget. MakeTextFit() stands apart and shortens
 * text by its measured width.
 */
#include "ui/WindowPosition.h"

#include "foundation/Unit_FormPosition.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void SavePosition(QWidget* form, const QString& name) {
    TFormPosition state;
    // For a maximised or minimised window the normal geometry is kept, so restoring it later
    // returns to its ordinary size.
    const QRect g =
        form->isMaximized() || form->isMinimized() ? form->normalGeometry() : form->geometry();
    state.Left = g.left();
    state.Top = g.top();
    state.Width = g.width();
    state.Height = g.height();
    state.Maximized = form->isMaximized();
    state.Minimized = form->isMinimized() && !form->isMaximized();
    ::SavePosition(name, state);
}

void LoadPosition(QWidget* form, const QString& name) {
    const QRect g = form->geometry();
    const TFormPosition loaded =
        ::LoadPosition(name, TFormPosition{g.left(), g.top(), g.width(), g.height(), false, false});
    form->setGeometry(loaded.Left, loaded.Top, loaded.Width, loaded.Height);
    if (loaded.Maximized) form->setWindowState(form->windowState() | Qt::WindowMaximized);
}

void MakeSureFormIsOnScreen(QWidget* form) {
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect g = form->geometry();
    const TFormPosition moved = ::MakeSureFormIsOnScreen(
        TFormPosition{g.left(), g.top(), g.width(), g.height(), false, false},
        screen->geometry().size());
    if (moved.Left != g.left() || moved.Top != g.top()) form->move(moved.Left, moved.Top);
}

QString MakeTextFit(const QString& s, int width, const QFontMetrics& metrics) {
    QString t = s;
    const int dots = metrics.horizontalAdvance("...");
    // Room for the dots is always reserved: at 6 pixels a letter, 9 for the dots and a width of
    // 50, ten letters shrink to six (36 + 9 = 45). If no letter fits, the dots alone remain.
    while (!t.isEmpty() && metrics.horizontalAdvance(t) + dots >= width)
        t.chop(1);
    return t == s ? s : t + "...";
}

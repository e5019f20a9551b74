/*
 * Shows a small basket that floats above other windows and takes links dropped on it. The picture
 * is drawn once in code, and the window's outline is cut from it, so the two must have the same
 * size. The left button drags the window with snapping, and its place is saved on close and
 * checked against the screens on show. Dropped text goes to OnDropLink, and the context menu is
 * supplied from outside.
 */
#include "ui/Unit_DragAndDropBox.h"

#include "foundation/Unit_FormPosition.h"
#include "ui/DroppedLink.h"
#include "ui/WindowPosition.h"
#include "ui/WindowShape.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {
const QString kFormName = "Form_DragAndDropBox";
} // namespace

QImage TForm_DragAndDropBox::BasketPicture() {
    QImage image(kSize, kSize, QImage::Format_RGB32);
    // Pixels that keep this colour are left out of the window's shape later, so nothing that
    // should be visible may be painted in it.
    image.fill(QColor::fromRgb(kCutOutColor));
    QPainter p(&image);
    // no smoothing: a blended edge pixel would be neither cut out nor the basket's colour
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor outline(96, 58, 18), wicker(214, 152, 70), weave(160, 104, 40);

    // the handle
    p.setPen(QPen(outline, 3));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse.
    p.drawArc(QRect(10, 8, 24, 26), 0, 180 * 16);
    // the body: wider at the top, with its weave
    QPainterPath body;
    body.moveTo(3, 20);
    body.lineTo(41, 20);
    body.lineTo(35, 42);
    body.lineTo(9, 42);
    body.closeSubpath();
    p.setPen(QPen(outline, 2));
    p.setBrush(wicker);
    p.drawPath(body);
    p.setPen(QPen(weave, 1));
    // The lines shorten with the narrowing body, one pixel at each end for every four rows: at y
    // 26 from 7 to 37, at y 38 from 10 to 34.
    for (int y = 26; y <= 38; y += 4)
        p.drawLine(6 + (y - 20) / 4, y, 38 - (y - 20) / 4, y);
    for (int x = 13; x <= 31; x += 6)
        p.drawLine(x, 22, x, 40);
    p.setPen(QPen(outline, 2));
    p.drawLine(2, 20, 42, 20); // the rim
    // the arrow of a link going in
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 200));
    p.drawRect(19, 1, 7, 11);
    p.drawPolygon(QPolygon({QPoint(13, 11), QPoint(31, 11), QPoint(22, 20)}));
    p.end();
    return image;
}

TForm_DragAndDropBox::TForm_DragAndDropBox(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Picture_(BasketPicture()) {
    setObjectName(kFormName);
    setWindowTitle("Zarvo");
    setAcceptDrops(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowOpacity(kAlpha / 255.0);
    // the top right corner of the screen until the user puts it elsewhere
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topRight() - QPoint(kSize + 40, -40));
    resize(kSize, kSize);
    if (HasSavedPosition(kFormName)) LoadPosition(this, kFormName);
    // Fixed after loading the position, so a size restored with it cannot part the window from its
    // picture and mask.
    setFixedSize(kSize, kSize);
    setMask(RegionFromPicture(Picture_));
}

void TForm_DragAndDropBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    MakeSureFormIsOnScreen(this);
}

void TForm_DragAndDropBox::closeEvent(QCloseEvent* event) {
    SavePosition(this, kFormName);
    QWidget::closeEvent(event);
}

void TForm_DragAndDropBox::paintEvent(QPaintEvent*) {
    QPainter(this).drawImage(0, 0, Picture_);
}

void TForm_DragAndDropBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    Dragging_ = true;
    // The distance from the window's corner to the pointer: pressed at (500, 300) on a window at
    // (480, 290) it is (20, 10), and the pointer at (600, 350) then asks for (580, 340).
    DragOffset_ = event->globalPosition().toPoint() - pos();
}

void TForm_DragAndDropBox::mouseMoveEvent(QMouseEvent* event) {
    if (!Dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    // No screen is found when the pointer lies in a gap between monitors, and the window's own
    // screen is used then.
    const QScreen* screen = QGuiApplication::screenAt(event->globalPosition().toPoint());
    if (!screen) screen = this->screen();
    // Worked out from the pointer, not from the present, perhaps snapped, place, so the user can
    // pull the window off an edge again.
    const QRect wanted(event->globalPosition().toPoint() - DragOffset_, size());
    move(screen ? MagneticPosition(wanted, screen->geometry(), screen->availableGeometry())
                : wanted.topLeft());
}

void TForm_DragAndDropBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void TForm_DragAndDropBox::contextMenuEvent(QContextMenuEvent* event) {
    if (PopupMenu) PopupMenu->popup(event->globalPos());
}

void TForm_DragAndDropBox::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only after the drag was accepted, so this test also guards dropEvent,
    // which does not repeat it.
    if (CarriesLink(*event->mimeData())) event->acceptProposedAction();
}

void TForm_DragAndDropBox::dropEvent(QDropEvent* event) {
    const QString text = DroppedLinkText(*event->mimeData());
    event->acceptProposedAction();
    if (OnDropLink) OnDropLink(text);
}

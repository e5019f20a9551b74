#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;

// The download basket: a small shaped, half transparent window that stays on top of the
// others and takes links dropped on it. It can be dragged anywhere on the screen, sticks
// to the screen's edges, and offers the tray menu on a right click.
class TForm_DragAndDropBox : public QWidget {
public:
    static constexpr int kSize = 45;
    static constexpr int kAlpha = 170; // of 255

    explicit TForm_DragAndDropBox(QWidget* parent = nullptr);

    // A link dropped on the basket (its text); set by the owner.
    std::function<void(const QString&)> OnDropLink;
    // The menu of a right click.
    QPointer<QMenu> PopupMenu;

    const QImage& Picture() const { return Picture_; }
    // The basket's picture: drawn on pure magenta, which is cut out of the window.
    static QImage BasketPicture();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage Picture_;
    QPoint DragOffset_;
    bool Dragging_ = false;
};

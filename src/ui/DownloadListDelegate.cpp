/*
 * Paints one list cell in layers: background, then either the progress bars or icon and text, then
 * the current row's lines and the grid. PaintsProgress makes the choice for both painting and tool
 * tips, and TextRect gives both the same text area, so a tip appears for text that paint has cut.
 * PaintProgress relies on that choice: it uses the record and its downloader without checking them
 * again. The public switches are read at each paint, so whoever changes one must also ask the view
 * to repaint.
 */
#include "ui/DownloadListDelegate.h"

#include "downloads/Downloads.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "platform/ErrorReport.h"
#include "ui/Colors.h"
#include "ui/FileIcons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>
#include <stdexcept>

namespace {

// The role carries a plain void pointer, so this cast holds only while the model puts a
// TLocalDownloadinfo there. An index without such data gives null, which PaintsProgress tests for.
TLocalDownloadinfo* RecordOf(const QModelIndex& index) {
    return static_cast<TLocalDownloadinfo*>(
        index.data(TDownloadListModel::RecordRole).value<void*>());
}

} // namespace

TDownloadListDelegate::TDownloadListDelegate(TDownloadSystem& system, TFileIcons& icons,
                                             QObject* parent)
    : QStyledItemDelegate(parent), System_(system), Icons_(icons) {}

QSize TDownloadListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    // Width: the text, plus the icon room in the first column, plus a margin. Height: room
    // for two bars.
    const QString text = index.data(Qt::DisplayRole).toString();
    // Must cover the insets of TextRect, or a column fitted to its widest cell would still cut it.
    // A text of 80 pixels asks for 105 in the first column, where TextRect takes 24 and leaves 81;
    // elsewhere it asks for 85 and also keeps 81.
    const int width = option.fontMetrics.horizontalAdvance(text) +
                      (index.column() == TDownloadListModel::ColFileName ? 20 : 0) + 5;
    return {width, std::max(option.fontMetrics.height() + 8, 22)};
}

QRect TDownloadListDelegate::TextRect(const QRect& cell, int column) {
    QRect content = cell.adjusted(2, 0, -2, 0);
    // setLeft moves the left edge alone, so the right inset of 2 stays.
    if (column == TDownloadListModel::ColFileName) content.setLeft(cell.left() + 22);
    return content;
}

bool TDownloadListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A cell whose text is cut shows it whole; a bar or a whole text needs no tip.
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!PaintsProgress(index) &&
        option.fontMetrics.horizontalAdvance(text) > TextRect(option.rect, index.column()).width()) {
        // Passing the cell's rectangle makes Qt close the tip once the mouse leaves the cell.
        QToolTip::showText(event->globalPos(), text, view, option.rect);
        return true;
    }
    // Closes a tip still open from a neighbouring cell whose text was cut.
    QToolTip::hideText();
    event->ignore();
    return true;
}

// The record is tested before the system is asked for its downloader. Having a downloader is not
// enough: with any other status the cell shows its text.
bool TDownloadListDelegate::PaintsProgress(const QModelIndex& index) const {
    if (!DrawProgressBars || index.column() != TDownloadListModel::ColStatus) return false;
    const TLocalDownloadinfo* record = RecordOf(index);
    return record && System_.AssociatedDownloader(record) &&
           record->Status == Vocabulary().Downloading;
}

void TDownloadListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The painter goes on to other cells, so pen, brush and font are put back. The restore stands
    // after the catch to run when drawing has thrown as well.
    painter->save();
    try {
        const QRect cell = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        // Selection wins over the sort column's grey. The bars later fill the whole cell
        // themselves and cover either background.
        if (selected)
            painter->fillRect(cell, pal.color(QPalette::Button));
        else if (index.column() == SortColumn)
            painter->fillRect(cell, SortColumnColor());

        if (PaintsProgress(index)) {
            PaintProgress(painter, cell, index, selected);
        } else {
            const QRect content = TextRect(cell, index.column());
            if (index.column() == TDownloadListModel::ColFileName) {
                const int iconSize = 16;
                // In a row 22 high the icon starts 3 pixels down. It spans 3 to 18 from the cell's
                // left edge, clear of the text at 22.
                const QIcon icon =
                    Icons_.Icon(index.data(TDownloadListModel::IconIndexRole).toInt());
                icon.paint(painter,
                           QRect(cell.left() + 3, cell.top() + (cell.height() - iconSize) / 2,
                                 iconSize, iconSize));
            }
            const int imageIndex = index.data(TDownloadListModel::ImageIndexRole).toInt();
            // The colour comes from the row's status image and not from the palette, so a selected
            // row keeps its status colour.
            painter->setPen(ToQColor(StatusColor(imageIndex)));
            painter->setFont(option.font);
            const QString text = option.fontMetrics.elidedText(
                index.data(Qt::DisplayRole).toString(), Qt::ElideRight, content.width());
            painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // Rows are compared, not indexes: each cell of the current row draws its own piece, and
        // the pieces join into two lines across the list.
        if (view && view->currentIndex().isValid() && view->currentIndex().row() == index.row()) {
            painter->setPen(pal.color(QPalette::Highlight));
            painter->drawLine(cell.topLeft(), cell.topRight());
            painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        }
        // Only the bottom and right edges are drawn, so neighbouring cells share one line.
        if (GridLines) {
            painter->setPen(pal.color(QPalette::Mid));
            painter->drawLine(cell.bottomLeft(), cell.bottomRight());
            painter->drawLine(cell.topRight(), cell.bottomRight());
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.VDT_DownloadsDrawNode");
    }
    painter->restore();
}

// Call it only when PaintsProgress is true for the index.
void TDownloadListDelegate::PaintProgress(QPainter* p, const QRect& cell, const QModelIndex& index,
                                          bool selected) const {
    const TLocalDownloadinfo* record = RecordOf(index);
    const TDownloader* dl = System_.AssociatedDownloader(record);
    const QColor done = ToQColor(ActiveColorTheme().Done);
    const QColor downloading = ToQColor(ActiveColorTheme().Downloading);
    p->fillRect(cell, selected ? QApplication::palette().color(QPalette::Button) : Qt::white);
    p->setRenderHint(QPainter::Antialiasing, false);

    // Two bars stacked in the cell, each with a black frame on white.
    // drawRect covers one pixel beyond a rectangle's right and bottom edges
    const int left = cell.left() + 1, right = cell.right() - 2;
    // With top 0 and height 22, mid is 11: the upper frame covers pixel rows 2 to 11 and the lower
    // one 12 to 20.
    const int mid = cell.top() + cell.height() / 2;
    const QRect upper(QPoint(left, cell.top() + 2), QPoint(right, mid - 1));
    const QRect lower(QPoint(left, mid + 1), QPoint(right, cell.bottom() - 2));
    for (const QRect& r : {upper, lower}) {
        p->setPen(Qt::black);
        p->setBrush(Qt::white);
        p->drawRect(r);
    }
    p->setPen(Qt::NoPen);
    const qint64 size = record->FileSize;
    // Also guards the divisions by size below; the two empty frames stay visible.
    if (size <= 0) return; // nothing to show a share of yet

    // The whole file.
    const QRect upperInner = upper.adjusted(2, 2, -1, -1);
    const int w = upperInner.width();
    // Computed in double, so a large byte count times the width cannot overflow. 250 of 1000 bytes
    // in a width of 100 fills 25 pixels; the clamp holds a count above the file size inside the
    // frame.
    const int filled = int(std::lround(double(dl->TransferCount()) * w / double(size)));
    p->fillRect(
        QRect(upperInner.left(), upperInner.top(), std::clamp(filled, 0, w), upperInner.height()),
        done);

    // One share per connection, in slot order; the last one takes what is left.
    const QRect lowerInner = lower.adjusted(2, 2, -1, -1);
    const int total = lowerInner.width();
    int x = lowerInner.left();
    const int count = dl->Slots.Count();
    for (int i = 0; i < count; ++i) {
        const TPartDownloadSlot* slot = dl->Slots.GetSlot(i);
        const qint64 length = slot->EndB() - slot->StartB();
        // An empty range has no share, and its length would be the divisor below.
        if (length <= 0) continue;
        const bool last = i == count - 1;
        // Rounded shares need not add up to the width: three equal thirds of 100 pixels give 33,
        // 33 and, for the last, the remaining 34.
        const int share = last ? lowerInner.right() + 1 - x
                               : int(std::lround(double(length) / double(size) * total));
        if (share <= 0) continue;
        const double part = double(slot->TransferCount()) / double(length);
        int fill = int(std::lround(part * share));
        // Rounding could leave a nearly finished last part a pixel short: 99.3 percent of 200
        // pixels is 199, drawn here as 200.
        if (last && part > 0.99) fill = share;
        fill = std::clamp(fill, 0, share);
        p->fillRect(QRect(x, lowerInner.top(), fill, lowerInner.height()), downloading);
        // a thin gap marks where one connection's range ends
        x += share;
        // The line takes the last pixel of the share just passed, hence x - 1, and is drawn after
        // the fill so that it stays visible on it.
        if (!last) {
            p->setPen(QColor(0xA0, 0xA0, 0xA0));
            p->drawLine(x - 1, lowerInner.top(), x - 1, lowerInner.bottom());
            p->setPen(Qt::NoPen);
        }
    }
}

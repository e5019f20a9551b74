#pragma once

#include <QStyledItemDelegate>

class TDownloadSystem;
class TFileIcons;

// Paints the cells of the download list: text in the colour of the row's status, the
// file's icon in the first column, the sort column's grey, the focus lines, optional grid
// lines, and for a running download the two-row progress bar in the status column (the
// whole file above, one segment per connection below).
class TDownloadListDelegate : public QStyledItemDelegate {
public:
    TDownloadListDelegate(TDownloadSystem& system, TFileIcons& icons, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The tool tip of a cell whose text does not fit: the whole text.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where a cell's text is drawn (the first column leaves room for the icon).
    static QRect TextRect(const QRect& cell, int column);

    bool DrawProgressBars = true;
    bool GridLines = false;
    int SortColumn = 0;

    // The bar of a record: false when it is drawn as text (no running downloader, another
    // status, bars switched off).
    bool PaintsProgress(const QModelIndex& index) const;

private:
    void PaintProgress(QPainter* painter, const QRect& cell, const QModelIndex& index,
                       bool selected) const;

    TDownloadSystem& System_;
    TFileIcons& Icons_;
};

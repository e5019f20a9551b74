/*
 * Joins the download system's list model with a header and a delegate of its own and turns mouse
 * and key input into sorting, column changes and the On... callbacks. The sort column is held by
 * the model and copied to header and delegate, so code that sorts must update all three. The file
 * name column stretches over the space the others leave, while FileNameWidth_ keeps the least
 * width it may have. Two flags stop the resize handling from answering the view's own changes.
 * LoadListConfiguration has to run before SaveVDTConfiguration, which otherwise stores the initial
 * state over the user's options.
 */
#include "ui/DownloadListView.h"

#include "downloads/Downloads.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "ui/Colors.h"
#include "ui/DownloadListDelegate.h"

#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

namespace {

const QString kOptions = "Options";

// Used where the options hold no value. The rows follow the model's column order, while position
// is the place on screen.
struct ColumnDefaults {
    int width, position;
    bool visible;
};
// Time Added and Description start hidden; Save Path stands before Time Added.
const ColumnDefaults kDefaults[TDownloadListModel::ColumnCount] = {
    {100, 0, true}, {60, 1, true},   {65, 2, true}, {60, 3, true}, {60, 4, true},
    {50, 5, true},  {105, 7, false}, {80, 6, true}, {70, 8, false}};

} // namespace

// Indexed by model column, so the order must match the model's. The words are part of the option
// names, such as VDT_Downloads_ColWidth_FileName; changing one loses the width, position and
// visibility stored under it.
const char* const TDownloadListView::ColumnKeys[] = {"FileName",  "Status",   "Completed",
                                                     "Total",     "TimeLeft", "kbps",
                                                     "TimeAdded", "SavePath", "Description"};

TDownloadListHeader::TDownloadListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void TDownloadListHeader::paintSection(QPainter* painter, const QRect& rect,
                                       int logicalIndex) const {
    if (logicalIndex != SortColumn) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    // initStyleOption has put the whole header's rectangle here, so the section's own must be set
    // after it.
    opt.rect = rect;
    opt.palette.setColor(QPalette::Button, SortColumnColor());
    opt.palette.setColor(QPalette::Window, SortColumnColor());
    painter->fillRect(rect, SortColumnColor());
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
}

// The model is a reference into the download system, which must therefore outlive the view. Header
// and delegate are children of the view and are deleted with it.
TDownloadListView::TDownloadListView(TDownloadSystem& system, TFileIcons& icons, QWidget* parent)
    : QTreeView(parent), Model_(system.List()), Header_(new TDownloadListHeader(this)),
      Delegate_(new TDownloadListDelegate(system, icons, this)) {
    setObjectName("VDT_Downloads");
    setHeader(Header_);
    setModel(&Model_);
    setItemDelegate(Delegate_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    // Without tracking, Qt reports mouse moves only while a button is held, and OnMouseMove would
    // stay silent otherwise.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    Header_->setSectionsMovable(true);
    Header_->setSectionsClickable(true);
    Header_->setSortIndicatorShown(true);
    Header_->setHighlightSections(false);
    // The file name column takes the width the others leave (FitFileNameColumn).
    Header_->setStretchLastSection(false);
    Header_->setMinimumSectionSize(20);
    Header_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Header_, &QHeaderView::sectionClicked, this, [this](int c) { HeaderClicked(c); });
    connect(Header_, &QHeaderView::sectionResized, this, [this](int c, int, int size) {
        // A fit resizes the file name column and comes back through this signal. Taken as the
        // user's choice, the stretched width would become the new minimum and the column could not
        // shrink again with the window.
        if (Fitting_) return;
        if (c == TDownloadListModel::ColFileName)
            FileNameWidth_ = size; // the user's own width is the least it gets
        else
            FitFileNameColumn();
    });
    connect(Header_, &QHeaderView::sectionCountChanged, this, [this] { FitFileNameColumn(); });
    connect(Header_, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int c) { AutoFitColumn(c); });
    connect(Header_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        // Filled anew at each opening, so the ticks show the present visibility.
        FillColumnsMenu(&menu);
        menu.exec(Header_->mapToGlobal(pos));
    });
}

void TDownloadListView::LoadListConfiguration() {
    // Holds back FitFileNameColumn while the columns are only partly set; one fit follows at the
    // end.
    LoadingListConfiguration_ = true;
    for (int c = 0; c < TDownloadListModel::ColumnCount; ++c) {
        const QString key = ColumnKeys[c];
        const ColumnDefaults& d = kDefaults[c];
        // Without a stored width a column is at least as wide as its caption needs in
        // today's font, so that "Completed" never reads "Completec".
        const int stored = ReadInteger(kOptions, "VDT_Downloads_ColWidth_" + key, -1);
        // -1 means nothing is stored. A default of 65 with a caption needing 78 gives 78; a stored
        // 5 is kept here and raised to 20 below.
        const int width = stored >= 0 ? stored : std::max(d.width, CaptionWidth(c));
        Fitting_ = true;
        Header_->resizeSection(c, std::max(20, width));
        Fitting_ = false;
        if (c == TDownloadListModel::ColFileName) FileNameWidth_ = std::max(20, width);
        Header_->setSectionHidden(
            c, !ReadBool(kOptions, "VDT_Downloads_ColVisible_" + key, d.visible));
    }
    // Positions: the columns in order of their stored position, ties by index.
    std::vector<std::pair<int, int>> order;
    for (int c = 0; c < TDownloadListModel::ColumnCount; ++c)
        order.emplace_back(ReadInteger(kOptions, "VDT_Downloads_ColPos_" + QString(ColumnKeys[c]),
                                       kDefaults[c].position),
                           c);
    // Columns stored with the same position keep their index order. FileName at 1 and Status at 0
    // give the pairs (1,0) and (0,1), which sort to Status, then FileName.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Places are filled from the left. The column wanted next is at or right of the place being
    // filled, so moving it does not disturb those already settled.
    for (int visual = 0; visual < int(order.size()); ++visual)
        Header_->moveSection(Header_->visualIndex(order[size_t(visual)].second), visual);
    DrawGridLines(ReadBool(kOptions, "GridLines", false));
    const TDownloadListModel::TStoredSort sort = TDownloadListModel::StoredSort();
    const int column = sort.column; // also the painted sort column below
    Model_.sort(column, sort.order);
    // The header and the delegate each paint the grey from their own copy.
    Header_->SortColumn = Delegate_->SortColumn = column;
    Header_->setSortIndicator(column, Model_.SortOrder());
    LoadingListConfiguration_ = false;
    // Must follow the clearing of the flag, since the fit returns at once while it is set.
    FitFileNameColumn();
}

int TDownloadListView::CaptionWidth(int column) const {
    // the header's own measure: caption, margins and the room of the sort glyph
    return Header_->sectionSizeHint(column);
}

int TDownloadListView::VisibleColumnsWidth() const {
    int width = 0;
    for (int c = 0; c < TDownloadListModel::ColumnCount; ++c)
        if (!Header_->isSectionHidden(c)) width += Header_->sectionSize(c);
    return width;
}

// With a viewport of 800 and 500 taken by the others the column gets 300. At 550 only 50 would
// remain, so a FileNameWidth_ of 100 wins and the columns together are wider than the viewport.
void TDownloadListView::FitFileNameColumn() {
    const int c = TDownloadListModel::ColFileName;
    // Fitting_ also stops the resize below from starting another fit through sectionResized.
    if (Fitting_ || LoadingListConfiguration_ || Header_->isSectionHidden(c)) return;
    int others = 0;
    for (int i = 0; i < TDownloadListModel::ColumnCount; ++i)
        if (i != c && !Header_->isSectionHidden(i)) others += Header_->sectionSize(i);
    const int width = std::max(FileNameWidth_, viewport()->width() - others);
    if (width == Header_->sectionSize(c)) return;
    Fitting_ = true;
    Header_->resizeSection(c, width);
    Fitting_ = false;
}

// A wider or narrower list changes what is left for the file name column.
void TDownloadListView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    FitFileNameColumn();
}

void TDownloadListView::SaveVDTConfiguration() const {
    for (int c = 0; c < TDownloadListModel::ColumnCount; ++c) {
        const QString key = ColumnKeys[c];
        // The file name column keeps the width the user gave it, not what the window's
        // size lent it.
        WriteInteger(kOptions, "VDT_Downloads_ColWidth_" + key,
                     c == TDownloadListModel::ColFileName ? FileNameWidth_ : Header_->sectionSize(c));
        // This is the position LoadListConfiguration sorts by. Hidden columns have one too, so a
        // column shown again later returns to its place.
        WriteInteger(kOptions, "VDT_Downloads_ColPos_" + key, Header_->visualIndex(c));
        WriteBool(kOptions, "VDT_Downloads_ColVisible_" + key, !Header_->isSectionHidden(c));
    }
    WriteInteger(kOptions, "VDT_Downloads_SortByColumn", Model_.SortColumn());
    WriteBool(kOptions, "VDT_Downloads_SortDirectionAscending",
              Model_.SortOrder() == Qt::AscendingOrder);
}

void TDownloadListView::DrawGridLines(bool visible) {
    Delegate_->GridLines = visible;
    // The delegate's field is a plain value that notifies nobody, so the repaint is asked for
    // here.
    viewport()->update();
}

void TDownloadListView::SetDrawProgressBars(bool on) {
    Delegate_->DrawProgressBars = on;
    viewport()->update();
}

void TDownloadListView::HeaderClicked(int column) {
    Qt::SortOrder order = Qt::AscendingOrder;
    // Reads the model's old column and order, so it must come before the sort. With column 2
    // ascending, a click on 2 gives descending, and a click on 4 then gives ascending.
    if (column == Model_.SortColumn())
        order = Model_.SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    Model_.sort(column, order);
    Header_->SortColumn = Delegate_->SortColumn = column;
    Header_->setSortIndicator(column, order);
    // The grey moves from the old column to the new one in both the header and the rows.
    Header_->viewport()->update();
    viewport()->update();
}

void TDownloadListView::AutoFitColumn(int column) {
    const QString caption = Model_.headerData(column, Qt::Horizontal).toString();
    // The sort column gets 30 pixels more because its header also shows the sort indicator: a
    // caption of 40 needs 85 there and 55 elsewhere.
    int width =
        fontMetrics().horizontalAdvance(caption) + (column == Model_.SortColumn() ? 45 : 15);
    QStyleOptionViewItem option;
    // Gives the option the view's font, which the delegate's sizeHint measures with.
    initViewItemOption(&option);
    // Measures the column's cell in every row, so the time grows with the length of the list.
    for (int row = 0; row < Model_.rowCount(); ++row)
        width = std::max(width, Delegate_->sizeHint(option, Model_.index(row, column)).width());
    // This goes through the sectionResized handler like a drag by the user: for the file name
    // column the width becomes its new minimum, for another one the file name column is refitted.
    Header_->resizeSection(column, width);
}

void TDownloadListView::FillColumnsMenu(QMenu* menu) {
    menu->clear();
    for (int c = 0; c < TDownloadListModel::ColumnCount; ++c) {
        QAction* item = menu->addAction(Model_.headerData(c, Qt::Horizontal).toString());
        item->setCheckable(true);
        // Set before the connection is made, so that filling the menu does not itself switch
        // columns.
        item->setChecked(!Header_->isSectionHidden(c));
        item->setData(c);
        connect(item, &QAction::toggled, this, [this, c](bool on) { SetColumnVisible(c, on); });
    }
}

void TDownloadListView::SetColumnVisible(int column, bool visible) {
    Header_->setSectionHidden(column, !visible);
    // Hiding a column frees width and showing one takes it, so the file name column is refitted.
    FitFileNameColumn();
}

void TDownloadListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Delete:
        // The keys handled here do not reach the base class, even when no callback is set.
        if (OnDeleteKey) OnDeleteKey();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (OnEnter) OnEnter();
        return;
    case Qt::Key_F3:
        if (OnViewAsTextKey) OnViewAsTextKey();
        return;
    default:
        QTreeView::keyPressEvent(event);
    }
}

void TDownloadListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on the empty area below the rows, or with another button, goes to the base
    // class.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() &&
        OnEnter) {
        OnEnter();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void TDownloadListView::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) OnMouseMove();
    QTreeView::mouseMoveEvent(event);
}

void TDownloadListView::mousePressEvent(QMouseEvent* event) {
    // A right click selects the row under the mouse before the menu opens.
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // A row already selected is left alone, so a right click inside a selection of several
        // rows keeps them all for the menu.
        if (index.isValid() && !selectionModel()->isRowSelected(index.row(), {}))
            setCurrentIndex(index);
    }
    QTreeView::mousePressEvent(event);
}

void TDownloadListView::startDrag(Qt::DropActions) {
    // Without a selected row no drag begins.
    if (selectionModel()->selectedRows().isEmpty()) return;
    auto* data = new QMimeData;
    // The data holds just the number of selected records as text, such as "3", and not the records
    // themselves.
    data->setData(
        DragMimeType,
        QByteArray::number(Model_.GetSelectedFromList(selectionModel()->selectedRows()).Count()));
    QDrag drag(this);
    // The drag takes ownership of the data.
    drag.setMimeData(data);
    drag.exec(Qt::LinkAction | Qt::MoveAction, Qt::LinkAction);
}

void TDownloadListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // the focus lines of both rows change
    viewport()->update();
    // Called after the base class has handled the change, with the repaint already requested.
    if (OnFocusChanged) OnFocusChanged();
}

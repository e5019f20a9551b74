#pragma once

#include <QHeaderView>
#include <QTreeView>

#include <functional>

class TDownloadListDelegate;
class TDownloadListModel;
class TDownloadSystem;
class TFileIcons;
class QMenu;

// The header of the download list: the sort column is painted light grey.
class TDownloadListHeader : public QHeaderView {
public:
    explicit TDownloadListHeader(QWidget* parent);
    int SortColumn = 0;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// The download list: a flat view of the download system's rows with the columns' stored
// widths, order and visibility, click-to-sort on the header, a header menu for the
// columns, and rows that can be dragged onto the category tree.
class TDownloadListView : public QTreeView {
public:
    TDownloadListView(TDownloadSystem& system, TFileIcons& icons, QWidget* parent = nullptr);

    static const char* const ColumnKeys[]; // "FileName", "Status", ...
    // The MIME type of dragged rows (the records stay in this process).
    static constexpr const char* DragMimeType = "application/x-zarvo-downloads";

    // Columns from the options: width (at least 20), position, visibility, sort.
    void LoadListConfiguration();
    void SaveVDTConfiguration() const;
    void DrawGridLines(bool visible);
    void SetDrawProgressBars(bool on);
    // A click on a header section: the sort column reverses its direction, another column
    // becomes the sort column in ascending order.
    void HeaderClicked(int column);
    // Widens a column to its caption and the widest of its cells.
    void AutoFitColumn(int column);
    // Fills a menu with one checkable item per column that toggles its visibility.
    void FillColumnsMenu(QMenu* menu);
    void SetColumnVisible(int column, bool visible);
    // The width of the visible columns together.
    int VisibleColumnsWidth() const;

    TDownloadListModel& Model() const { return Model_; }
    TDownloadListDelegate& Delegate() const { return *Delegate_; }
    TDownloadListHeader& Header() const { return *Header_; }

    // The window's reactions.
    std::function<void()> OnEnter; // double click and Enter
    std::function<void()> OnDeleteKey;
    std::function<void()> OnViewAsTextKey; // F3
    std::function<void()> OnMouseMove;
    std::function<void()> OnFocusChanged;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TDownloadListModel& Model_;
    TDownloadListHeader* Header_;
    TDownloadListDelegate* Delegate_;
    // The width a column's caption needs.
    int CaptionWidth(int column) const;
    // The file name column gets what the other visible columns leave of the list's width,
    // never less than FileNameWidth_.
    void FitFileNameColumn();

    bool LoadingListConfiguration_ = false;
    bool Fitting_ = false;
    int FileNameWidth_ = 100;
};

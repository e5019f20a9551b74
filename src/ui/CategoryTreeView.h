#pragma once

#include <QTreeWidget>

#include <functional>

class TCategoryNode;

// The category tree of the main window: "All", "Categories" with the categories below it,
// "Status" with four statuses and "History" with three periods. Rows of the download list
// can be dropped on a category or on "All"; a category can be dragged under another one
// or onto "Categories".
class TCategoryTreeView : public QTreeWidget {
public:
    explicit TCategoryTreeView(QWidget* parent = nullptr);

    // Clears and rebuilds the tree from the category nodes; selects "All".
    void PopulateTreeView();

    QTreeWidgetItem* AllNode() const { return topLevelItem(0); }
    QTreeWidgetItem* CategoriesNode() const { return topLevelItem(1); }
    QTreeWidgetItem* StatusNode() const { return topLevelItem(2); }
    QTreeWidgetItem* HistoryNode() const { return topLevelItem(3); }

    // A node is a category when "Categories" is among its ancestors.
    bool IsCategory(const QTreeWidgetItem* item) const;
    static TCategoryNode* CategoryNodeOf(const QTreeWidgetItem* item);

    // Nodes in absolute order: parents before children, expanded or not.
    int AbsoluteIndex(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemAt(int absoluteIndex) const;
    int NodeCount() const;
    // The width that shows every node's text whole.
    int NeededWidth() const { return sizeHintForColumn(0) + 2 * frameWidth() + 4; }

    // Whether a drag from source may drop on target (the rules of the tree).
    bool AcceptsRowsOn(const QTreeWidgetItem* target) const;
    bool AcceptsCategoryOn(const QTreeWidgetItem* dragged, const QTreeWidgetItem* target) const;

    // The window's reactions.
    std::function<void(QTreeWidgetItem* target)> OnRowsDropped;
    std::function<void(QTreeWidgetItem* dragged, QTreeWidgetItem* target)> OnCategoryDropped;
    std::function<void()> OnDeleteKey;
    std::function<void()> OnMouseMove;

    static constexpr const char* DragMimeType = "application/x-zarvo-category";

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool Accepts(const QDropEvent* event) const;
    void AddChildren(QTreeWidgetItem* parent, TCategoryNode& node);
};

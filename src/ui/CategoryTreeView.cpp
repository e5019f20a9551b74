/*
 * Shows the categories between fixed headings and decides which drags may be dropped where.
 * PopulateTreeView builds all items anew, and the items made from category nodes carry a pointer
 * to their node. While a drag moves and again when it drops, Accepts picks the rule for download
 * rows or for a category. The view does not carry out a drop or a deletion itself but calls the
 * On... callbacks, which may be unset.
 */
#include "ui/CategoryTreeView.h"

#include "downloads/Unit_Categories.h"
#include "foundation/Unit_Constants.h"
#include "ui/DownloadListView.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>

namespace {

constexpr int NodeRole = Qt::UserRole; // the TCategoryNode* of a category item

// PopulateTreeView counts on these numbers: 1 to 4 are the status entries in their order, 5 to 7
// the history entries, and 0 falls to the folder picture.
QIcon NodeIcon(int image) {
    // Folders for the groups and categories, the status and clock pictures of the style
    // for the rest.
    QStyle* s = QApplication::style();
    switch (image) {
    case 1:
        return s->standardIcon(QStyle::SP_ArrowDown);
    case 2:
        return s->standardIcon(QStyle::SP_MediaPause);
    case 3:
        return s->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 4:
        return s->standardIcon(QStyle::SP_FileDialogListView);
    case 5:
    case 6:
    case 7:
        return s->standardIcon(QStyle::SP_FileDialogInfoView);
    default:
        return s->standardIcon(QStyle::SP_DirIcon);
    }
}

QTreeWidgetItem* NewItem(const QString& text, int image) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setIcon(0, NodeIcon(image));
    return item;
}

} // namespace

TCategoryTreeView::TCategoryTreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("TreeView_Categories");
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setIndentation(19);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Without tracking, mouseMoveEvent, and so OnMouseMove, would come only while a button is held
    // down.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void TCategoryTreeView::AddChildren(QTreeWidgetItem* parent, TCategoryNode& node) {
    for (int i = 0; i < node.ChildCount(); ++i) {
        TCategoryNode* child = node.Child(i);
        QTreeWidgetItem* item = NewItem(child->Text, 0);
        // The item only borrows the node: the pointer is good for as long as the node lives, so
        // the tree must be filled again after nodes are removed.
        item->setData(0, NodeRole, QVariant::fromValue(static_cast<void*>(child)));
        // The item must be in the tree before setExpanded, which has no effect on an item without
        // a view. PopulateTreeView likewise adds the heading before filling it.
        parent->addChild(item);
        AddChildren(item, *child);
        item->setExpanded(child->Expanded);
    }
}

void TCategoryTreeView::PopulateTreeView() {
    const TVocabulary& v = Vocabulary();
    // Deletes every item, so item pointers kept from before are invalid afterwards.
    clear();
    addTopLevelItem(NewItem(v.All, 0));
    QTreeWidgetItem* categories = NewItem(v.Categories, 0);
    addTopLevelItem(categories);
    AddChildren(categories, Categories().CategoriesNode());
    categories->setExpanded(true);
    QTreeWidgetItem* status = NewItem(v.Status, 0);
    addTopLevelItem(status);
    // Runs on through both loops: Downloading gets 1 and Queued 4, then Hours24 gets 5 and Days30
    // 7.
    int image = 1;
    for (const QString& s : {v.Downloading, v.Paused, v.Scheduled, v.Queued})
        status->addChild(NewItem(s, image++));
    status->setExpanded(true);
    QTreeWidgetItem* history = NewItem(v.History, 0);
    addTopLevelItem(history);
    for (const QString& s : {v.Hours24, v.Days7, v.Days30})
        history->addChild(NewItem(s, image++));
    history->setExpanded(true);
    setCurrentItem(AllNode());
}

// The search starts at the parent, so the categories heading itself does not count as a category,
// and neither does a null item.
bool TCategoryTreeView::IsCategory(const QTreeWidgetItem* item) const {
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
        if (p == CategoriesNode()) return true;
    return false;
}

// Gives null for a null item and for the headings, status and history entries, which have no node
// stored.
TCategoryNode* TCategoryTreeView::CategoryNodeOf(const QTreeWidgetItem* item) {
    return item ? static_cast<TCategoryNode*>(item->data(0, NodeRole).value<void*>()) : nullptr;
}

namespace {
// Lists an item before its children, whether or not it is expanded. With two categories the order
// is All 0, Categories 1, the categories 2 and 3, Status 4, Downloading 5.
void Walk(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
    out.push_back(item);
    for (int i = 0; i < item->childCount(); ++i)
        Walk(item->child(i), out);
}
std::vector<QTreeWidgetItem*> AllItems(const QTreeWidget* tree) {
    std::vector<QTreeWidgetItem*> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        Walk(tree->topLevelItem(i), out);
    return out;
}
} // namespace

// The index is a position in the current tree and shifts when items are added or removed before
// it. An item not found gives -1, which ItemAt turns back into null.
int TCategoryTreeView::AbsoluteIndex(const QTreeWidgetItem* item) const {
    const auto items = AllItems(this);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == item) return int(i);
    return -1;
}

QTreeWidgetItem* TCategoryTreeView::ItemAt(int absoluteIndex) const {
    const auto items = AllItems(this);
    return absoluteIndex >= 0 && size_t(absoluteIndex) < items.size() ? items[size_t(absoluteIndex)]
                                                                      : nullptr;
}

int TCategoryTreeView::NodeCount() const {
    return int(AllItems(this).size());
}

bool TCategoryTreeView::AcceptsRowsOn(const QTreeWidgetItem* target) const {
    return currentItem() && target && (IsCategory(target) || target == AllNode()) &&
           target != currentItem();
}

bool TCategoryTreeView::AcceptsCategoryOn(const QTreeWidgetItem* dragged,
                                          const QTreeWidgetItem* target) const {
    if (!dragged || !target || !IsCategory(dragged) || target == dragged) return false;
    // Walks up from the target: dropping A on its grandchild C passes C, then B, then meets A and
    // is refused. Otherwise a branch would be cut off from the tree.
    for (const QTreeWidgetItem* p = target; p; p = p->parent())
        if (p == dragged) return false; // never below itself
    return IsCategory(target) || target == CategoriesNode();
}

bool TCategoryTreeView::Accepts(const QDropEvent* event) const {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    const QMimeData* data = event->mimeData();
    // The source is null for a drag from another program, so data that merely has the right format
    // is refused.
    if (data->hasFormat(TDownloadListView::DragMimeType) &&
        dynamic_cast<TDownloadListView*>(event->source()))
        return AcceptsRowsOn(target);
    // startDrag drags the current item, so that item is the one dragged; the bytes in the mime
    // data are not consulted.
    if (data->hasFormat(DragMimeType) && event->source() == this)
        return AcceptsCategoryOn(currentItem(), target);
    return false;
}

// Checks only the format, because the target changes as the pointer moves; dragMoveEvent judges
// each position. Ignoring the event here would keep the move events from coming at all.
void TCategoryTreeView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data->hasFormat(TDownloadListView::DragMimeType) || data->hasFormat(DragMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TCategoryTreeView::dragMoveEvent(QDragMoveEvent* event) {
    if (Accepts(event)) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The base class is not called, so Qt moves no items itself; the tree changes only through what
// the callback does.
void TCategoryTreeView::dropEvent(QDropEvent* event) {
    if (!Accepts(event)) {
        event->ignore();
        return;
    }
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    event->setDropAction(Qt::LinkAction);
    event->accept();
    // Accepts let through only the two kinds of drag, so without the category format it is
    // download rows.
    if (event->mimeData()->hasFormat(DragMimeType)) {
        if (OnCategoryDropped) OnCategoryDropped(currentItem(), target);
    } else if (OnRowsDropped) {
        OnRowsDropped(target);
    }
}

void TCategoryTreeView::startDrag(Qt::DropActions) {
    QTreeWidgetItem* item = currentItem();
    // Headings, status and history entries cannot be dragged.
    if (!IsCategory(item)) return;
    auto* data = new QMimeData;
    data->setData(DragMimeType, item->text(0).toUtf8());
    QDrag drag(this);
    // The drag takes ownership of data.
    drag.setMimeData(data);
    drag.exec(Qt::LinkAction | Qt::MoveAction, Qt::LinkAction);
}

void TCategoryTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        // The key goes no further, even when no callback is set.
        if (OnDeleteKey) OnDeleteKey();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TCategoryTreeView::mousePressEvent(QMouseEvent* event) {
    // The right button selects the node before its menu opens.
    if (event->button() == Qt::RightButton)
        if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) setCurrentItem(item);
    QTreeWidget::mousePressEvent(event);
}

void TCategoryTreeView::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) OnMouseMove();
    QTreeWidget::mouseMoveEvent(event);
}

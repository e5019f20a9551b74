// The category tree of the main window and the list filter it chooses.
#include "downloads/Downloads.h"
#include "downloads/Unit_Categories.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "ui/CategoryTreeView.h"
#include "ui/DownloadListView.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_AddCategory.h"
#include "ui/main.h"

#include <QCheckBox>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>

namespace {
// Keeps the category tree and the download list in step: whichever node is current decides which
// records the list shows. A change of the current node runs through TreeSelectionChanged to
// PopulateVDT, which picks the view and restores the selection. The commands that add, edit,
// delete or move a category change the category data first, then rebuild the whole tree with
// LoadPanelCategories. As a rebuild replaces the tree items, item pointers must not be used across
// it, and nodes are found again by their text. CategoryEventsEnabled silences the selection
// handler meanwhile.
const QString kOptions = "Options";
}

void TForm_Main::ConnectTree() {
    TreeView_Categories->OnRowsDropped = [this](QTreeWidgetItem* t) { DropRowsOnCategory(t); };
    TreeView_Categories->OnCategoryDropped = [this](QTreeWidgetItem* d, QTreeWidgetItem* t) {
        DropCategoryOnCategory(d, t);
    };
    TreeView_Categories->OnDeleteKey = [this] { DeleteCategory1Click(); };
    TreeView_Categories->OnMouseMove = [this] { UpdateStatusBar(); };
    // Qt sends this signal for setCurrentItem calls in code as well as for clicks, so choosing a
    // node from code also filters the list.
    connect(TreeView_Categories, &QTreeWidget::currentItemChanged, this,
            [this] { TreeSelectionChanged(); });
    connect(TreeView_Categories, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TreeContextMenu(pos); });
}

void TForm_Main::TreeContextMenu(const QPoint& pos) {
    // The position arrives in the coordinates of the viewport, while popup expects screen
    // coordinates.
    PopupMenu_Tree->popup(TreeView_Categories->viewport()->mapToGlobal(pos));
}

void TForm_Main::LoadPanelCategories() {
    try {
        const bool shown = ReadBool(kOptions, "ShowCategories", true);
        // The former value is put back afterwards instead of true, so a caller that had already
        // switched the events off keeps them off.
        const bool events = CategoryEventsEnabled;
        CategoryEventsEnabled = false; // rebuilding is not a choice of the user
        // This points into the tree that is about to be rebuilt, and PopulateVDT would otherwise
        // fall back on it.
        LastSelectedNode_ = nullptr;
        TreeView_Categories->PopulateTreeView();
        CategoryEventsEnabled = events;
        TreeView_Categories->setVisible(shown);
        if (shown) {
            // A stored width of 5 becomes 20, so a visible panel is not squeezed to nothing; with
            // no stored width it is 150.
            const int width = std::max(20, ReadInteger(kOptions, "CategoriesPanelWidth", 150));
            SetTreeWidth(width);
        }
        // The rebuild's own selection signals were ignored, so the list is filtered once here for
        // the node that is now current.
        if (CategoryEventsEnabled) TreeSelectionChanged();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.LoadPanelCategories");
    }
}

void TForm_Main::TreeSelectionChanged() {
    if (!CategoryEventsEnabled) return;
    try {
        PopulateVDT(true);
        if (TreeView_Categories->NodeCount() >= 2) {
            const bool category =
                TreeView_Categories->IsCategory(TreeView_Categories->currentItem());
            AddCategory1->setEnabled(true);
            EditCategory1->setEnabled(category);
            DeleteCategory1->setEnabled(category);
        }
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_Main.TreeView_CategoriesChange(Sender: TObject; Node: TTreeNode)");
    }
}

// Filters the list by the current tree node. With keep, the selected records are selected again
// where the new view still has them; without it, only the view is changed.
void TForm_Main::PopulateVDT(bool keep) {
    TDownloadListModel& model = System_->List();
    QItemSelectionModel* selection = VDT_Downloads->selectionModel();
    // Scroll position, row count, focus and selection have to be read before SelectView, which
    // changes the rows they refer to. The selection is remembered as records, because row numbers
    // mean nothing in another view.
    const int scroll = VDT_Downloads->verticalScrollBar()->value();
    const int rows = model.rowCount();
    const bool hadFocus = VDT_Downloads->currentIndex().isValid();
    const TLDIList remembered = keep ? SelectedRecords() : TLDIList();

    QTreeWidgetItem* s = TreeView_Categories->currentItem();
    // While the tree has no current item, the last one used goes on deciding the view.
    if (!s)
        s = LastSelectedNode_;
    else
        LastSelectedNode_ = s;
    if (!s) return;
    // The group: the top node the selection lies in.
    QTreeWidgetItem* top = s;
    // For a child of the status node this ends at the status node. It stops at the categories node
    // even if that has a parent itself.
    while (top->parent() && top != TreeView_Categories->CategoriesNode())
        top = top->parent();
    TListView view;
    // With a single node there is nothing to tell apart, and the default view is used.
    if (TreeView_Categories->NodeCount() > 1) {
        if (s == TreeView_Categories->CategoriesNode())
            view.kind = TListView::Categories;
        else if (TreeView_Categories->IsCategory(s))
            view = {TListView::Category, s->text(0)};
        else if (top == TreeView_Categories->AllNode())
            view.kind = TListView::All;
        else if (top == TreeView_Categories->StatusNode())
            view = s == top ? TListView{TListView::Status, {}}
                            : TListView{TListView::StatusChild, s->text(0)};
        else if (top == TreeView_Categories->HistoryNode())
            view = s == top ? TListView{TListView::History, {}}
                            : TListView{TListView::HistoryChild, s->text(0)};
        else
            return;
    }
    model.SelectView(view);
    if (!keep) return;
    if (remembered.Count() == 0) {
        // Nothing was selected before, so the first row is selected and gets the focus, provided
        // the view has rows.
        if (model.rowCount() > 0)
            selection->setCurrentIndex(model.index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    } else {
        QItemSelection again;
        for (const TLocalDownloadinfo* r : remembered) {
            const int row = model.AssociatedRow(r);
            // A negative row means that the record is not in the new view; it drops out of the
            // selection.
            if (row >= 0)
                again.select(model.index(row, 0), model.index(row, model.columnCount() - 1));
        }
        selection->select(again, QItemSelectionModel::ClearAndSelect);
        const int last = model.AssociatedRow(remembered.Get(remembered.Count() - 1));
        if (hadFocus && last >= 0) {
            // NoUpdate moves the focus without touching the selection just restored.
            selection->setCurrentIndex(model.index(last, 0), QItemSelectionModel::NoUpdate);
            VDT_Downloads->scrollTo(model.index(last, 0), QAbstractItemView::PositionAtCenter);
        }
    }
    // The old offset is put back only when the row count is unchanged: 40 rows before and after
    // keep it, 40 turning into 12 do not. It comes after the centring above and therefore has the
    // last word.
    if (model.rowCount() == rows) VDT_Downloads->verticalScrollBar()->setValue(scroll);
    UpdateFocusActions();
}

namespace {
// Selects the category node of that name, which re-filters the list.
void SelectCategory(TCategoryTreeView* tree, const QString& name) {
    for (int i = 0; i < tree->NodeCount(); ++i) {
        QTreeWidgetItem* item = tree->ItemAt(i);
        // The text alone is not enough, since a category may bear the same text as a fixed node.
        if (tree->IsCategory(item) && item->text(0) == name) {
            tree->setCurrentItem(item);
            return;
        }
    }
}
} // namespace

void TForm_Main::CategoriesChanged() {
    // What identifies the current node is copied before the rebuild, because the item itself does
    // not outlive it.
    QTreeWidgetItem* current = TreeView_Categories->currentItem();
    const bool category = TreeView_Categories->IsCategory(current);
    const int index = TreeView_Categories->AbsoluteIndex(current);
    const QString name = current ? current->text(0) : QString();
    LoadPanelCategories();
    if (category)
        SelectCategory(TreeView_Categories, name);
    else if (index > 0)
        // a fixed node: the same one, found by its text below the new categories
        for (int i = 0; i < TreeView_Categories->NodeCount(); ++i)
            if (QTreeWidgetItem* item = TreeView_Categories->ItemAt(i);
                !TreeView_Categories->IsCategory(item) && item->text(0) == name) {
                TreeView_Categories->setCurrentItem(item);
                break;
            }
}

void TForm_Main::AddCategory1Click() {
    try {
        QTreeWidgetItem* selected = TreeView_Categories->currentItem();
        if (!selected) return;
        // A selected category becomes the parent. With any other node selected, such as a status,
        // the new category goes to the top level.
        TCategoryNode* parent = TreeView_Categories->IsCategory(selected)
                                    ? TCategoryTreeView::CategoryNodeOf(selected)
                                    : &Categories().CategoriesNode();
        if (!parent) return;
        TForm_AddCategory dialog(this);
        // A new category starts with the program's own switches.
        const TCategory defaults;
        dialog.UpdateForm(defaults);
        dialog.CheckBox_ShowCompleteDialog->setChecked(ReadBool(kOptions, "ShowCompletedDialog", true));
        // The two switches have opposite senses: showing the save dialog means not saving
        // automatically.
        dialog.CheckBox_AutoSave->setChecked(!ReadBool(kOptions, "ShowSaveDialog", true));
        if (RunDialog(dialog) != QDialog::Accepted) return;
        auto category = std::make_unique<TCategory>();
        dialog.UpdateCategory(*category);
        // Copied because the category is moved away below, while the name is still needed to
        // select the new node.
        const QString name = category->Name;
        TCategoryList::AddTreeNodeSorted(*parent, name);
        parent->Expanded = true;
        Categories().AddCategory(std::move(category), true);
        LoadPanelCategories();
        SelectCategory(TreeView_Categories, name);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.AddCategory1Click(Sender: TObject)");
    }
}

void TForm_Main::EditCategory1Click() {
    try {
        QTreeWidgetItem* node = TreeView_Categories->currentItem();
        if (!node || !TreeView_Categories->IsCategory(node)) return;
        TCategory* category = Categories().GetByName(node->text(0));
        if (!category) return;
        TForm_AddCategory dialog(this);
        dialog.UpdateForm(*category);
        if (RunDialog(dialog) != QDialog::Accepted) return;
        // The node is found by the old name before the category takes the new one.
        TCategoryNode* categoryNode = Categories().FindNode(category);
        dialog.UpdateCategory(*category);
        // Tree node and category are matched by name, as in the GetByName call above, so both have
        // to change together and before the file is saved.
        if (categoryNode) categoryNode->Text = category->Name;
        Categories().SaveToFile();
        LoadPanelCategories();
        SelectCategory(TreeView_Categories, category->Name);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.EditCategory1Click(Sender: TObject)");
    }
}

void TForm_Main::DeleteCategory1Click() {
    try {
        QTreeWidgetItem* node = TreeView_Categories->currentItem();
        if (!node || !TreeView_Categories->IsCategory(node)) return;
        TCategory* category = Categories().GetByName(node->text(0));
        if (!category) return;
        if (!ShowMessageBox(this,
                            Translate("Are you sure that you want to delete the category:") + " " +
                                category->Name + " " + Translate("and it's sub-categories?"),
                            TMessageKind::WarningQuestion))
            return;
        // Every record of the category or of one below it loses it before it goes, also a
        // new download whose save-as dialog is still open.
        const auto removed = Categories().RemoveCategory(category);
        for (const auto& c : removed) System_->ForgetCategory(c.get());
        LoadPanelCategories();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.DeleteCategory1Click(Sender: TObject)");
    }
}

void TForm_Main::DropRowsOnCategory(QTreeWidgetItem* target) {
    try {
        // Dropping on the node for all downloads takes the category away from the records.
        TCategory* category = target == TreeView_Categories->AllNode()
                                  ? nullptr
                                  : Categories().GetByName(target->text(0));
        for (TLocalDownloadinfo* r : SelectedRecords()) {
            r->Category = category;
            r->Save();
        }
        // Has to follow the loop: a new current node filters the list again and so changes the
        // selection the loop works on.
        TreeView_Categories->setCurrentItem(target);
        TreeView_Categories->setFocus();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.TreeView_CategoriesDragDrop");
    }
}

void TForm_Main::DropCategoryOnCategory(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
    try {
        TCategoryNode* node = TCategoryTreeView::CategoryNodeOf(dragged);
        TCategoryNode* parent = target == TreeView_Categories->CategoriesNode()
                                    ? &Categories().CategoriesNode()
                                    : TCategoryTreeView::CategoryNodeOf(target);
        if (!node || !parent) return;
        const QString name = node->Text;
        // The open or closed state is taken from the visible item, because the rebuild below
        // discards that item.
        node->Expanded = dragged->isExpanded();
        TCategoryList::MoveNodeSorted(*parent, *node);
        parent->Expanded = true;
        Categories().SaveToFile();
        LoadPanelCategories();
        // the moved category stays chosen
        for (int i = 0; i < TreeView_Categories->NodeCount(); ++i) {
            QTreeWidgetItem* item = TreeView_Categories->ItemAt(i);
            // Setting the current item also filters the list for the moved category.
            if (TreeView_Categories->IsCategory(item) && item->text(0) == name) {
                TreeView_Categories->setCurrentItem(item);
                break;
            }
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.TreeView_CategoriesDragDrop");
    }
}

// What the download list tells the main window: keys, double clicks, focus and the rows
// that changed.
#include "downloads/Downloads.h"
#include "ui/DownloadListView.h"
#include "ui/main.h"

#include <QMenu>

void TForm_Main::ConnectList() {
    VDT_Downloads->OnEnter = [this] { ListEnter(); };
    VDT_Downloads->OnDeleteKey = [this] { SpeedButton_DeleteClick(); };
    VDT_Downloads->OnViewAsTextKey = [this] {
        if (ViewAsText1->isEnabled()) ViewAsText1->trigger();
    };
    VDT_Downloads->OnMouseMove = [this] { UpdateStatusBar(); };
    VDT_Downloads->OnFocusChanged = [this] { UpdateFocusActions(); };
    // The focused row's status decides the enabling, also when it changes under the focus.
    connect(&System_->List(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                const int row = VDT_Downloads->currentIndex().row();
                if (row >= from.row() && row <= to.row()) UpdateFocusActions();
            });
    connect(VDT_Downloads, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu_List->popup(VDT_Downloads->viewport()->mapToGlobal(pos));
    });
}

// The download basket of the main window: opened and closed by its check mark.
#include "ui/Unit_DragAndDropBox.h"
#include "ui/main.h"

#include <QAction>
#include <QMenu>

void TForm_Main::DownloadBasket1Click() {
    // the item's check mark has already turned
    if (DownloadBasket1->isChecked())
        OpenDownloadBasket();
    else
        CloseDownloadBasket();
}

void TForm_Main::OpenDownloadBasket() {
    if (!DragAndDropBox_) {
        DragAndDropBox_ = std::make_unique<TForm_DragAndDropBox>();
        DragAndDropBox_->PopupMenu = PopupMenu_Tray;
        DragAndDropBox_->OnDropLink = [this](const QString& text) { DropUrl(text, true); };
    }
    DragAndDropBox_->show();
    DragAndDropBox_->raise();
}

void TForm_Main::CloseDownloadBasket() {
    if (!DragAndDropBox_) return;
    DragAndDropBox_->close(); // stores its place
    DragAndDropBox_.reset();
}

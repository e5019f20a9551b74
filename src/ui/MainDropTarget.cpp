// Links dropped on the main window.
#include "downloads/Downloads.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "platform/ErrorReport.h"
#include "ui/DroppedLink.h"
#include "ui/MessageBoxes.h"
#include "ui/main.h"

#include <QDragEnterEvent>
#include <QMimeData>

// Accepts links dragged onto the window and turns them into downloads. A drag is accepted on entry
// if it carries a link, and the drop passes its text to DropUrl, which the download basket uses as
// well.
void TForm_Main::dragEnterEvent(QDragEnterEvent* event) {
    if (CarriesLink(*event->mimeData())) event->acceptProposedAction();
}

void TForm_Main::dropEvent(QDropEvent* event) {
    const QString text = DroppedLinkText(*event->mimeData());
    event->acceptProposedAction();
    DropUrl(text);
}

void TForm_Main::DropUrl(const QString& text, bool refuseAnyText) {
    try {
        auto url = std::make_unique<TUrl>(text.trimmed());
        if (IsFetchableUrl(*url) && !url->FileName.isEmpty()) {
            System_->AddDownload(std::make_unique<TLocalDownloadinfo>(std::move(url), ""));
        } else if (refuseAnyText || text.contains("://")) {
            ShowMessageBox(this, Translate("The URL is not supported for downloading!"),
                           TMessageKind::Warning);
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.DropURLTarget1Drop");
    }
}

/*
 * Polls the clipboard through a supplied function, compares the text with the last one seen, and
 * passes a new link on to the owner.
 */
#include "options/Unit_MonitorClipboard.h"

#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Url.h"
#include "platform/ErrorReport.h"

bool IsClipboardLink(const TUrl& url) {
    return (url.Protocol == "http" || url.Protocol == "ftp") && !url.FileName.isEmpty() &&
           ValidExtension(url.Extension);
}

TMonitorClipboard::TMonitorClipboard(TClipboardText clipboard, TLinkHandler onLink,
                                     QObject* parent)
    : QObject(parent), Clipboard_(std::move(clipboard)), OnLink_(std::move(onLink)) {
    try {
        Timer_.setInterval(1000);
        connect(&Timer_, &QTimer::timeout, this, [this] { OnTimer(); });
        // a link copied before the program started is not the user asking for it now
        if (const std::optional<QString> text = Clipboard_()) LastText_ = *text;
    } catch (...) {
        ReportCurrentException("constructor TMonitorClipboard.Create");
    }
}

TMonitorClipboard::~TMonitorClipboard() = default;

void TMonitorClipboard::Enable() {
    // LastText_ is not updated while disabled, so a link copied meanwhile is taken at the first
    // tick if it is still there.
    Timer_.start();
}

void TMonitorClipboard::Disable() {
    Timer_.stop();
}

void TMonitorClipboard::OnTimer() {
    try {
        const std::optional<QString> text = Clipboard_();
        if (!text || *text == LastText_) return;
        // Remembered before parsing, so text that is no link, or that throws, is not tried again
        // every second. A look that finds no text leaves the remembered one in place.
        LastText_ = *text;
        auto url = std::make_unique<TUrl>(*text);
        if (IsClipboardLink(*url) && OnLink_) OnLink_(std::move(url));
    } catch (...) {
        ReportCurrentException("procedure TMonitorClipboard.OnTimer(Sender : TObject)");
    }
}

#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class TUrl;

// Whether a copied address is one the program takes over: http or ftp, a file name, and
// an extension of the handled list (the Extensions option).
bool IsClipboardLink(const TUrl& url);

// Looks at the clipboard once a second and hands a newly copied download link to its
// owner. Text already on the clipboard when the monitor is made is not taken, and the same
// text is taken at most once in a row.
class TMonitorClipboard : public QObject {
public:
    // The clipboard's text now; nothing when it holds no text.
    using TClipboardText = std::function<std::optional<QString>()>;
    // A copied link to download.
    using TLinkHandler = std::function<void(std::unique_ptr<TUrl> url)>;

    // Made disabled.
    TMonitorClipboard(TClipboardText clipboard, TLinkHandler onLink, QObject* parent = nullptr);
    ~TMonitorClipboard() override;

    void Enable();
    void Disable();
    bool Enabled() const { return Timer_.isActive(); }

    // One look at the clipboard (the timer's tick).
    void OnTimer();

private:
    TClipboardText Clipboard_;
    TLinkHandler OnLink_;
    QTimer Timer_;
    QString LastText_;
};

/*
 * Lets the download system run without a desktop by giving it window objects that show nothing.
 * Each request gets a new object, owned by the caller. A request for credentials is turned down a
 * little later, from the event loop.
 */
#include "app/cli/ConsoleUi.h"

#include "downloads/Downloads.h"
#include "downloads/HiddenWindows.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

// Windows that never appear.
class HiddenSaveAs : public TSaveAsWindow {
public:
    bool IsVisible() const override { return false; }
    void ShowSize(const QString&) override {}
    void ShowError(const QString&, TColor) override {}
};


} // namespace

std::unique_ptr<TSaveAsWindow> TConsoleUi::ShowSaveAs(TDownloadForms&) {
    return std::make_unique<HiddenSaveAs>();
}

std::unique_ptr<TProgressWindow> TConsoleUi::CreateProgress(TDownloadForms&) {
    return std::make_unique<THiddenProgressWindow>();
}

std::unique_ptr<TCompleteWindow> TConsoleUi::CreateComplete(TDownloadForms&) {
    return std::make_unique<THiddenCompleteWindow>();
}

void TConsoleUi::AskCredentials(TDownloader* downloader, TPartDownloadSlot* slot) {
    // Answered from the event loop, not inside the downloader's own event.
    TDownloadSystem* system = system_;
    if (!system) return;
    // Both may be gone when the timer fires. The guard turns null with the system, and the
    // downloader is first looked up by its address without being touched; slot is used only after
    // both tests.
    QPointer<TDownloadSystem> guard(system);
    QTimer::singleShot(0, system, [guard, downloader, slot] {
        if (guard && guard->Downloaders.contains(downloader))
            guard->AbortSlotAuthenticated(downloader, slot);
    });
}

void TConsoleUi::ShowMessage(const QString& text) {
    std::fprintf(stderr, "zarvo-cli: %s\n", text.toLocal8Bit().constData());
}

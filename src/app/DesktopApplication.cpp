#include "app/DesktopApplication.h"

#include "platform/Paths.h"
#include "platform/SignalWatcher.h"

#include <QGuiApplication>
#include <QIcon>
#include <QSessionManager>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t EndSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals)
        sigaddset(&set, s);
    return set;
}

} // namespace

void SetUpDesktopApplication() {
    QGuiApplication::setApplicationName("zarvo");
    QGuiApplication::setWindowIcon(QIcon(ShippedFilePath("icons/zarvo.svg")));
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void HoldEndSignals() {
    const sigset_t set = EndSignalSet();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseEndSignals() {
    const sigset_t set = EndSignalSet();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

TEndFromOutside::TEndFromOutside()
    : Signals_(std::make_unique<SignalWatcher>(
          std::initializer_list<int>{SIGTERM, SIGINT, SIGHUP}, [this](int signal) { End(signal); },
          SignalWatcher::Repeat::EndAtOnce)) {
    // the desktop session ends: nobody will answer a question any more
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { End(0); });
}

TEndFromOutside::~TEndFromOutside() = default;

void TEndFromOutside::End(int signal) {
    if (Ending_) return;
    if (!OnEnd) {
        // Only a window of the start-up steps (no main window yet) runs a loop this early:
        // there is nothing to store.
        ::_exit(signal > 0 ? 128 + signal : 0);
    }
    Ending_ = true;
    OnEnd();
}

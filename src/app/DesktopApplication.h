#pragma once

#include <QObject>

#include <functional>
#include <memory>

class SignalWatcher;

// The desktop program's application object: its names and icon. Window titles are the ones
// the windows set (no application name is added to them), and the program does not end
// when its last window closes: the main window may be in the tray while a download complete
// window is closed. It ends only through Exit or the end of the session.
void SetUpDesktopApplication();

// Signals that end the program from outside: a kill, a log-out, a system shut-down, a
// closed terminal, Ctrl+C.
void HoldEndSignals();    // from the very start: they wait until the watcher exists
void ReleaseEndSignals(); // once TEndFromOutside is made

// SIGTERM, SIGINT and SIGHUP, and the session manager's end of the session, each end the
// program as Exit does but without questions: OnEnd (the main window's EndSession) runs
// once. A second signal while the first is handled ends the process at once. A signal that
// came during the start-up steps is handled once the event loop runs.
class TEndFromOutside : public QObject {
public:
    TEndFromOutside();
    ~TEndFromOutside() override;

    std::function<void()> OnEnd;

private:
    void End(int signal);

    std::unique_ptr<SignalWatcher> Signals_;
    bool Ending_ = false;
};

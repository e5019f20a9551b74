#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and the like into a call on the event loop's thread: the signal
// handler only writes the signal's number into a pipe, which a socket notifier reads.
class SignalWatcher : public QObject {
public:
    SignalWatcher(std::initializer_list<int> signals, std::function<void(int)> handler);
    ~SignalWatcher() override;

private:
    static void Handle(int signal);
    std::function<void(int)> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

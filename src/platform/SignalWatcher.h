#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and the like into a call on the event loop's thread: the signal
// handler only writes the signal's number into a pipe, which a socket notifier reads.
class SignalWatcher : public QObject {
public:
    // What a signal that comes while an earlier one is still being handled does.
    enum class Repeat {
        Queue,    // it is handled in turn, like the first
        EndAtOnce // the process ends there and then (exit code 128 + the signal)
    };

    SignalWatcher(std::initializer_list<int> signals, std::function<void(int)> handler,
                  Repeat repeat = Repeat::Queue);
    ~SignalWatcher() override;

private:
    static void Handle(int signal);
    std::function<void(int)> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

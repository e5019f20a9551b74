#include "platform/SignalWatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};
// Read in the signal handler: lock-free atomics only.
std::atomic<bool> endOnRepeat{false};
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
} // namespace

void SignalWatcher::Handle(int signal) {
    // Once a handler is on its way a repeated signal means "now": whoever sends it has
    // stopped waiting (a second kill, a second Ctrl+C).
    if (received.fetch_add(1) > 0 && endOnRepeat.load()) ::_exit(128 + signal);
    const char number = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &number, 1);
}

SignalWatcher::SignalWatcher(std::initializer_list<int> signals, std::function<void(int)> handler,
                             Repeat repeat)
    : handler_(std::move(handler)) {
    received = 0;
    endOnRepeat = repeat == Repeat::EndAtOnce;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0) return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char number = 0;
        while (::read(pipeFds[0], &number, 1) == 1)
            if (handler_) handler_(int(number));
    });
    struct sigaction action {};
    action.sa_handler = &SignalWatcher::Handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : signals) ::sigaction(s, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    delete notifier_;
    for (int& fd : pipeFds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

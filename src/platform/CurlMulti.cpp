#include "platform/CurlMulti.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <mutex>

namespace {

CurlMulti* sharedInstance = nullptr;
constexpr int kSweepMs = 100;
constexpr int kQuickSweepMs = 2;

void InitLibcurlOnce() {
    static std::once_flag once;
    // Never cleaned up: the library stays loaded to the end of the process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A notifier may be the one whose signal is running right now, so it is switched off at
// once and deleted later.
void Retire(QSocketNotifier*& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier->disconnect();
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

CurlEasy::CurlEasy(CurlClient* client) : owner_(client) {
    InitLibcurlOnce();
    handle_ = curl_easy_init();
    if (handle_) {
        curl_easy_setopt(handle_, CURLOPT_PRIVATE, this);
        curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorBuffer_);
    }
}

CurlEasy::~CurlEasy() {
    if (handle_) curl_easy_cleanup(handle_);
    for (curl_slist* list : lists_) curl_slist_free_all(list);
}

void CurlEasy::KeepList(curl_slist* list) {
    if (list) lists_.push_back(list);
}

CurlMulti& CurlMulti::Shared() {
    if (!sharedInstance) {
        sharedInstance = new CurlMulti(); // owned by the application object when there is one
        sharedInstance->setParent(QCoreApplication::instance());
    }
    return *sharedInstance;
}

CurlMulti::CurlMulti() {
    InitLibcurlOnce();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::SocketCallback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::TimerCallback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Drive(CURL_SOCKET_TIMEOUT, 0); });
    // libcurl 7.88 can leave a reused FTP control connection's transfer with neither a
    // socket to watch nor a time-out (seen right after the EPSV reply, while the data
    // connection is made, and after SIZE), which would stall it for good. While transfers
    // run, a slow sweep lets libcurl look at all of them; while one is in such a phase,
    // a quick one, or each stall would cost a whole slow interval (three of them made a
    // retrieval on a kept connection some 300 ms late).
    sweep_.setInterval(kSweepMs);
    connect(&sweep_, &QTimer::timeout, this, &CurlMulti::Sweep);
}

CurlMulti::~CurlMulti() {
    if (sharedInstance == this) sharedInstance = nullptr;
    toStart_.clear();
    for (auto& easy : toRelease_) Detach(easy.get());
    toRelease_.clear();
    // Requests still held by living clients are left without a multi handle; libcurl
    // dissociates them here and they are cleaned up by their clients later.
    curl_multi_cleanup(multi_);
    for (auto& [socket, watch] : sockets_) {
        Retire(watch.read);
        Retire(watch.write);
    }
}

void CurlMulti::Start(CurlEasy* easy) {
    if (insideLibcurl_ > 0) {
        toStart_.push_back(easy);
        return;
    }
    if (curl_multi_add_handle(multi_, easy->handle_) != CURLM_OK) return;
    easy->attached_ = true;
    if (++attached_ == 1) sweep_.start(kSweepMs);
    if (easy->quickSweep_) CountQuickSweep(+1);
}

void CurlMulti::SetQuickSweep(CurlEasy* easy, bool quick) {
    if (easy->quickSweep_ == quick) return;
    easy->quickSweep_ = quick;
    if (easy->attached_ && sharedInstance) sharedInstance->CountQuickSweep(quick ? +1 : -1);
}

void CurlMulti::CountQuickSweep(int change) {
    quickSweeps_ += change;
    if (attached_ == 0) return;
    const int interval = quickSweeps_ > 0 ? kQuickSweepMs : kSweepMs;
    if (sweep_.interval() != interval) sweep_.start(interval);
}

void CurlMulti::Release(std::unique_ptr<CurlEasy> easy) {
    if (!easy) return;
    easy->Disown();
    CurlMulti* multi = sharedInstance;
    if (!multi) return; // the handle is cleaned up right here
    auto queued = std::find(multi->toStart_.begin(), multi->toStart_.end(), easy.get());
    if (queued != multi->toStart_.end()) multi->toStart_.erase(queued);
    if (multi->insideLibcurl_ > 0) {
        multi->toRelease_.push_back(std::move(easy));
        return;
    }
    multi->Detach(easy.get());
}

void CurlMulti::Detach(CurlEasy* easy) {
    if (!easy->attached_) return;
    curl_multi_remove_handle(multi_, easy->handle_);
    easy->attached_ = false;
    if (--attached_ == 0) sweep_.stop();
    if (easy->quickSweep_) CountQuickSweep(-1);
}

int CurlMulti::SocketCallback(CURL*, curl_socket_t socket, int what, void* userp, void*) {
    static_cast<CurlMulti*>(userp)->WatchSocket(socket, what);
    return 0;
}

int CurlMulti::TimerCallback(CURLM*, long timeoutMs, void* userp) {
    auto* self = static_cast<CurlMulti*>(userp);
    // libcurl must not be called back from here; a 0 ms timer runs it on the next turn.
    if (timeoutMs < 0)
        self->timer_.stop();
    else
        self->timer_.start(static_cast<int>(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlMulti::WatchSocket(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        auto found = sockets_.find(socket);
        if (found == sockets_.end()) return;
        Retire(found->second.read);
        Retire(found->second.write);
        sockets_.erase(found);
        return;
    }
    SocketWatch& watch = sockets_[socket];
    const auto follow = [this, socket](QSocketNotifier*& notifier, bool wanted,
                                       QSocketNotifier::Type type, int eventMask) {
        if (!wanted) {
            Retire(notifier);
        } else if (!notifier) {
            notifier = new QSocketNotifier(static_cast<qintptr>(socket), type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, eventMask] { Drive(socket, eventMask); });
        }
    };
    follow(watch.read, what & CURL_POLL_IN, QSocketNotifier::Read, CURL_CSELECT_IN);
    follow(watch.write, what & CURL_POLL_OUT, QSocketNotifier::Write, CURL_CSELECT_OUT);
}

void CurlMulti::Drive(curl_socket_t socket, int eventMask) {
    // A handler that spins a nested event loop must not run libcurl inside libcurl;
    // the notifier fires again once the outer call has returned.
    if (insideLibcurl_ > 0) return;
    int running = 0;
    ++insideLibcurl_;
    curl_multi_socket_action(multi_, socket, eventMask, &running);
    --insideLibcurl_;
    RunQueuedWork();
    ReportFinished();
}

void CurlMulti::Sweep() {
    if (insideLibcurl_ > 0) return;
    int running = 0;
    ++insideLibcurl_;
    curl_multi_perform(multi_, &running);
    --insideLibcurl_;
    RunQueuedWork();
    ReportFinished();
}

void CurlMulti::RunQueuedWork() {
    // Releases first: a request cancelled inside libcurl must not report its end.
    std::vector<std::unique_ptr<CurlEasy>> released;
    released.swap(toRelease_);
    for (auto& easy : released) Detach(easy.get());
    released.clear();
    std::vector<CurlEasy*> started;
    started.swap(toStart_);
    for (CurlEasy* easy : started) Start(easy);
}

void CurlMulti::ReportFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CurlEasy* easy = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &easy);
        const CURLcode result = message->data.result;
        if (!easy) continue;
        Detach(easy);
        // The client usually releases the handle in here; easy is not touched afterwards.
        if (CurlClient* client = easy->Owner()) client->CurlTransferDone(easy, result);
    }
}

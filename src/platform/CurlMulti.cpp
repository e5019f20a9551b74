#include "platform/CurlMulti.h"

#include "platform/ThreadHandoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

#include <sys/socket.h>
#include <unistd.h>

namespace {

CurlMulti* sharedInstance = nullptr; // created and destroyed on the clients' thread
QThread* transferThread = nullptr;
QObject* eventReceiver = nullptr;
std::atomic<qint64> speedLimit{0};

constexpr int kSweepMs = 100;
constexpr int kQuickSweepMs = 2;
constexpr int kLiftMs = 10;
constexpr double kOnePiece = 64 * 1024; // what a lifted transfer is expected to take

// Every socket libcurl has open, kept connections included: the exit cuts them short.
std::mutex socketsMutex;
std::unordered_set<curl_socket_t> openSockets;

curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
    // never inherited by a program this one starts
    const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket == CURL_SOCKET_BAD) return CURL_SOCKET_BAD;
    std::lock_guard lock(socketsMutex);
    openSockets.insert(socket);
    return socket;
}

int CloseSocket(void*, curl_socket_t socket) {
    {
        std::lock_guard lock(socketsMutex);
        openSockets.erase(socket);
    }
    return ::close(socket);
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

void CurlMulti::InitLibcurl() {
    static std::once_flag once;
    // Never cleaned up: the library stays loaded to the end of the process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlMulti* CurlMulti::Instance() {
    if (sharedInstance) return sharedInstance;
    if (!QCoreApplication::instance() || QCoreApplication::closingDown()) return nullptr;
    InitLibcurl();
    eventReceiver = new QObject();
    CurlEasy::SetEventReceiver(eventReceiver);
    transferThread = new QThread();
    transferThread->setObjectName(QStringLiteral("transfers"));
    sharedInstance = new CurlMulti();
    sharedInstance->moveToThread(transferThread);
    transferThread->start();
    // Called early while the application object goes, before its children.
    qAddPostRoutine(&CurlMulti::Shutdown);
    return sharedInstance;
}

void CurlMulti::Shutdown() {
    if (!sharedInstance) return;
    QMetaObject::invokeMethod(sharedInstance, [handOff = THandOff()] {
        handOff.Take();
        sharedInstance->Cleanup();
        const THandOff back; // what Cleanup did, for the deletes below
    }, Qt::BlockingQueuedConnection);
    transferThread->quit();
    transferThread->wait();
    THandOff().Take();
    delete sharedInstance; // moved back to this thread by Cleanup
    sharedInstance = nullptr;
    delete transferThread;
    transferThread = nullptr;
    CurlEasy::SetEventReceiver(nullptr);
    delete eventReceiver; // with the events still queued for it
    eventReceiver = nullptr;
}

CurlMulti::CurlMulti() {
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::SocketCallback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::TimerCallback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // Children move to the transfer thread with this object.
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { Drive(CURL_SOCKET_TIMEOUT, 0); });
    // libcurl 7.88 can leave a reused FTP control connection's transfer with neither a
    // socket to watch nor a time-out (seen right after the EPSV reply, while the data
    // connection is made, and after SIZE), which would stall it for good. While transfers
    // run, a slow sweep lets libcurl look at all of them; while one is in such a phase,
    // a quick one, or each stall would cost a whole slow interval (three of them made a
    // retrieval on a kept connection some 300 ms late).
    sweep_ = new QTimer(this);
    sweep_->setInterval(kSweepMs);
    connect(sweep_, &QTimer::timeout, this, &CurlMulti::Sweep);
    lift_ = new QTimer(this);
    lift_->setInterval(kLiftMs);
    connect(lift_, &QTimer::timeout, this, &CurlMulti::LiftWaiting);
}

CurlMulti::~CurlMulti() {
    if (multi_) curl_multi_cleanup(multi_);
}

void CurlMulti::Cleanup() {
    timer_->stop();
    sweep_->stop();
    lift_->stop();
    // libcurl closes a kept FTP connection with QUIT and waits for the answer, for minutes
    // when the server stays silent, and the user-interface thread waits for this. With the
    // receiving side of every connection shut, QUIT still goes out but nothing is waited for.
    {
        std::lock_guard lock(socketsMutex);
        for (const curl_socket_t socket : openSockets) ::shutdown(socket, SHUT_RD);
    }
    for (auto& [easy, held] : attached_) curl_multi_remove_handle(multi_, easy->Handle());
    attached_.clear();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    for (auto& [socket, watch] : sockets_) {
        delete watch.read;
        delete watch.write;
    }
    sockets_.clear();
    waiting_.clear();
    granted_.clear();
    moveToThread(QCoreApplication::instance()->thread());
}

void CurlMulti::Start(std::shared_ptr<CurlEasy> easy) {
    CurlMulti* self = Instance();
    if (!self) return;
    QMetaObject::invokeMethod(self, [self, easy = std::move(easy), handOff = THandOff()] {
        handOff.Take();
        self->Attach(easy);
    }, Qt::QueuedConnection);
}

void CurlMulti::Release(std::shared_ptr<CurlEasy> easy) {
    if (!easy) return;
    easy->Disown();
    CurlMulti* self = sharedInstance;
    if (!self) return; // freed here unless an event still holds it
    QMetaObject::invokeMethod(self, [self, easy = std::move(easy), handOff = THandOff()] {
        handOff.Take();
        self->Detach(easy.get());
    }, Qt::QueuedConnection);
}

void CurlMulti::Resume(std::shared_ptr<CurlEasy> easy) {
    CurlMulti* self = sharedInstance;
    if (!self) return;
    QMetaObject::invokeMethod(
        self,
        [self, easy = std::move(easy), handOff = THandOff()] {
            handOff.Take();
            if (!easy->Attached() || !easy->Wanted()) return;
            // libcurl hands the held bytes over right here, to a body that may pause again.
            // When writing them fails, libcurl drops them and only says so here: the
            // transfer would go on and write its next bytes in their place, so it ends now.
            const CURLcode result = curl_easy_pause(easy->Handle(), CURLPAUSE_CONT);
            if (result != CURLE_OK) self->Finish(easy, result);
        },
        Qt::QueuedConnection);
}

void CurlMulti::Attach(const std::shared_ptr<CurlEasy>& easy) {
    if (!easy->Wanted() || !multi_) return; // released before it started
    curl_easy_setopt(easy->Handle(), CURLOPT_PRIVATE, easy.get());
    curl_easy_setopt(easy->Handle(), CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(easy->Handle(), CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
    if (curl_multi_add_handle(multi_, easy->Handle()) != CURLM_OK) {
        easy->Post([](CurlClient* client) {
            client->CurlTransferDone(CURLE_OUT_OF_MEMORY,
                                     QString::fromLatin1(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        });
        return;
    }
    easy->SetAttached(true);
    attached_[easy.get()] = easy;
    if (attached_.size() == 1) sweep_->start(kSweepMs);
    if (easy->QuickSweep()) CountQuickSweep(+1);
}

void CurlMulti::Detach(CurlEasy* easy) {
    const auto found = attached_.find(easy);
    if (found == attached_.end()) return;
    std::shared_ptr<CurlEasy> held = std::move(found->second); // freed at the end, maybe
    attached_.erase(found);
    curl_multi_remove_handle(multi_, easy->Handle());
    easy->SetAttached(false);
    granted_.erase(easy);
    if (attached_.empty()) sweep_->stop();
    if (easy->QuickSweep()) CountQuickSweep(-1);
}

void CurlMulti::SetQuickSweep(CurlEasy& easy, bool quick) {
    if (easy.QuickSweep() == quick) return;
    easy.SetQuickSweepFlag(quick);
    if (easy.Attached() && sharedInstance) sharedInstance->CountQuickSweep(quick ? +1 : -1);
}

void CurlMulti::CountQuickSweep(int change) {
    quickSweeps_ += change;
    if (attached_.empty()) return;
    const int interval = quickSweeps_ > 0 ? kQuickSweepMs : kSweepMs;
    if (sweep_->interval() != interval) sweep_->start(interval);
}

int CurlMulti::SocketCallback(CURL*, curl_socket_t socket, int what, void* userp, void*) {
    static_cast<CurlMulti*>(userp)->WatchSocket(socket, what);
    return 0;
}

int CurlMulti::TimerCallback(CURLM*, long timeoutMs, void* userp) {
    auto* self = static_cast<CurlMulti*>(userp);
    // libcurl must not be called back from here; a 0 ms timer runs it on the next turn.
    if (timeoutMs < 0)
        self->timer_->stop();
    else
        self->timer_->start(static_cast<int>(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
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
    if (!multi_) return;
    int running = 0;
    curl_multi_socket_action(multi_, socket, eventMask, &running);
    ReportFinished();
}

void CurlMulti::Sweep() {
    if (!multi_) return;
    int running = 0;
    curl_multi_perform(multi_, &running);
    ReportFinished();
}

void CurlMulti::ReportFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CurlEasy* easy = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &easy);
        const CURLcode result = message->data.result;
        const auto found = easy ? attached_.find(easy) : attached_.end();
        if (found == attached_.end()) continue;
        Finish(found->second, result);
    }
}

void CurlMulti::Finish(std::shared_ptr<CurlEasy> easy, CURLcode result) {
    Detach(easy.get());
    QString text = easy->WriteError();
    // A body that could not be written never ended well, whatever libcurl made of it.
    if (!text.isEmpty()) {
        result = CURLE_WRITE_ERROR;
    } else if (result != CURLE_OK) {
        const char* reason = easy->ErrorBuffer();
        text = QString::fromUtf8(*reason ? reason : curl_easy_strerror(result));
    }
    easy->Post([result, text](CurlClient* client) { client->CurlTransferDone(result, text); });
}

void CurlMulti::SetSpeedLimit(qint64 bytesPerSecond) {
    speedLimit.store(std::max<qint64>(0, bytesPerSecond));
}

qint64 CurlMulti::SpeedLimit() {
    return speedLimit.load();
}

void CurlMulti::Refill(qint64 limit) {
    // A tenth of a second's worth may gather, and never less than one piece.
    const double cap = std::max(double(limit) / 10, kOnePiece);
    if (!refilled_.isValid()) {
        refilled_.start();
        tokens_ = cap;
        return;
    }
    const qint64 elapsed = refilled_.nsecsElapsed();
    refilled_.restart();
    tokens_ = std::min(cap, tokens_ + double(limit) * double(elapsed) / 1e9);
}

bool CurlMulti::Throttle(CurlEasy& easy, size_t bytes) {
    CurlMulti* self = sharedInstance;
    const qint64 limit = speedLimit.load();
    if (!self || limit <= 0) return false;
    self->Refill(limit);
    if (self->granted_.erase(&easy) > 0) {
        // its turn came with one piece's worth already counted
        self->tokens_ += kOnePiece - double(bytes);
        return false;
    }
    if (self->tokens_ > 0 && self->waiting_.empty()) {
        self->tokens_ -= double(bytes);
        return false;
    }
    self->waiting_.push_back(easy.weak_from_this());
    if (!self->lift_->isActive()) self->lift_->start();
    return true;
}

void CurlMulti::LiftWaiting() {
    const qint64 limit = speedLimit.load();
    if (limit > 0) Refill(limit);
    while (!waiting_.empty() && (limit <= 0 || tokens_ > 0)) {
        std::shared_ptr<CurlEasy> easy = waiting_.front().lock();
        waiting_.pop_front();
        if (!easy || !easy->Attached()) continue;
        if (limit > 0) {
            tokens_ -= kOnePiece;
            granted_.insert(easy.get());
        }
        easy->ThrottleLifted();
    }
    if (waiting_.empty()) lift_->stop();
}

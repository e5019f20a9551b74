/*
 * Carries the body of one libcurl transfer to its client, either as queued events holding the
 * bytes or by writing them into a file. Pieces enter through DeliverBody on the transfer thread;
 * one that must wait sets a reason bit in paused_ and makes libcurl pause, and the transfer
 * resumes once the last bit is cleared. The mutex guards this state and the descriptor between the
 * threads. Events look up their client by request id when they run, so those outliving Disown do
 * nothing.
 */
#include "platform/CurlEasy.h"

#include "platform/ThreadHandoff.h"
#include "platform/CurlMulti.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Ids are not reused, so an event left over from an earlier request cannot find a later one's
// client.
std::atomic<quint64> nextId{1};
std::atomic<QObject*> eventReceiver{nullptr};

// The clients of requests, by request; touched on the clients' thread only.
std::unordered_map<quint64, CurlClient*>& Clients() {
    static std::unordered_map<quint64, CurlClient*> clients;
    return clients;
}

} // namespace

CurlEasy::CurlEasy(Body body)
    : id_(nextId.fetch_add(1)), memory_(body == Body::Memory), mode_(body == Body::File ? Mode::Waiting : Mode::Memory) {
    CurlMulti::InitLibcurl();
    handle_ = curl_easy_init();
    if (handle_) curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorBuffer_);
}

CurlEasy::~CurlEasy() {
    if (handle_) curl_easy_cleanup(handle_);
    for (curl_slist* list : lists_) curl_slist_free_all(list);
    if (fd_ >= 0) ::close(fd_);
}

void CurlEasy::KeepList(curl_slist* list) {
    if (list) lists_.push_back(list);
}

void CurlEasy::SetEventReceiver(QObject* receiver) {
    eventReceiver.store(receiver);
}

void CurlEasy::Register(CurlClient* client) {
    Clients()[id_] = client;
}

void CurlEasy::Disown() {
    Clients().erase(id_);
    // Taking the lock waits for a write in progress: none happens after this.
    std::lock_guard lock(mutex_);
    wanted_.store(false, std::memory_order_release);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void CurlEasy::Post(CurlEvent event) const {
    QObject* receiver = eventReceiver.load();
    if (!receiver || !Wanted()) return;
    QMetaObject::invokeMethod(
        receiver,
        [id = id_, event = std::move(event), handOff = THandOff()] {
            handOff.Take();
            const auto found = Clients().find(id);
            if (found != Clients().end()) event(found->second);
        },
        Qt::QueuedConnection);
}

bool CurlEasy::ArmFile(int fd, qint64 position, qint64 limit, bool endAtLimit) {
    // The duplicate lets the caller close its own descriptor. It is made before any state changes,
    // so a failure leaves an earlier file armed.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = copy;
    position_ = position;
    limit_ = limit;
    endAtLimit_ = endAtLimit;
    mode_ = Mode::File;
    paused_ &= ~unsigned(NotArmed);
    ResumeIfFree();
    return true;
}

void CurlEasy::DiscardBody() {
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::Waiting) return;
    mode_ = Mode::Discard;
    paused_ &= ~unsigned(NotArmed);
    ResumeIfFree();
}

void CurlEasy::SetWriteLimit(qint64 limit, bool endAtLimit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
    endAtLimit_ = endAtLimit;
    // The bit stays when the new limit gives no room: with 1000 bytes written, a limit of 1000
    // keeps the pause and 1500 lifts it.
    if (limit < 0 || Written() < limit) paused_ &= ~unsigned(AtLimit);
    ResumeIfFree();
}

QString CurlEasy::WriteError() const {
    std::lock_guard lock(mutex_);
    return writeError_;
}

void CurlEasy::ThrottleLifted() {
    std::lock_guard lock(mutex_);
    paused_ &= ~unsigned(Throttled);
    ResumeIfFree();
}

void CurlEasy::ResumeIfFree() {
    if (paused_ != 0 || !resumeWanted_) return;
    resumeWanted_ = false;
    // Resume only queues the call, so libcurl does not re-enter DeliverToFile while this lock is
    // held.
    CurlMulti::Resume(shared_from_this());
}

void CurlEasy::NotifyWritten() {
    if (notifyPending_.exchange(true)) return; // the client has not read the last count yet
    QObject* receiver = eventReceiver.load();
    if (!receiver) return;
    QMetaObject::invokeMethod(
        receiver,
        [self = shared_from_this(), handOff = THandOff()] {
            handOff.Take();
            // Cleared before the client reads the count: a write landing in between then queues
            // another event instead of going unreported.
            self->notifyPending_.store(false);
            const auto found = Clients().find(self->id_);
            if (found != Clients().end()) found->second->CurlBodyWritten();
        },
        Qt::QueuedConnection);
}

size_t CurlEasy::DeliverBody(const char* data, size_t size) {
    if (!Wanted()) return 0;
    if (memory_) {
        std::unique_lock lock(mutex_);
        if (CurlMulti::Throttle(*this, size)) {
            paused_ |= Throttled;
            resumeWanted_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        lock.unlock();
        const qint64 position = memoryPosition_ + delivered_;
        delivered_ += qint64(size);
        Post([position, bytes = QByteArray(data, qsizetype(size))](CurlClient* client) {
            client->CurlBodyData(position, bytes);
        });
        return size;
    }
    return DeliverToFile(data, size);
}

size_t CurlEasy::DeliverToFile(const char* data, size_t size) {
    std::lock_guard lock(mutex_);
    // Asked again under the lock: Disown may have closed fd_ since DeliverBody looked.
    if (!Wanted()) return 0;
    if (mode_ == Mode::Discard) return size;
    // A failed write is final: a later piece written now would land where the lost one
    // belonged.
    if (!writeError_.isEmpty()) return 0;
    if (mode_ == Mode::Waiting) {
        paused_ |= NotArmed;
        resumeWanted_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // After a pause libcurl hands the same bytes again; those written before are skipped.
    const size_t already = std::min(redelivered_, size);
    const qint64 written = Written();
    const qint64 room = limit_ < 0 ? std::numeric_limits<qint64>::max() : std::max<qint64>(0, limit_ - written);
    // With limit 1000, 900 written and a piece of 300, take is 100 and the transfer pauses with
    // redelivered_ at 100. Once the limit rises to 2000 the same 300 bytes return: 100 are skipped
    // and 200 go in at position_ + 1000.
    const size_t take = size_t(std::min<qint64>(qint64(size - already), room));
    if (take > 0 && CurlMulti::Throttle(*this, take)) {
        paused_ |= Throttled;
        resumeWanted_ = true;
        redelivered_ = already;
        return CURL_WRITEFUNC_PAUSE;
    }
    size_t done = 0;
    while (done < take) {
        const ssize_t n = ::pwrite(fd_, data + already + done, take - done, position_ + written + qint64(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero sets no errno, so it is reported as a full disk.
            writeError_ = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            written_.store(written + qint64(done), std::memory_order_release);
            if (done > 0) NotifyWritten();
            return 0; // libcurl ends the transfer with CURLE_WRITE_ERROR
        }
        done += size_t(n);
    }
    written_.store(written + qint64(take), std::memory_order_release);
    if (take > 0) NotifyWritten();
    if (limit_ >= 0 && written + qint64(take) >= limit_) {
        // A piece coming back at an unchanged limit must not report it twice.
        if (limitTold_ != limit_) {
            limitTold_ = limit_;
            Post([](CurlClient* client) { client->CurlWriteLimitReached(); });
        }
        // writeError_ stays empty here, which tells this end from a failed write.
        if (endAtLimit_) return 0;
        // A piece ending exactly at the limit is accepted whole; the next one finds no room and
        // pauses here.
        if (already + take < size) {
            paused_ |= AtLimit;
            resumeWanted_ = true;
            redelivered_ = already + take;
            return CURL_WRITEFUNC_PAUSE;
        }
    }
    // A piece may be shorter than the bytes to skip: with 100 to skip and 60 handed over, 40
    // remain for the next.
    redelivered_ -= already;
    return size;
}

/*
 * Measures mirrors on pool threads and applies the results on the main thread. AddMirror queues a
 * mirror, StartNewPings fills the free slots, and each worker posts its round trip back to
 * UpdatePingTime, which stores it and calls OnPingReply; that frees the slot and starts the next
 * ping.
 */
#include "mirrors/Unit_MirrorPing.h"

#include "platform/ErrorReport.h"
#include "platform/IcmpPing.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

namespace {

constexpr int kTimeOutMs = 1000;

// Pings wait on the network, not the processor: many may run at once.
QThreadPool& PingThreads() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        // One pool serves all schedulers, so this cap holds for them together, on top of each
        // one's MaxSimPings.
        p->setMaxThreadCount(64);
        return p;
    }();
    return *pool;
}

} // namespace

TPinger DefaultPinger() {
    return [](const QString& host, int port) { return PingHost(host, port, kTimeOutMs, 255); };
}

TMirrorPing::TMirrorPing(TFileMirror* theMirror, TPingSystem* owner)
    : Mirror(theMirror), owner_(owner) {}

void TMirrorPing::UpdatePingTime(int rtt) {
    try {
        if (!owner_ || !Mirror) return; // detached: the download is gone
        int time = rtt;
        // -1 and 1001 become 9999, while 1000 is kept; a round trip of 0 is stored as 5.
        if (rtt < 0 || rtt > kTimeOutMs) time = TFileMirror::kNoPing;
        if (time == 0) time = 5;
        Mirror->PingTime = time;
        owner_->OnPingReply(this);
    } catch (...) {
        ReportCurrentException("procedure TMirrorPing.UpdatePingTime;");
    }
}

TPingSystem::TPingSystem(int maxSimPings, TPinger pinger)
    : MaxSimPings(maxSimPings), pinger_(std::move(pinger)) {}

TPingSystem::~TPingSystem() {
    // Running pings are not waited for; once detached, their late answers touch neither mirror nor
    // scheduler.
    for (const auto& ping : Pings) ping->Detach();
}

void TPingSystem::AddMirror(TFileMirror* FileMirror) {
    if (!FileMirror) return;
    Mirrors.append(FileMirror);
    StartNewPings();
}

void TPingSystem::AddMirrors(const TMirrorList& NewMirrors) {
    for (const auto& mirror : NewMirrors) AddMirror(mirror.get());
}

void TPingSystem::StartNewPings() {
    try {
        while (Pings.size() < MaxSimPings && Pings.size() < Mirrors.size()) {
            // The mirrors being pinged fill the front of the list, so the number of pings is the
            // index of the first waiting one. With a limit of 2 and A, B, C, A and B run; when A
            // leaves both lists, index 1 is C.
            TFileMirror* mirror = Mirrors[Pings.size()];
            auto ping = std::make_shared<TMirrorPing>(mirror, this);
            Pings.append(ping);
            // Host and port are copied here so that the worker never reads the mirror, which may
            // be gone by then.
            const QString host = mirror->Url.Host;
            const int port = mirror->Url.Port;
            const TPinger pinger = pinger_;
            // The shared pointer keeps the ping alive until its answer has been handled
            // on the main thread, even when the scheduler is gone by then.
            PingThreads().start([ping, host, port, pinger] {
                // Stays -1 when the pinger throws, so the answer is still posted and the slot is
                // freed.
                int rtt = -1;
                try {
                    rtt = pinger(host, port);
                } catch (...) {
                    ReportCurrentException("procedure TMirrorPing.Execute;");
                }
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [ping, rtt] { ping->UpdatePingTime(rtt); },
                    Qt::QueuedConnection);
            });
        }
    } catch (...) {
        ReportCurrentException("procedure TPingSystem.StartNewPings");
    }
}

void TPingSystem::OnPingReply(TMirrorPing* MirrorPing) {
    TFileMirror* mirror = MirrorPing->Mirror;
    Mirrors.removeOne(mirror);
    MirrorPing->Mirror = nullptr;
    MirrorPing->Detach();
    // keep the ping alive until this handler is over
    std::shared_ptr<TMirrorPing> keep;
    for (qsizetype i = 0; i < Pings.size(); ++i) {
        if (Pings[i].get() == MirrorPing) {
            keep = Pings.takeAt(i);
            break;
        }
    }
    // The slot is already free here, so the handler sees the new counts. It must not destroy this
    // scheduler, which is used again on the next line.
    if (OnPingedMirror) OnPingedMirror(mirror);
    StartNewPings();
}

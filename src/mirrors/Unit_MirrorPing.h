#pragma once

#include "mirrors/Unit_FileMirror.h"

#include <QList>

#include <functional>
#include <memory>

class TPingSystem;

// Measures one host: the round trip in milliseconds, or -1 for no answer. Runs on a worker
// thread. Tests inject their own.
using TPinger = std::function<int(const QString& host, int port)>;
TPinger DefaultPinger(); // one ICMP echo, time-out 1000 ms, TTL 255

// One ping of one mirror, run on a worker thread. The thread only measures; the result is
// applied to the mirror on the main thread, and only while the ping is still attached to
// its scheduler.
class TMirrorPing {
public:
    TMirrorPing(TFileMirror* theMirror, TPingSystem* owner);

    TFileMirror* Mirror;
    // Detaches the ping from its scheduler; a late answer is then discarded.
    void Detach() { owner_ = nullptr; }

private:
    friend class TPingSystem;
    void UpdatePingTime(int rtt); // main thread
    TPingSystem* owner_;
};

// Keeps at most MaxSimPings pings of one download running and hands every pinged mirror
// back through OnPingedMirror, on the main thread.
class TPingSystem {
public:
    explicit TPingSystem(int MaxSimPings, TPinger pinger = DefaultPinger());
    ~TPingSystem();
    TPingSystem(const TPingSystem&) = delete;
    TPingSystem& operator=(const TPingSystem&) = delete;

    void AddMirror(TFileMirror* FileMirror);
    void AddMirrors(const TMirrorList& NewMirrors);
    int RunningPings() const { return int(Pings.size()); }
    int WaitingMirrors() const { return int(Mirrors.size()) - RunningPings(); }

    std::function<void(TFileMirror*)> OnPingedMirror;

private:
    friend class TMirrorPing;
    void OnPingReply(TMirrorPing* MirrorPing);
    void StartNewPings();

    QList<TFileMirror*> Mirrors; // waiting or being pinged, in the order added; not owned
    QList<std::shared_ptr<TMirrorPing>> Pings;
    int MaxSimPings;
    TPinger pinger_;
};

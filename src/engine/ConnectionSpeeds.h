#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <unordered_map>

// How fast each connection of a download receives, and from that how fast each mirror (an
// address: one listed twice is one mirror) serves one connection. The downloader feeds it
// the bytes on disk of every receiving connection at each progress tick; a rate counts once
// the connection has been measured for kMeasureMs, so that the first burst of a response
// and a connection just opened do not decide anything.
class TConnectionSpeeds {
public:
    static constexpr qint64 kWindowMs = 2000;  // a rate spans at most the last two seconds
    static constexpr qint64 kMeasureMs = 500; // and at least half a second

    // connection is the slot; transfer, mirror and bytes tell whether it still receives
    // the same thing (another transfer or mirror, or fewer bytes, starts over).
    void Sample(const void* connection, const void* transfer, const QString& mirror, qint64 nowMs,
                qint64 bytes);
    // The connection stopped receiving (done, paused, failed): its last rate stays the
    // mirror's figure until another connection there is measured.
    void Forget(const void* connection);

    // Bytes per second; 0 while not measured.
    qint64 ConnectionSpeed(const void* connection) const;
    // The mean of the mirror's measured connections, else its last measured figure; 0 when
    // none of its connections has ever been measured.
    qint64 MirrorSpeed(const QString& mirror) const;

    // A request went out on the connection; its first byte tells how long the mirror takes
    // from a request to data (connection, login, answer).
    void RequestSent(const void* connection, qint64 nowMs) { sentMs_[connection] = nowMs; }
    void FirstByte(const void* connection, const QString& mirror, qint64 nowMs);
    // Milliseconds from a request to its first byte, the latest seen on the mirror; 0 when
    // not seen yet.
    qint64 SetupTime(const QString& mirror) const;

private:
    struct Meter {
        const void* transfer = nullptr;
        QString mirror;
        std::deque<std::pair<qint64, qint64>> samples; // (ms, bytes), oldest first
        qint64 rate = 0;
    };
    std::unordered_map<const void*, Meter> meters_;
    QHash<QString, qint64> lastRate_;
    std::unordered_map<const void*, qint64> sentMs_;
    QHash<QString, qint64> setupMs_;
};

#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <map>

class TDownloader;
class TPartDownloadSlot;

// Writes to standard error what the slots of one download do, with the time since the
// clock's start: each change of a slot's status or range as it happens, and every 250 ms
// the MiB each slot holds. For finding where a split download loses time.
class SlotTimeline {
public:
    SlotTimeline(TDownloader& downloader, const QElapsedTimer& clock);
    void Stop() { sampler_.stop(); }

private:
    struct Seen {
        int number;
        QString status;
        qint64 endB;
    };
    void Changed(TPartDownloadSlot* slot);
    void Deleted(TPartDownloadSlot* slot);
    void Sample();
    double Now() const { return clock_.nsecsElapsed() / 1e9; }

    TDownloader& downloader_;
    const QElapsedTimer& clock_;
    std::map<const TPartDownloadSlot*, Seen> seen_;
    int nextNumber_ = 0;
    QTimer sampler_;
};

/*
 * Logs a download's slots from two sides: the downloader's callbacks report changes and removals
 * at once, and a timer samples the bytes held. The map from slot address to last printed state
 * gives each slot a stable number and filters out repeats. The timer needs a running event loop.
 */
#include "SlotTimeline.h"

#include "engine/DMDownloader.h"

#include <cstdio>

SlotTimeline::SlotTimeline(TDownloader& downloader, const QElapsedTimer& clock)
    : downloader_(downloader), clock_(clock) {
    // The callbacks capture this and stay set, so this object has to outlive the downloader's last
    // call to them.
    downloader_.OnSlotChange = [this](TDownloader*, TPartDownloadSlot* slot) { Changed(slot); };
    downloader_.OnSlotDelete = [this](TDownloader*, TPartDownloadSlot* slot) { Deleted(slot); };
    QObject::connect(&sampler_, &QTimer::timeout, [this] { Sample(); });
    sampler_.start(250);
}

void SlotTimeline::Changed(TPartDownloadSlot* slot) {
    auto it = seen_.find(slot);
    if (it == seen_.end()) it = seen_.emplace(slot, Seen{nextNumber_++, {}, -1}).first;
    Seen& s = it->second;
    // Only a new status or end is printed; progress in bytes is left to Sample.
    if (s.status == slot->StatusText && s.endB == slot->EndB()) return;
    s.status = slot->StatusText;
    s.endB = slot->EndB();
    std::fprintf(stderr, "%7.3f s  slot %d  %-16s bytes %lld-%lld  holds %lld\n", Now(), s.number,
                 qPrintable(s.status), static_cast<long long>(slot->StartB()),
                 static_cast<long long>(slot->EndB()),
                 static_cast<long long>(slot->TransferCount()));
}

void SlotTimeline::Deleted(TPartDownloadSlot* slot) {
    const auto it = seen_.find(slot);
    std::fprintf(stderr, "%7.3f s  slot %d  taken over by the slot before it\n", Now(),
                 it == seen_.end() ? -1 : it->second.number);
    // Dropping the entry lets a later slot at the same address get a number of its own.
    if (it != seen_.end()) seen_.erase(it);
}

void SlotTimeline::Sample() {
    QString line = QString::asprintf("%7.3f s  MiB held:", Now());
    for (int i = 0; i < downloader_.Slots.Count(); ++i)
        line +=
            QString::asprintf(" %6.2f", downloader_.Slots.GetSlot(i)->TransferCount() / 1048576.0);
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

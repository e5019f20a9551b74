/*
 * Measures the speed of each connection over a sliding window of samples and averages it per
 * mirror. Sample feeds the meters; a mirror's last rate is kept apart from them, so MirrorSpeed
 * still answers once its connections are forgotten. Setup times are separate and need a start time
 * in sentMs_ before FirstByte.
 */
#include "engine/ConnectionSpeeds.h"

#include <algorithm>

void TConnectionSpeeds::Sample(const void* connection, const void* transfer, const QString& mirror,
                               qint64 nowMs, qint64 bytes) {
    Meter& m = meters_[connection];
    // Byte counts compare only within one transfer from one mirror; a count or clock running
    // backwards also starts a new meter, with rate 0.
    if (m.transfer != transfer || m.mirror != mirror ||
        (!m.samples.empty() && (bytes < m.samples.back().second || nowMs < m.samples.back().first)))
        m = Meter{transfer, mirror, {}, 0};
    m.samples.emplace_back(nowMs, bytes);
    // The oldest sample goes only when the second is itself a full window old, so the rest still
    // span the window.
    while (m.samples.size() > 2 && nowMs - m.samples[1].first >= kWindowMs)
        m.samples.pop_front();
    const qint64 span = nowMs - m.samples.front().first;
    if (span < kMeasureMs) return; // the rate measured before stays until a new one is due
    // at least 1: a connection that stalled is measured, as the slowest of all
    m.rate = std::max<qint64>(1, (bytes - m.samples.front().second) * 1000 / span);
    lastRate_[mirror] = m.rate;
}

void TConnectionSpeeds::Forget(const void* connection) {
    const auto it = meters_.find(connection);
    if (it == meters_.end()) return;
    if (it->second.rate > 0) lastRate_[it->second.mirror] = it->second.rate;
    meters_.erase(it);
}

qint64 TConnectionSpeeds::ConnectionSpeed(const void* connection) const {
    const auto it = meters_.find(connection);
    return it == meters_.end() ? 0 : it->second.rate;
}

qint64 TConnectionSpeeds::MirrorSpeed(const QString& mirror) const {
    qint64 sum = 0;
    int n = 0;
    for (const auto& [connection, m] : meters_)
        if (m.mirror == mirror && m.rate > 0) {
            sum += m.rate;
            ++n;
        }
    // Live rates of 100 and 300 give 200; connections not yet measured do not pull the average
    // down.
    if (n > 0) return sum / n;
    return lastRate_.value(mirror, 0);
}

void TConnectionSpeeds::FirstByte(const void* connection, const QString& mirror, qint64 nowMs) {
    const auto it = sentMs_.find(connection);
    if (it == sentMs_.end()) return;
    setupMs_[mirror] = std::max<qint64>(1, nowMs - it->second);
    // Later bytes of the same request then find no start time and leave the setup time alone.
    sentMs_.erase(it);
}

qint64 TConnectionSpeeds::SetupTime(const QString& mirror) const {
    return setupMs_.value(mirror, 0);
}

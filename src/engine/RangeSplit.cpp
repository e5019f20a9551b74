#include "engine/RangeSplit.h"

#include <algorithm>
#include <cmath>

namespace RangeSplit {

std::optional<TChoice> Choose(const TRequest& q) {
    // A part not measured yet is taken to run as fast as the measured ones on average.
    double measured = 0;
    int count = 0;
    for (const TRunningPart& p : q.parts)
        if (p.speed > 0) {
            measured += double(p.speed);
            ++count;
        }
    const double usual = count > 0 ? measured / count : 0;

    // (expected seconds left, or bytes left while nothing is measured; index)
    std::vector<std::pair<double, int>> order;
    for (int i = 0; i < int(q.parts.size()); ++i) {
        const TRunningPart& p = q.parts[size_t(i)];
        const double left = double(p.end - p.next + 1);
        if (left <= 0) continue;
        const double speed = p.speed > 0 ? double(p.speed) : usual;
        order.emplace_back(speed > 0 ? left / speed : left, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    const double newSpeed = double(q.newSpeed);
    for (const auto& [expected, i] : order) {
        const TRunningPart& p = q.parts[size_t(i)];
        const double left = double(p.end - p.next + 1);
        const double speed = double(p.speed);
        double keep = left / 2;
        if (speed > 0 && newSpeed > 0) {
            keep = left * speed / (speed + newSpeed);
            if (q.allSpeed > 0)
                keep = std::min(keep, speed * double(q.bytesLeft) / double(q.allSpeed));
        }
        keep = std::max(keep, double(kKeepMargin) + speed * double(100 + 2 * q.newSetupMs) / 1000);
        const qint64 newStart = p.next + qint64(std::ceil(keep));
        const qint64 far = p.end + 1 - newStart;
        if (far <= 0 || far < q.minRange) continue;
        // The new connection has to end sooner than the part would have on its own.
        if (speed > 0 && newSpeed > 0 && double(far) / newSpeed >= left / speed) continue;
        return TChoice{i, newStart};
    }
    return std::nullopt;
}

} // namespace RangeSplit

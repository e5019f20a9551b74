/*
 * Rounds a progress fraction to whole thousandths, compares it with the last value sent, and
 * broadcasts both launcher properties together on a difference.
 */
#include "desktop/LauncherEntry.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

void TLauncherEntry::ShowProgress(std::optional<double> progress) {
    std::optional<int> shown;
    // NaN and infinities hide the bar like an empty progress; 0.1234 becomes 123 and is sent as
    // 0.123.
    if (progress && std::isfinite(*progress))
        shown = int(std::lround(std::clamp(*progress, 0.0, 1.0) * 1000));
    if (shown == Shown_) return;
    Shown_ = shown;
    QDBusMessage signal = QDBusMessage::createSignal("/com/canonical/unity/launcherentry/zarvo",
                                                     "com.canonical.Unity.LauncherEntry", "Update");
    const QVariantMap properties{{"progress", shown ? *shown / 1000.0 : 0.0},
                                 {"progress-visible", shown.has_value()}};
    signal << QString(AppUri) << properties;
    Bus_.send(signal);
}

#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

// The program's task-bar entry as docks and task managers read it: the Unity launcher API,
// an "Update" signal of com.canonical.Unity.LauncherEntry on the session bus for the
// desktop entry "zarvo.desktop". A signal goes out only when what it shows changes.
class TLauncherEntry {
public:
    static constexpr const char* AppUri = "application://zarvo.desktop";

    explicit TLauncherEntry(const QDBusConnection& bus) : Bus_(bus) {}

    // progress: 0 to 1, shown on the entry; none hides the bar.
    void ShowProgress(std::optional<double> progress);

private:
    QDBusConnection Bus_;
    std::optional<int> Shown_; // the progress shown, in thousandths
};

#include "platform/ShellOpen.h"

#include <QProcess>

namespace {
std::function<void(const QString&)>& Handler() {
    static std::function<void(const QString&)> handler = [](const QString& target) {
        QProcess::startDetached("xdg-open", {target});
    };
    return handler;
}
} // namespace

void OpenWithSystem(const QString& pathOrUrl) {
    if (Handler()) Handler()(pathOrUrl);
}

void SetOpenWithSystemHandler(std::function<void(const QString&)> handler) {
    Handler() = std::move(handler);
}

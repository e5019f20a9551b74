#include "platform/ShellOpen.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

std::function<void(const QString&, TOpenFailure)>& FailureHandler() {
    static std::function<void(const QString&, TOpenFailure)> handler;
    return handler;
}

void Failed(const QString& target, TOpenFailure why) {
    if (FailureHandler()) FailureHandler()(target, why);
}

// xdg-open ends with a non-zero code when it found no program for the target (3, 4) or the
// target is not there (2); it is waited for without blocking, so a program it starts in the
// foreground holds nothing up.
void OpenWithDesktop(const QString& target) {
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process,
                     [process, target](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             Failed(target, code == 2 ? TOpenFailure::Missing
                                                      : TOpenFailure::NoHandler);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, target](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         Failed(target, TOpenFailure::NoHandler);
                         process->deleteLater();
                     });
    process->start("xdg-open", {target});
}

std::function<void(const QString&)>& Handler() {
    static std::function<void(const QString&)> handler = OpenWithDesktop;
    return handler;
}

bool IsLocalPath(const QString& target) {
    return target.startsWith('/') || QUrl(target).isLocalFile();
}

} // namespace

void OpenWithSystem(const QString& pathOrUrl) {
    // A file deleted since it was downloaded is told as such, whatever opens it.
    if (IsLocalPath(pathOrUrl)) {
        const QString path =
            pathOrUrl.startsWith('/') ? pathOrUrl : QUrl(pathOrUrl).toLocalFile();
        if (!QFileInfo::exists(path)) {
            Failed(pathOrUrl, TOpenFailure::Missing);
            return;
        }
    }
    if (Handler()) Handler()(pathOrUrl);
}

void SetOpenWithSystemHandler(std::function<void(const QString&)> handler) {
    Handler() = handler ? std::move(handler) : OpenWithDesktop;
}

void SetOpenFailureHandler(std::function<void(const QString&, TOpenFailure)> handler) {
    FailureHandler() = std::move(handler);
}

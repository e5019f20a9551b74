/*
 * Turns the end of a download into a desktop notification and a click on its buttons into opening
 * the file or its folder. What the server can do must be known before a notification is built, so
 * early ends wait in a queue until that answer arrives. The id in each Notify reply then ties
 * later signals back to a file path.
 */
#include "desktop/DesktopNotifier.h"

#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Translator.h"
#include "platform/ShellOpen.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

namespace {
const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";
const QString kInterface = "org.freedesktop.Notifications";
const QString kOpen = "open";
const QString kOpenFolder = "open-folder";
} // namespace

TDesktopNotifier::TDesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), Bus_(bus) {
    Bus_.connect(kService, kPath, kInterface, "ActionInvoked", this,
                 SLOT(OnActionInvoked(uint, QString)));
    Bus_.connect(kService, kPath, kInterface, "NotificationClosed", this,
                 SLOT(OnClosed(uint, uint)));
}

void TDesktopNotifier::DownloadEnded(const QString& filePath, const QString& error) {
    if (Capabilities_) {
        Send({filePath, error});
        return;
    }
    Waiting_.append({filePath, error});
    AskCapabilities();
}

void TDesktopNotifier::AskCapabilities() {
    // One question at a time: ends that arrive meanwhile just join Waiting_ and go out with the
    // same answer.
    if (Asking_) return;
    Asking_ = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(Bus_.asyncCall(call), this);
    // With this as context, the lambda doesn't run once the notifier is gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        Asking_ = false;
        const QDBusPendingReply<QStringList> reply = *w;
        // without an answer the notifications go out as plain text without actions; the
        // next end asks again
        if (!reply.isError()) Capabilities_ = reply.value();
        const QList<TEnded> waiting = std::exchange(Waiting_, {});
        for (const TEnded& e : waiting)
            Send(e);
    });
}

void TDesktopNotifier::Send(const TEnded& ended) {
    const QStringList caps = Capabilities_.value_or(QStringList{});
    const bool done = ended.Error.isEmpty();
    const QString name = QFileInfo(ended.FilePath).fileName();
    // Where the server parses markup, a raw & or angle bracket in a file name would be read as
    // markup; elsewhere escaping would show up as text.
    const QString body = caps.contains("body-markup") ? name.toHtmlEscaped() : name;
    QStringList actions;
    if (done && caps.contains("actions"))
        actions = {kOpen, Translate("Open"), kOpenFolder, Translate("Open Folder")};
    const QVariantMap hints{{"desktop-entry", QString("zarvo")},
                            {"category", done ? QString("transfer.complete") : QString("transfer.error")}};
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // The explicit types matter, since they form the D-Bus signature of Notify. The uint 0 asks
    // for a new notification instead of replacing one, and the int -1 leaves the timeout to the
    // server.
    call << QString("Zarvo") << uint(0) << QString("zarvo")
         << (done ? Vocabulary().Done : ended.Error) << body << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(Bus_.asyncCall(call), this);
    const QString path = ended.FilePath;
    const bool withActions = !actions.isEmpty();
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, path, withActions](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                // The server assigns the id, so the path can be stored only when the reply comes.
                if (!reply.isError() && withActions) Files_.insert(reply.value(), path);
            });
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& action) {
    const auto it = Files_.constFind(id);
    if (it == Files_.constEnd()) return; // another program's, or one without actions
    if (action == kOpen)
        OpenWithSystem(*it);
    else if (action == kOpenFolder)
        OpenWithSystem(QFileInfo(*it).absolutePath());
}

// The signal arrives for other programs' notifications too; removing an unknown id does nothing.
// Without this, Files_ would keep a path for every notification shown with actions.
void TDesktopNotifier::OnClosed(uint id, uint) {
    Files_.remove(id);
}

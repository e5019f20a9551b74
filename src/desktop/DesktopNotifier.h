#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Desktop notifications over org.freedesktop.Notifications: one when a download ends. The
// file name is the body (as text: markup in it is escaped where the server reads markup),
// "Done" or the error the summary; a done file offers "Open" and "Open Folder" where the
// server shows actions, and a click on one opens the file or its folder. Every call is
// asynchronous; without a notification server nothing happens.
class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // filePath: the downloaded file; error: empty for a done file, else what went wrong.
    void DownloadEnded(const QString& filePath, const QString& error);

private Q_SLOTS:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    struct TEnded {
        QString FilePath, Error;
    };

    void AskCapabilities();
    void Send(const TEnded& ended);

    QDBusConnection Bus_;
    std::optional<QStringList> Capabilities_; // known once the server answered
    bool Asking_ = false;
    QList<TEnded> Waiting_;       // ended while the capabilities were asked for
    QHash<uint, QString> Files_; // shown notifications with actions: their file
};

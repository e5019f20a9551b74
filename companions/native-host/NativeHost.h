#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

// What the browser knows about a download it hands over.
struct TBrowserDownload {
    QString url, finalUrl, referrer, fileName, mime, cookies, userAgent;
    qint64 size = -1;
};

// The native-messaging side of the browser extension: answers one message at a time. Every
// message is a JSON object with "v": 1 and a "type"; requests carry an "id" that the
// answer echoes.
class TNativeHost {
public:
    // Hands a download to the program; true when it was taken.
    std::function<bool(const TBrowserDownload&)> Catch;

    // The answer to one message (its UTF-8 JSON text); never empty.
    QByteArray Answer(const QByteArray& message) const;
    // The answer to a message that was longer than MaxIncoming and was skipped.
    static QByteArray TooLongAnswer();

    // The longest message taken from the browser.
    static constexpr quint32 MaxIncoming = 1024 * 1024;

    // The handled extensions: the Extensions option (the built-in list when empty) as
    // lower-case extensions without dots; a mask with a wildcard ("r0*") is passed as it is.
    static QStringList HandledExtensions();
    static QStringList HandledMimeTypes();

    // Whether the browser that started the host runs one of our extensions: Chromium passes
    // the extension's origin as the first argument, Firefox the manifest path and the ID.
    static bool IsOurExtension(const QStringList& arguments);

private:
    QJsonObject Hello() const;
    QJsonObject Download(const QJsonObject& request) const;
};

// Reads one message from fd: 4-byte length in native byte order, then the text. Returns
// false at the end of the input (or a broken one). A message longer than MaxIncoming is
// skipped and reported through tooLong.
bool ReadNativeMessage(int fd, QByteArray& message, bool& tooLong);
// Writes one message to fd with its length before it.
bool WriteNativeMessage(int fd, const QByteArray& message);

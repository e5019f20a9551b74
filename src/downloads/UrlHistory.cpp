/*
 * Keeps the history only in its file: each addition reads the whole list, changes it and writes it
 * back.
 */
#include "downloads/UrlHistory.h"

#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

QString UrlHistoryFileName() {
    return ProgramFolder() + "LastURLs";
}

QStringList LoadUrlHistory() {
    QByteArray bytes;
    if (!ReadWholeFile(UrlHistoryFileName(), bytes)) return {};
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    for (QString& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    lines.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
    return lines;
}

void AddToUrlHistory(const QString& url) {
    const QString text = url.trimmed();
    if (text.isEmpty()) return;
    QStringList lines = LoadUrlHistory();
    // A repeated address keeps its old place, so using it again does not save it from being
    // dropped next.
    if (!lines.contains(text, Qt::CaseInsensitive)) lines.append(text);
    while (lines.size() > UrlHistoryLength)
        lines.removeFirst();
    // Lines end in CR LF, hence the CR stripped on loading; 0600 limits access to the owner.
    if (!WriteFileAtomically(UrlHistoryFileName(), (lines.join("\r\n") + "\r\n").toUtf8(), 0600))
        ReportError("procedure TForm_AddURL.Button_OKClick", UrlHistoryFileName());
}

#pragma once

#include <QString>
#include <QStringList>

// The addresses typed into the add-URL dialog: the file "LastURLs" in the program folder,
// one address a line, oldest first, at most UrlHistoryLength lines.
constexpr int UrlHistoryLength = 9;

QString UrlHistoryFileName();
QStringList LoadUrlHistory();
// Appends the address unless the history holds it already (without regard to case), drops
// the oldest beyond the limit and saves. An empty address changes nothing.
void AddToUrlHistory(const QString& url);

#pragma once

#include <QString>

// Links the user chose never to be offered again, kept in the settings section
// "IgnoreLinks": "count" and one value per link named 1, 2, ... in the order they came.
// A password in an address is never stored: links are kept and compared without it.

// Appends the link; returns its number.
int IgnoreLink(const QString& url);
// Whether the link (compared without its password and surrounding spaces) was ignored.
bool IsIgnoredLink(const QString& url);

#pragma once

#include <QString>

class QMimeData;

// The link a drag carries: its first address, else the first line of its text.
QString DroppedLinkText(const QMimeData& data);
// Whether a drag carries something DroppedLinkText can read.
bool CarriesLink(const QMimeData& data);

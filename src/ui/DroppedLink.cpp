/*
 * Picks a link out of drag data, preferring the list of addresses and falling back to the first
 * line of text.
 */
#include "ui/DroppedLink.h"

#include <QMimeData>
#include <QUrl>

QString DroppedLinkText(const QMimeData& data) {
    return data.hasUrls() && !data.urls().isEmpty() ? data.urls().first().toString()
                                                    : data.text().section('\n', 0, 0);
}

bool CarriesLink(const QMimeData& data) {
    return data.hasUrls() || data.hasText();
}

/*
 * Returns the clipboard's text, keeping a clipboard without text (nullopt) apart from an empty
 * string.
 */
#include "ui/ClipboardText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

std::optional<QString> ClipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
}

/*
 * Builds a line edit that looks like a label. It has no parent, so the caller must give it one.
 */
#include "ui/InfoEdit.h"

#include <QLineEdit>

QLineEdit* InfoEdit(const QString& text) {
    auto* edit = new QLineEdit(text);
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setCursorPosition(0);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    edit->setPalette(pal);
    return edit;
}

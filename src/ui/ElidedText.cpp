/*
 * Keeps the whole text in Full_ and gives the base QLabel only a shortened copy, which Refresh
 * works out again whenever the text or the size changes.
 */
#include "ui/ElidedText.h"

#include <QResizeEvent>

TElidedText::TElidedText(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), Mode_(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    SetFullText(text);
}

void TElidedText::SetFullText(const QString& text) {
    Full_ = text;
    setToolTip(text);
    updateGeometry();
    Refresh();
}

QSize TElidedText::sizeHint() const {
    const QMargins m = contentsMargins();
    // Measures Full_, not the shortened copy, so a label that was squeezed still asks for its full
    // width. A total of 700 is capped at 560.
    const int width = fontMetrics().horizontalAdvance(Full_) + m.left() + m.right() + 2;
    return {std::min(width, MaxHintWidth), QLabel::sizeHint().height()};
}

QSize TElidedText::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("/…/x")), QLabel::minimumSizeHint().height()};
}

void TElidedText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Refresh();
}

void TElidedText::Refresh() {
    setText(fontMetrics().elidedText(Full_, Mode_, contentsRect().width()));
}

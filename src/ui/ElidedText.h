#pragma once

#include <QLabel>

// A one-line label that shortens its text to its width with "…" (in the middle by
// default, so both ends of a path stay readable) and shows the whole text as its tool tip.
class TElidedText : public QLabel {
public:
    explicit TElidedText(const QString& text = QString(), Qt::TextElideMode mode = Qt::ElideMiddle,
                         QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    QString FullText() const { return Full_; }

    // As wide as the whole text, up to MaxHintWidth; it can shrink to a few characters.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    static constexpr int MaxHintWidth = 560;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Refresh();

    QString Full_;
    Qt::TextElideMode Mode_;
};

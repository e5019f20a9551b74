#include "ui/MessageBoxes.h"

#include <QMessageBox>

namespace {
std::function<bool(const QString&, TMessageKind)>& Handler() {
    static std::function<bool(const QString&, TMessageKind)> handler;
    return handler;
}
} // namespace

void SetMessageBoxHandler(std::function<bool(const QString&, TMessageKind)> handler) {
    Handler() = std::move(handler);
}

bool ShowMessageBox(QWidget* parent, const QString& text, TMessageKind kind) {
    if (Handler()) return Handler()(text, kind);
    QMessageBox box(parent);
    box.setWindowTitle(kMessageTitle);
    box.setText(text);
    box.setWindowModality(Qt::ApplicationModal);
    switch (kind) {
    case TMessageKind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMessageKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMessageKind::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMessageKind::Plain:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMessageKind::Question:
    case TMessageKind::WarningQuestion:
        box.setIcon(kind == TMessageKind::Question ? QMessageBox::Question : QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    }
    const int answer = box.exec();
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

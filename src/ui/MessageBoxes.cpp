/*
 * Shows a message and turns the answer into a bool. ShowMessageBox asks the handler kept in one
 * static place if there is one, and otherwise runs the box MakeMessageBox builds, where the kind
 * picks icon and buttons.
 */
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
    // The temporary owner lives until exec returns, then deletes the box.
    const int answer = MakeMessageBox(parent, text, kind)->exec();
    // Closing a Yes/No box counts as No; a box with only OK gives true either way.
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text,
                                            TMessageKind kind) {
    auto made = std::make_unique<QMessageBox>(parent);
    QMessageBox& box = *made;
    box.setWindowTitle(kMessageTitle);
    // the texts break their lines with CR, as the program's texts always have
    QString shown = text;
    // Pairs go first: replacing single CRs first would turn one "\r\n" into two line breaks.
    shown.replace("\r\n", "\n").replace('\r', '\n');
    box.setText(shown);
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
    case TMessageKind::InformationQuestion:
        box.setIcon(kind == TMessageKind::Question          ? QMessageBox::Question
                    : kind == TMessageKind::WarningQuestion ? QMessageBox::Warning
                                                            : QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter answers Yes in all three question kinds, the warning one included.
        box.setDefaultButton(QMessageBox::Yes);
        break;
    }
    return made;
}

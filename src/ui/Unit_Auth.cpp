#include "ui/Unit_Auth.h"

#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "ui/WindowPosition.h"
#include "ui/OkCancelRow.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kFormName = "Form_Auth";
// Wider server texts are shortened at their end; the window never grows past this.
constexpr int kMaxTextWidth = 420;

QLabel* ServerText(const QString& text) {
    auto* label = new QLabel;
    // A realm is whatever the server sent: shown as it is, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString shown = TForm_Auth::Printable(text);
    label->setText(label->fontMetrics().elidedText(shown, Qt::ElideRight, kMaxTextWidth));
    return label;
}

} // namespace

QString TForm_Auth::Printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            shown += QChar::isPrint(code) ? text.mid(i, 2) : QString(QChar::ReplacementCharacter);
            ++i;
        } else {
            shown += c.isPrint() ? c : QChar(QChar::ReplacementCharacter);
        }
    }
    return shown;
}

TForm_Auth::TForm_Auth(const QString& host, const QString& realm, QWidget* parent)
    : QDialog(parent) {
    setObjectName(kFormName);
    // Its own window with a close button only; it cannot be resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(Translate("Authorization Required"));

    lblRealm = ServerText(realm);
    lblRealm->setObjectName("lblRealm");
    lblHost = ServerText(host);
    lblHost->setObjectName("lblHost");
    Edit_User = new QLineEdit;
    Edit_User->setObjectName("Edit_User");
    Edit_Pass = new QLineEdit;
    Edit_Pass->setObjectName("Edit_Pass");
    Edit_Pass->setEchoMode(QLineEdit::Password);
    // each typed character shows as "*", whatever the style's own mask
    Edit_Pass->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    // typed text must not end up in any input-method history
    Edit_Pass->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText);
    Edit_User->setMinimumWidth(220);

    auto* grid = new QGridLayout;
    auto* realmCaption = new QLabel(Translate("Realm:"));
    auto* hostCaption = new QLabel(Translate("Host:"));
    auto* userCaption = new QLabel(Translate("User:"));
    auto* passCaption = new QLabel(Translate("Pass:"));
    userCaption->setBuddy(Edit_User);
    passCaption->setBuddy(Edit_Pass);
    grid->addWidget(realmCaption, 0, 0);
    grid->addWidget(lblRealm, 0, 1);
    grid->addWidget(hostCaption, 1, 0);
    grid->addWidget(lblHost, 1, 1);
    grid->addWidget(userCaption, 2, 0);
    grid->addWidget(Edit_User, 2, 1);
    grid->addWidget(passCaption, 3, 0);
    grid->addWidget(Edit_Pass, 3, 1);
    grid->setColumnStretch(1, 1);

    QHBoxLayout* buttons = OkCancelRow(Button_OK, Button_Cancel);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch(1);
    top->addLayout(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button_OK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    Edit_User->setFocus();
}

void TForm_Auth::OKClick() {
    const QString user = Edit_User->text();
    const QString password = Edit_Pass->text();
    Finish([&] {
        if (OnOK) OnOK(user, password);
    });
}

void TForm_Auth::CancelClick() {
    Finish([&] {
        if (OnCancel) OnCancel();
    });
}

void TForm_Auth::reject() {
    CancelClick();
}

void TForm_Auth::closeEvent(QCloseEvent* event) {
    // The title-bar button answers nothing: the slots keep waiting for this window.
    event->accept();
    hide();
}

void TForm_Auth::Finish(const std::function<void()>& answer) {
    if (Answered_) return;
    Answered_ = true;
    try {
        answer();
    } catch (...) {
        ReportCurrentException("procedure TForm_Auth.Answer");
    }
    // Nothing typed stays in the window that waits to be freed.
    Edit_Pass->clear();
    SavePosition(this, kFormName);
    hide();
    if (auto onClosed = std::move(OnClosed)) {
        OnClosed = nullptr;
        onClosed();
    }
}

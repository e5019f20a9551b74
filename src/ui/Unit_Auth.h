#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the user name and password a server wants for one realm. It does not block:
// several can be open at once, one per server and realm. OK (Enter) hands the typed values
// to OnOK, Cancel (Esc) calls OnCancel; either way the window then closes and calls
// OnClosed once, even when the handler failed. Closing it from the title bar only hides it:
// the question stays open and the window can be shown again.
class TForm_Auth : public QDialog {
public:
    TForm_Auth(const QString& host, const QString& realm, QWidget* parent = nullptr);

    std::function<void(const QString& user, const QString& password)> OnOK;
    std::function<void()> OnCancel;
    std::function<void()> OnClosed;

    QLabel* lblRealm = nullptr;
    QLabel* lblHost = nullptr;
    QLineEdit* Edit_User = nullptr;
    QLineEdit* Edit_Pass = nullptr; // echoes "*"
    QPushButton* Button_OK = nullptr;
    QPushButton* Button_Cancel = nullptr;

    void OKClick();
    void CancelClick();
    bool Answered() const { return Answered_; }

    // Server text made fit for a label: characters that cannot be printed (control
    // characters, broken surrogates) become U+FFFD.
    static QString Printable(const QString& text);

    void reject() override; // Esc
protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Finish(const std::function<void()>& answer);

    bool Answered_ = false;
};

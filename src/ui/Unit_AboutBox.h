#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The program's name, version and web site, and a word of thanks. The main window makes it
// once and shows it modally each time Help > About is chosen.
class TForm_AboutBox : public QDialog {
public:
    explicit TForm_AboutBox(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Label_WebSite = nullptr; // a click opens WebSiteAddress() with the desktop
    QLabel* Label_Description = nullptr;
    QLabel* Comments = nullptr;
    QPushButton* OKButton = nullptr;

    // The address the web site label shows and opens.
    QString WebSite() const { return WebSite_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString WebSite_;
};

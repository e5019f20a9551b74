#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;

// Asks for an address to download, offering the last ones typed ("LastURLs" in the program
// folder). OK (Enter) keeps the typed address in that history and closes; the caller reads
// ComboBox_URL's text. Esc cancels. Made once and kept by the main window.
class TForm_AddURL : public QDialog {
public:
    explicit TForm_AddURL(QWidget* parent = nullptr);

    QComboBox* ComboBox_URL = nullptr;
    QPushButton* Button_OK = nullptr;
    QPushButton* Button_Cancel = nullptr;

    void Button_OKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    bool Placed_ = false;
};

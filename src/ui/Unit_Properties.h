#pragma once

#include "ui/SaveFileChooser.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class TDownloadSystem;
class TLocalDownloadinfo;

// One download's address, save path, description, category, status and size. The save
// path can be changed until the download is done; the description always. The main window
// shows it modally, refreshes it every 50 ms (UpdateInfo) and applies it after OK. Made
// once and kept; it remembers the record it shows without owning it.
class TForm_Properties : public QDialog {
public:
    explicit TForm_Properties(TDownloadSystem& system, QWidget* parent = nullptr);

    QLineEdit* Edit_URL = nullptr;
    QLineEdit* Edit_SaveTo = nullptr;
    QPushButton* Button_SaveTo = nullptr;
    QLineEdit* Edit_Description = nullptr;
    QLineEdit* Edit_Category = nullptr;
    QLabel* Label_Status = nullptr;
    QLabel* Label_Size = nullptr;
    QPushButton* Button_OK = nullptr;
    QPushButton* Button_Cancel = nullptr;

    void ShowDownloadInfo(TLocalDownloadinfo* record);
    // The shown record's current state; a record that left the list is never touched.
    void UpdateInfo();
    void Button_SaveToClick();
    void Button_OKClick();
    TLocalDownloadinfo* Shown() const { return Record_; }

    // The file chooser (start path, filter, default suffix); tests replace it.
    TChooseFileHook ChooseFile;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void SetSaveToEditable(bool editable);
    void ShowStatusAndSize(const TLocalDownloadinfo& record);

    TDownloadSystem& System_;
    TLocalDownloadinfo* Record_ = nullptr; // not owned
};

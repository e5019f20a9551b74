#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TCategory;

// Creates or edits a category: its name, extensions, folder and two switches. OK (Enter)
// checks the name and the folder, creating a missing folder when the user agrees, and
// adds the extensions to those the browsers hand over; refusals are written into the
// field or shown in a message box, and the dialog stays open. Esc cancels.
class TForm_AddCategory : public QDialog {
public:
    explicit TForm_AddCategory(QWidget* parent = nullptr);

    QLineEdit* Edit_CategoryName = nullptr;
    QLineEdit* Edit_CategoryExtensions = nullptr;
    QLineEdit* Edit_DefaultDirectory = nullptr;
    QToolButton* Button_DefaultDirectory = nullptr;
    QCheckBox* CheckBox_AutoSave = nullptr;
    QCheckBox* CheckBox_ShowCompleteDialog = nullptr;
    QPushButton* Button_OK = nullptr;
    QPushButton* Button_Cancel = nullptr;
    bool IsNew = true;

    void ClearForm();
    // Fills the dialog from category; a category without a name is a new one.
    void UpdateForm(const TCategory& category);
    // Writes the fields into category.
    void UpdateCategory(TCategory& category) const;
    void Button_DefaultDirectoryClick();
    void Button_OKClick();

    // The folder picker, opened at a folder; empty when cancelled. Tests replace it.
    std::function<QString(const QString& startFolder)> ChooseFolder;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool NameAccepted();
    bool FolderAccepted();
    QString FolderText() const; // empty while it holds a refusal
    void TranslateCaptions();

    const TCategory* Editing_ = nullptr; // the category being edited
    QLabel* Label_Name = nullptr;
    QLabel* Label_Extensions = nullptr;
    QLabel* Label_Folder = nullptr;
    bool Placed_ = false;
};

#pragma once

#include "downloads/DownloadUi.h"

#include "ui/SaveFileChooser.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDownloadForms;
class TDownloadSystem;

// The save-as window of a new download, open while the download already asks the server
// for the file's size: the address, the proposed path (the folder of the category the file
// name chooses, else the default folder), the category, a description and the size. Start
// starts the download (or queues it while every place is taken), Schedule keeps it for the
// scheduler, Abort drops it, "Ignore this link in the future" drops it and never adds the
// link again. It does not block: several are open at once, each with its own taskbar
// button. Enter starts, Esc and the title-bar button abort.
class TForm_DownloadFileInfo : public QDialog {
public:
    TForm_DownloadFileInfo(TDownloadSystem& system, TDownloadForms& forms,
                           QWidget* parent = nullptr);

    QLineEdit* Edit_URL = nullptr;
    QLineEdit* Edit_SaveAs = nullptr;
    QPushButton* btnChange = nullptr;
    QComboBox* ComboBoxEx_Category = nullptr;
    QPushButton* Button_NewCategory = nullptr;
    QLineEdit* Edit_Description = nullptr;
    QLabel* Label_Size = nullptr;
    QPushButton* SpeedButton_Ignore = nullptr;
    QPushButton* SpeedButton_Abort = nullptr;
    QPushButton* SpeedButton_Schedule = nullptr;
    QPushButton* SpeedButton_Start = nullptr;
    bool Handled = false;

    // Checks the path in Edit_SaveAs, asking and telling as it goes; true when it can be
    // used (a confirmed existing file is deleted by then).
    bool SubmitedInfoCorrect();
    void PopulateCategoryComboBox();
    void SpeedButton_StartClick();
    void SpeedButton_ScheduleClick();
    void SpeedButton_AbortClick();
    void SpeedButton_IgnoreClick();
    void btnChangeClick();
    void Button_NewCategoryClick();
    void ComboBoxEx_CategoryChange();

    void ShowSize(const QString& text);
    void ShowError(const QString& text, TColor color);

    // The program's first command-line argument: ignoring that link ends the program,
    // which was started for it alone.
    QString FirstArgument;
    std::function<void()> OnEndProgram;
    // A category was added from this window: the main window shows it.
    std::function<void()> OnCategoriesChanged;
    // The file chooser (start path, filter, default suffix) and the category dialog;
    // tests replace them.
    TChooseFileHook ChooseFile;
    std::function<int(QDialog& dialog)> ExecDialog;

protected:
    void reject() override { SpeedButton_AbortClick(); } // Esc
    void closeEvent(QCloseEvent* event) override;

private:
    void TranslateCaptions();
    QString FileNamePart() const;
    void SetFolder(const QString& folder);
    void Finish();

    TDownloadSystem& System_;
    TDownloadForms& Forms_;
};

// The holder's handle on the window; destroying it destroys the window.
class TDownloadFileInfoWindow : public TSaveAsWindow {
public:
    explicit TDownloadFileInfoWindow(TForm_DownloadFileInfo* form) : Form_(form) {}
    ~TDownloadFileInfoWindow() override { delete Form_; }
    bool IsVisible() const override { return Form_ && Form_->isVisible(); }
    void ShowSize(const QString& text) override {
        if (Form_) Form_->ShowSize(text);
    }
    void ShowError(const QString& text, TColor color) override {
        if (Form_) Form_->ShowError(text, color);
    }
    TForm_DownloadFileInfo* Form() const { return Form_; }

private:
    QPointer<TForm_DownloadFileInfo> Form_;
};

#pragma once

#include "foundation/Unit_Constants.h"

#include <QPlainTextEdit>

#include <functional>

// A finished file shown as text: one read-only text area in a fixed-pitch font filling a
// window of its own, captioned with the file's name. Esc closes it; its place is kept.
class TForm_Viewer : public QPlainTextEdit {
public:
    explicit TForm_Viewer(QWidget* parent = nullptr);

    // Loads the file (at most MaxBytes of it: a large binary file would only hang the
    // program), sets the caption and the background.
    void Load(const QString& path, TColor background);
    // Called once when the window has closed.
    std::function<void()> OnClosed;

    static constexpr qint64 MaxBytes = 8 * 1024 * 1024;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// Opens a new viewer on the file, shown at once and not modal.
TForm_Viewer* ViewFile(const QString& path, TColor background);

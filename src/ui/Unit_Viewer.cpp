/*
 * Shows the start of a file as read-only text in a window of its own. ViewFile() creates the
 * viewer, loads it, brings it onto the screen and shows it. Closing, by Esc or otherwise, saves
 * the position under a name shared by all viewers and then runs OnClosed if one is set.
 */
#include "ui/Unit_Viewer.h"

#include "ui/Colors.h"
#include "ui/WindowPosition.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>

namespace {
const QString kFormName = "Form_Viewer";
} // namespace

TForm_Viewer::TForm_Viewer(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(kFormName);
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose, false); // freed by the main window's clean-up
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    setFont(font);
    resize(600, 400);
    // Comes after resize(), because the current geometry fills in whatever was not saved.
    LoadPosition(this, kFormName);
}

void TForm_Viewer::Load(const QString& path, TColor background) {
    setWindowTitle(QFileInfo(path).fileName());
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ToQColor(background));
    setPalette(pal);
    QFile file(path);
    // Caption and colour are already set, so a file that cannot be opened leaves an empty titled
    // window.
    if (!file.open(QIODevice::ReadOnly)) return;
    setPlainText(QString::fromUtf8(file.read(MaxBytes)));
}

void TForm_Viewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TForm_Viewer::closeEvent(QCloseEvent* event) {
    SavePosition(this, kFormName);
    QPlainTextEdit::closeEvent(event);
    if (OnClosed) {
        // Moved out before the call, so a second close finds nothing to run.
        auto closed = std::move(OnClosed);
        OnClosed = nullptr;
        closed();
    }
}

TForm_Viewer* ViewFile(const QString& path, TColor background) {
    auto* viewer = new TForm_Viewer;
    viewer->Load(path, background);
    MakeSureFormIsOnScreen(viewer);
    viewer->show();
    return viewer;
}

#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// The program's message boxes: titled "Zarvo Free", the text already translated.
enum class TMessageKind {
    Warning,         // warning icon, OK
    Error,           // error icon, OK
    Question,        // question icon, Yes/No
    WarningQuestion, // warning icon, Yes/No
    InformationQuestion, // information icon, Yes/No
    Plain,           // the simple message window: no icon, OK
    Information      // information icon, OK
};

// Shows the box modally; true for Yes (and for OK).
bool ShowMessageBox(QWidget* parent, const QString& text, TMessageKind kind);
// The box ShowMessageBox shows, not shown yet.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text,
                                            TMessageKind kind);

// Replaces the boxes (tests answer them): the handler gets the text and the kind and
// gives the answer. An empty handler brings the real boxes back.
void SetMessageBoxHandler(std::function<bool(const QString&, TMessageKind)> handler);

inline const QString kMessageTitle = "Zarvo Free";

#pragma once

#include <QString>

class QLineEdit;

// A read-only edit without a frame on the window's own colour: text a user can select and
// copy, shown from its start.
QLineEdit* InfoEdit(const QString& text = QString());

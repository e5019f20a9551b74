#pragma once

#include <QString>

#include <optional>

// The text on the desktop's clipboard (Qt's clipboard: X11 and Wayland alike); nothing
// when it holds no text.
std::optional<QString> ClipboardText();

#pragma once

#include <QString>

// The name a browser would have saved a download under (from Content-Disposition, or the
// final address after a relocation), made fit to name a file in a folder of our choosing:
// only its last path component (either slash), without control characters, at most
// MaxFileNameBytes bytes of UTF-8 with its extension kept. Empty when nothing usable is
// left ("", ".", "..", or only dots and spaces): the name then comes from the address.
QString UsableBrowserFileName(const QString& suggested);

// The longest name most Linux file systems take, in bytes.
constexpr qsizetype MaxFileNameBytes = 255;

#pragma once

#include <QString>

// Whether typed text (with its "scheme://" already in front) reads as an address at all:
// no spaces or control characters, a host made of letters, digits, "-", "_" and "." (or an
// IPv6 address in brackets) and a port that is a number. "hello world" is not one; "host"
// and "www.host/a.zip" are. Whether the program can fetch the scheme is IsFetchableUrl's
// question.
bool IsAddressText(const QString& text);

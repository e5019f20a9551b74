#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable failure messages and traces: gtest otherwise prints Qt strings as raw bytes,
// and cannot stream them into SCOPED_TRACE at all.
inline std::ostream& operator<<(std::ostream& out, const QString& text) {
    return out << text.toStdString();
}
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}

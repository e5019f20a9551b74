#pragma once

#include <QString>
#include <exception>

// Failures never cross an operation's boundary: each operation catches what fails in its
// own body and hands its fixed signature text to ReportError. Nothing is shown or kept;
// with ZARVO_DEBUG set the signature and the failure go to standard error.
void ReportError(const QString& signature, const QString& failure = QString());

// Convenience for catch blocks: the failure text is taken from the exception in flight.
void ReportCurrentException(const QString& signature);

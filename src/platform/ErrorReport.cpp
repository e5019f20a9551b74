/*
 * Prints one line per failure to standard error, and only while the environment variable
 * ZARVO_DEBUG holds a non-empty value.
 */
#include "platform/ErrorReport.h"

#include <cstdio>

void ReportError(const QString& signature, const QString& failure) {
    if (qEnvironmentVariableIsEmpty("ZARVO_DEBUG")) return;
    std::fprintf(stderr, "zarvo: error in %s: %s\n", signature.toUtf8().constData(),
                 failure.isEmpty() ? "(no details)" : failure.toUtf8().constData());
}

void ReportCurrentException(const QString& signature) {
    try {
        // Rethrows to learn the type; with no exception being handled this ends the program
        // through std::terminate.
        throw;
    } catch (const std::exception& e) {
        ReportError(signature, QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(signature, QStringLiteral("unknown failure"));
    }
}

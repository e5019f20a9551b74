#pragma once

#include <QString>

// How a request of the HTTP or FTP client ended.
enum class TRequestError {
    None,      // the server's reply was received to its end
    Cancelled, // the program cancelled it (Abort); not a failure
    Failed,    // connection, protocol, TLS or time-out failure; see curlCode and text
};

struct TRequestOutcome {
    TRequestError error = TRequestError::None;
    int curlCode = 0; // libcurl's result code of a failure, 0 otherwise
    QString text;     // why it failed, in libcurl's words; empty otherwise
    bool fileWriteFailed = false; // the body could not be written into its file (text says why)

    bool Ok() const { return error == TRequestError::None; }
    bool Cancelled() const { return error == TRequestError::Cancelled; }
};

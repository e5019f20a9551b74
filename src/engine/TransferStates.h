#pragma once

#include <QString>

#include <cstdint>

// State of a part transfer, and status code of a download.
enum TPartDownloaderState : std::uint8_t {
    pdContacting = 0,
    pdConnected = 1,
    pdAuthRequired = 2,
    pdGotFileSize = 4,
    pdGotResumeInfo = 5,
    pdDownloading = 6,
    pdPartDone = 7,
    pdDone = 8,
    pdRangeEnd = 9,
    pdError = 10,
    pdAborted = 11,
    pdPaused = 12,
    pdScheduled = 13,
    pdQueued = 14,
    pdIdle = 15,
};

// Kind of a transfer's last error; also the mark of the mirror that caused it.
enum TFileMirrorError : std::uint8_t {
    fmeNone = 0,
    fmeLostConnection = 1,
    fmeCouldNotConnect = 2,
    fmeLoginFailed = 3,
    fmeFileNotFound = 4,
    fmeResumeNotSupported = 5,
    fmeFileSizeMismatch = 6,
};

// What a server said about byte ranges.
enum TResumeSupport : std::uint8_t { rsYes = 0, rsNo = 1, rsUnknown = 2 };

// The translated vocabulary text of an error kind ("" for fmeNone). A time-out is a
// fmeLostConnection whose text is "Timeout"; callers pass that text themselves.
QString ErrorText(TFileMirrorError error);
// "Yes", "No" or "Unknown", translated.
QString ResumeText(TResumeSupport support);

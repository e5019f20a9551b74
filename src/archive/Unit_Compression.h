#pragma once

#include "archive/ZipArchive.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// What an extraction did with each entry.
struct TExtractedEntry {
    QString name;
    TEntryOutcome outcome;
};

struct TExtractionReport {
    bool opened = false;   // the file is a readable ZIP archive and the target could be made
    bool complete = false; // every entry of the directory was reached
    std::vector<TExtractedEntry> entries;

    // The outcome of the entry stored under name; Damaged when there is none.
    TEntryOutcome OutcomeOf(const QString& name) const;
};

// Tests replace the free-space figure of the target; by default it comes from the file
// system.
struct TExtractOptions {
    std::function<uint64_t()> freeBytes;
};

// FindInstaller: the stored name of the first entry named "setup.exe" or "install.exe" (in
// any case) at the archive's top level; empty when there is none; "notazipfile" when the
// file is not a readable ZIP archive.
extern const QString kNotAZipFile;
QString FindInstaller(const QString& archivePath);

// Extracts every entry of FileName into TargetDir (created when missing), keeping the
// entries' folders and replacing existing files. Stored, shrunk, imploded and deflated
// entries are extracted; encrypted ones, other methods, entries whose CRC-32 does not match,
// names that would leave TargetDir, entries claiming more than their data or the free space
// allow, and entries whose file cannot be made are skipped, and extraction goes on. A
// directory that cannot be read further ends it.
TExtractionReport ExtractAllFromZipFile(const QString& FileName, const QString& TargetDir,
                                        const TExtractOptions& options = {});

// Extracts the archive into a fresh private temporary folder (mode 0700) and starts the
// installer from there. Returns false, running nothing, when the installer was not
// extracted whole. report, when given, receives what the extraction did.
bool ExtractAllAndRun(const QString& archivePath, const QString& installer,
                      TExtractionReport* report = nullptr);

// Opens or starts a file: an executable ".exe" is started directly as the program (no shell,
// no arguments), everything else, folders included, goes to the desktop's handler.
bool RunFile(const QString& path);

// Every "/" replaced by "\".
QString ConvertSlashToBackSlash(const QString& text);

// Makes a new folder only the user can enter (0700) in the system's temporary folder.
// Empty when it cannot be made.
QString MakePrivateTempFolder();

#pragma once

#include "archive/Unit_Compression.h"

#include <QString>

// What the download complete window does with the finished file, apart from drawing
// itself: which archive buttons it shows and what its buttons do. The window supplies the
// few things that need a screen through TArchiveUi.

// The buttons of the lower row: shown only for a file named .zip that really is one, and
// "UnZip and Install" only when it holds an installer at its top level.
struct TCompleteButtons {
    bool unZip = false;
    bool unZipAndInstall = false;
    bool secondRow = false; // the panel keeps its second row of buttons
};
TCompleteButtons CompleteButtonsFor(const QString& path);

class TArchiveUi {
public:
    virtual ~TArchiveUi() = default;
    // The hourglass cursor while an archive is extracted.
    virtual void SetBusy(bool busy) = 0;
    // The platform's plain message window, with an already translated text.
    virtual void ShowPlainMessage(const QString& text) = 0;
    // The folder picker, opened at startFolder; empty when the user cancelled.
    virtual QString ChooseFolder(const QString& startFolder) = 0;
};

// The buttons. Each returns true when the window closes afterwards.
bool OpenRunClick(const QString& path);
bool OpenFolderClick(const QString& path);
bool UnZipClick(const QString& path, TArchiveUi& ui);
bool UnZipAndInstallClick(const QString& path, TArchiveUi& ui);

// The translated text telling which entries were not extracted and why (encrypted, an
// unknown method, damaged data, a name leading out of the folder, more data than the
// archive or the disk can hold, a link in the way, a failed write) and whether the
// archive's directory broke off; empty when everything was extracted.
QString ExtractionProblemsText(const TExtractionReport& report);

// What the main window's Extract tells after extracting archivePath into folder: where the
// files went and what was left out, or that nothing could be extracted.
QString ExtractResultText(const TExtractionReport& report, const QString& archivePath,
                          const QString& folder);
// Extracts archivePath into folder with the hourglass shown; the text to tell, as above.
QString ExtractAndDescribe(const QString& archivePath, const QString& folder, TArchiveUi& ui);

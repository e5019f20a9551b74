/*
 * Decides which archive buttons a finished download gets, carries out the clicks and words the
 * outcome of an extraction. The click handlers leave the real work to the archive functions, hold
 * a TBusy while an extraction runs, and turn the report that comes back into text with
 * ExtractionProblemsText. Messages about an extraction follow only after the TBusy block has
 * closed, so the hourglass is gone by then.
 */
#include "archive/CompleteActions.h"

#include "foundation/Unit_Translator.h"

#include <QFileInfo>

namespace {

// Shows the hourglass for its lifetime.
class TBusy {
public:
    explicit TBusy(TArchiveUi& ui) : ui_(ui) { ui_.SetBusy(true); }
    // Runs on each way out of the block, an exception included, so the hourglass cannot stay
    // behind.
    ~TBusy() { ui_.SetBusy(false); }

private:
    TArchiveUi& ui_;
};

// The last part of the path is cut off: "/home/u/a.zip" gives "/home/u/".
QString FolderOf(const QString& path) {
    return QFileInfo(path).absolutePath() + "/";
}

void TellProblems(const TExtractionReport& report, TArchiveUi& ui) {
    const QString text = ExtractionProblemsText(report);
    if (!text.isEmpty()) ui.ShowPlainMessage(text);
}

} // namespace

TCompleteButtons CompleteButtonsFor(const QString& path) {
    TCompleteButtons buttons;
    // The name is tested first, so a file without the .zip ending (in any case) is not opened.
    if (!path.toLower().endsWith(u".zip")) return buttons;
    const QString installer = FindInstaller(path);
    // A marker, not a name: it must be ruled out before the isEmpty test below, which would take
    // it for an installer.
    if (installer == kNotAZipFile) return buttons;
    buttons.unZip = true;
    buttons.unZipAndInstall = !installer.isEmpty();
    buttons.secondRow = true;
    return buttons;
}

bool OpenRunClick(const QString& path) {
    RunFile(path);
    return true;
}

bool OpenFolderClick(const QString& path) {
    RunFile(FolderOf(path));
    return true;
}

bool UnZipClick(const QString& path, TArchiveUi& ui) {
    const QString folder = ui.ChooseFolder(FolderOf(path));
    // A cancelled picker extracts nothing and keeps the window open.
    if (folder.isEmpty()) return false;
    TExtractionReport report;
    {
        TBusy busy(ui);
        report = ExtractAllFromZipFile(path, folder);
    }
    TellProblems(report, ui);
    RunFile(folder);
    return true;
}

bool UnZipAndInstallClick(const QString& path, TArchiveUi& ui) {
    // Searched again at the click, so nothing depends on what CompleteButtonsFor found earlier.
    const QString installer = FindInstaller(path);
    if (installer.isEmpty() || installer == kNotAZipFile) {
        ui.ShowPlainMessage(Translate("Setup.exe or Install.exe not found"));
        return false;
    }
    TExtractionReport report;
    bool started;
    {
        TBusy busy(ui);
        started = ExtractAllAndRun(path, installer, &report);
    }
    // Comes before the test of started, so skipped entries are told whether or not the installer
    // runs.
    TellProblems(report, ui);
    if (!started) {
        // The installer itself did not come out whole: nothing was started.
        ui.ShowPlainMessage(Translate("Setup.exe or Install.exe not found"));
        return false;
    }
    return true;
}

QString ExtractionProblemsText(const TExtractionReport& report) {
    QStringList lines;
    for (const TExtractedEntry& entry : report.entries) {
        QString reason;
        switch (entry.outcome) {
        case TEntryOutcome::Encrypted:
            reason = Translate("it is encrypted");
            break;
        case TEntryOutcome::UnsupportedMethod:
            reason = Translate("its compression method is not supported");
            break;
        case TEntryOutcome::BadCrc:
        case TEntryOutcome::Damaged:
            reason = Translate("its data is damaged");
            break;
        case TEntryOutcome::WriteFailed:
            reason = Translate("its file could not be written");
            break;
        case TEntryOutcome::UnsafeName:
            reason = Translate("its name leads outside the folder");
            break;
        case TEntryOutcome::TooLarge:
            reason = Translate("it claims more data than the archive or the disk can hold");
            break;
        case TEntryOutcome::CannotCreate:
            reason = Translate("its file or folder cannot be created there");
            break;
        // An outcome without a reason above, such as Extracted, adds no line: continue moves on to
        // the next entry.
        default:
            continue;
        }
        lines.append(entry.name + " (" + reason + ")");
    }
    QString text;
    if (!lines.isEmpty())
        text = Translate("These files of the archive were not extracted:") + "\n" + lines.join('\n');
    // A report that was not opened also has complete false, but says nothing about damage, hence
    // both tests.
    if (report.opened && !report.complete) {
        if (!text.isEmpty()) text += "\n";
        text += Translate("The archive is damaged: the files listed after the damage were not reached.");
    }
    return text;
}

QString ExtractAndDescribe(const QString& archivePath, const QString& folder, TArchiveUi& ui) {
    TExtractionReport report;
    {
        TBusy busy(ui);
        report = ExtractAllFromZipFile(archivePath, folder);
    }
    return ExtractResultText(report, archivePath, folder);
}

QString ExtractResultText(const TExtractionReport& report, const QString& archivePath,
                          const QString& folder) {
    // Must come first: such a report has no entries and so no problem text, and would read as a
    // success below.
    if (!report.opened)
        return Translate("Nothing was extracted from") + " " + archivePath + "\n" +
               Translate("It is not a readable ZIP archive, or the folder cannot be made:") + " " +
               folder;
    const QString problems = ExtractionProblemsText(report);
    const QString extracted = Translate("File(s) extracted to:") + " " + folder;
    return problems.isEmpty() ? extracted : extracted + "\n\n" + problems;
}

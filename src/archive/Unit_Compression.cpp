/*
 * Extracts ZIP archives into a folder, finds an installer in them and starts files.
 * ExtractAllFromZipFile passes the entries one by one to ExtractEntry, which settles the name, the
 * verdict of CheckEntry and the free space before it creates a file, and gathers the outcomes in a
 * report. ExtractAllAndRun builds on that report and starts the installer only if its own entry
 * was extracted. Exceptions are reported where they are caught, and the caller gets a plain
 * failure value or the report as far as it got.
 */
#include "archive/Unit_Compression.h"

#include "archive/EntryPath.h"
#include "archive/TargetFolder.h"
#include "platform/ErrorReport.h"
#include "platform/ShellOpen.h"
#include "platform/StartProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

// Cannot be confused with a found installer, because FindInstaller returns only names that spell
// setup.exe or install.exe.
const QString kNotAZipFile = QStringLiteral("notazipfile");

namespace {

TEntryOutcome ExtractEntry(TZipArchive& archive, size_t index, const TTargetFolder& target,
                           const TExtractOptions& options) {
    const TZipEntry& entry = archive.Entries()[index];
    QStringList parts = SafeEntryPath(entry.name);
    if (parts.isEmpty()) return TEntryOutcome::UnsafeName;
    if (entry.IsDirectory())
        return target.OpenFolders(parts).IsOpen() ? TEntryOutcome::Extracted
                                                  : TEntryOutcome::CannotCreate;
    const TEntryOutcome check = CheckEntry(entry);
    // Extracted stands for "no objection" here; nothing has been written yet.
    if (check != TEntryOutcome::Extracted) return check;
    // The data can never make more than the stored size, so a size that fits now fits
    // when written (unless something else fills the disk meanwhile: then the write fails).
    const uint64_t free = options.freeBytes ? options.freeBytes() : target.FreeBytes();
    if (entry.size > free) return TEntryOutcome::TooLarge;

    // Leaves only the folders in parts: "a/b/c.txt" becomes "a", "b" and the file name "c.txt".
    const QString fileName = parts.takeLast();
    // Declared before file and so destroyed after it: the destructor of file needs this descriptor
    // to remove the temporary name.
    const TFileDescriptor folder = target.OpenFolders(parts);
    if (!folder.IsOpen()) return TEntryOutcome::CannotCreate;
    TEntryFile file(folder.Get(), fileName);
    if (!file.IsOpen()) return TEntryOutcome::CannotCreate;
    const TEntryOutcome outcome = archive.Read(
        index, [&](const uint8_t* data, size_t size) { return file.Write(data, size); });
    // With any other outcome Commit is not called, and the destructor of file removes what was
    // written.
    if (outcome == TEntryOutcome::Extracted && !file.Commit()) return TEntryOutcome::CannotCreate;
    return outcome;
}

} // namespace

TEntryOutcome TExtractionReport::OutcomeOf(const QString& name) const {
    for (const TExtractedEntry& entry : entries)
        if (entry.name == name) return entry.outcome;
    return TEntryOutcome::Damaged;
}

QString FindInstaller(const QString& archivePath) {
    try {
        const auto archive = TZipArchive::Open(archivePath);
        if (!archive) return kNotAZipFile;
        for (const TZipEntry& entry : archive->Entries()) {
            const QString lower = entry.name.toLower();
            // The whole name is compared, so "bin/setup.exe" does not count. The stored spelling
            // is returned because OutcomeOf later looks it up exactly.
            if (lower == u"setup.exe" || lower == u"install.exe") return entry.name;
        }
    } catch (...) {
        ReportCurrentException("function FindInstaller(FileName : String) : String");
    }
    return QString();
}

TExtractionReport ExtractAllFromZipFile(const QString& FileName, const QString& TargetDir,
                                        const TExtractOptions& options) {
    TExtractionReport report;
    try {
        const auto archive = TZipArchive::Open(FileName);
        if (!archive) return report;
        const TTargetFolder target(TargetDir);
        if (!target.IsOpen()) return report;
        // Set only when both the archive and the target are open. If an exception follows, the
        // entries gathered so far stay in the report and complete remains false.
        report.opened = true;
        for (size_t i = 0; i < archive->Entries().size(); ++i)
            report.entries.push_back(
                {archive->Entries()[i].name, ExtractEntry(*archive, i, target, options)});
        report.complete = archive->DirectoryComplete();
    } catch (...) {
        ReportCurrentException("procedure ExtractAllFromZipFile(FileName, TargetDir : String)");
    }
    return report;
}

QString MakePrivateTempFolder() {
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + "/zarvo-XXXXXX");
    // mkdtemp writes the chosen name over the X characters, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) return QString();
    return QFile::decodeName(pattern);
}

bool ExtractAllAndRun(const QString& archivePath, const QString& installer,
                      TExtractionReport* report) {
    try {
        // The same conversion ExtractEntry uses, so the path started below is the one the entry
        // was written to.
        const QStringList installerPath = SafeEntryPath(installer);
        if (installerPath.isEmpty()) return false;
        const QString folder = MakePrivateTempFolder();
        if (folder.isEmpty()) return false;
        const TExtractionReport done = ExtractAllFromZipFile(archivePath, folder);
        // Copied before the installer is checked, so the caller can tell the problems even when
        // nothing is started.
        if (report) *report = done;
        if (done.OutcomeOf(installer) != TEntryOutcome::Extracted) return false;
        return RunFile(folder + "/" + installerPath.join(u'/'));
    } catch (...) {
        ReportCurrentException("procedure ExtractAllAndRun(FileName, Installer : String)");
    }
    return false;
}

bool RunFile(const QString& path) {
    try {
        const QFileInfo info(path);
        // A folder named "x.exe", or an .exe file without execute permission, fails these tests
        // and goes to OpenWithSystem.
        if (info.suffix().toLower() == u"exe" && info.isFile() && info.isExecutable())
            return StartProgram(info.absoluteFilePath(), {}, info.absolutePath());
        OpenWithSystem(path);
        return true;
    } catch (...) {
        ReportCurrentException("procedure RunFile(FileName : String)");
    }
    return false;
}

QString ConvertSlashToBackSlash(const QString& text) {
    QString result = text;
    return result.replace(u'/', u'\\');
}

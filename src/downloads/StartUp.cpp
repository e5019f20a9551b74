#include "downloads/StartUp.h"

#include "downloads/Unit_LocalDownloadInfo.h"
#include "platform/ErrorReport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

void CleanUpTempDirectory() {
    try {
        // Only names of the program's own making are ever deleted: the folder may be one
        // that also holds the user's files ("notes.2024" is not a part file of ours).
        static const QRegularExpression partFile("^([0-9A-Z]{8})\\.[0-9]+$");
        static const QRegularExpression saveLeftover("^[0-9A-Z]{8}\\.dat\\.tmp-[0-9A-Za-z]{6}$");
        static const QRegularExpression spareLeftover("^\\.zarvo-spare-[0-9A-Za-z]{6}$");
        const QDir folder(TLocalDownloadinfo::PartialDownloadsFolder());
        const QStringList names =
            folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        QSet<QString> lowerNames;
        for (const QString& name : names) lowerNames.insert(name.toLower());
        for (const QString& name : names) {
            // an atomic save cut short by a crash, the record itself intact; or the spare
            // file of record saves of a program that did not end properly
            if (saveLeftover.match(name).hasMatch() || spareLeftover.match(name).hasMatch()) {
                QFile::remove(folder.filePath(name));
                continue;
            }
            const QRegularExpressionMatch part = partFile.match(name);
            if (!part.hasMatch() || lowerNames.contains((part.captured(1) + ".dat").toLower())) continue;
            QFile::remove(folder.filePath(name));
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.CleanUpTempDirectory");
    }
}

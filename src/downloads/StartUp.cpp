#include "downloads/StartUp.h"

#include "downloads/Unit_LocalDownloadInfo.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "platform/ErrorReport.h"

#include <QDir>
#include <QFile>
#include <QSet>

void CleanUpTempDirectory() {
    try {
        const QDir folder(TLocalDownloadinfo::PartialDownloadsFolder());
        const QStringList names =
            folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        QSet<QString> lowerNames;
        for (const QString& name : names) lowerNames.insert(name.toLower());
        for (const QString& name : names) {
            const QString base = name.section(u'.', 0, 0);
            if (!IsPartFileName(name) || lowerNames.contains((base + ".dat").toLower())) continue;
            QFile::remove(folder.filePath(name));
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.CleanUpTempDirectory");
    }
}

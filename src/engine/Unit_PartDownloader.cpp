/*
 * Supplies the bookkeeping a concrete transfer builds on: the part file's name, the current state,
 * the error and resume texts, and the call to OnChange. SetError only stores the failure, so the
 * owner hears of it at the next Report.
 */
#include "engine/Unit_PartDownloader.h"

#include "platform/DateTime.h"

#include <QFileInfo>

TPartDownloader::TPartDownloader(const QString& url, const QString& fileName, qint64 startB,
                                 qint64 endB)
    : StartB(startB), EndB(endB), Url(std::make_unique<TUrl>(url)),
      ResumeText(::ResumeText(rsUnknown)) {
    // Only the last path component is tested, so a dot in a folder does not count: "/a.b/file"
    // with startB 500 becomes "/a.b/file.500".
    FileName = QFileInfo(fileName).fileName().contains('.')
                   ? fileName
                   : fileName + "." + QString::number(startB);
}

TPartDownloader::~TPartDownloader() = default;

void TPartDownloader::Report() {
    if (OnChange) OnChange(this, State);
}

void TPartDownloader::ReportState(TPartDownloaderState state) {
    State = state;
    Report();
}

void TPartDownloader::SetError(TFileMirrorError error, const QString& text) {
    ErrorState = error;
    ErrorText = text;
    State = pdError;
}

void TPartDownloader::Touch() { LastActivity = TickCount(); }

void TPartDownloader::SetResume(bool canResume) {
    ResumeSupport = canResume ? rsYes : rsNo;
    ResumeText = ::ResumeText(ResumeSupport);
}

qint64 PartFileSize(const QString& fileName) {
    const QFileInfo info(fileName);
    return info.exists() ? info.size() : 0;
}

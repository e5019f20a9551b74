#pragma once

#include "engine/Unit_PartDownloader.h"
#include "platform/FtpClient.h"

#include <QFile>

// A part transfer over FTP: login, binary mode, the file's folder, SIZE, a passive or
// active data connection, REST with the first missing byte and RETR. The control
// connection is kept after a completed range, so a transfer handed to another slot goes
// on without logging in again. The completion is decided by the part file's size. The data
// is written on the transfer thread, which ends the retrieval at the range's end.
class TFTPPartDownloader : public TPartDownloader {
public:
    using TPartDownloader::TPartDownloader;
    ~TFTPPartDownloader() override;

    void Get() override;
    void Abort() override;
    void Pause() override;
    void Stop() override;
    void Release() override;
    void SetEndB(qint64 value) override;

    qint64 InitialSize = 0; // the part file's size when the current request began
    const TFtpClient* FtpClient() const { return client_.get(); }

private:
    void Retrieve(qint64 restartOffset);
    void RestartReply(bool accepted);
    void Retrieving();
    void FileWritten(qint64 written);
    void FileLimit();
    // What the current retrieval may still write, and whether it ends there: the data
    // connection of a range that stops short of the file's end is closed at its end.
    qint64 WriteLimit() const;
    bool EndsBeforeTheFile() const;
    void RequestDone(const TFtpOutcome& outcome);
    void CompletionCheck(bool broken);
    void DropClient();
    void Fail(TFileMirrorError error, const QString& text);

    std::unique_ptr<TFtpClient> client_;
    TFtpRequest request_;
    QFile partFile_;
    bool fromStartAgain_ = false; // REST was refused for a first part: fetch it whole
    bool limitEnded_ = false;     // the retrieval was ended at the range's end
    int inClientEvent_ = 0;
};

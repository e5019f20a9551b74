#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <future>

// Joins the part files of a finished download (TmpFileName + "." + first byte of each part)
// in byte order into LclFileName on a worker thread, deleting each part only after its
// bytes are safely on disk.
//
// The later parts are appended to the first part file, which becomes the output at the
// end. A join that was interrupted (a crash, a power loss, a full disk) is resumed by
// running it again: nothing it needs has been deleted before it was safe elsewhere.
class TCombineParts : public QObject {
public:
    struct TJob {
        QString TmpFileName;
        QString LclFileName;
        qint64 RemoteFSize = -1; // -1: the server gave no length; the one part decides
        // The download never had a part file but the first (it was fetched in one part):
        // the folder, which may hold a whole batch, is not listed for later ones.
        bool SinglePart = false;
        // Runs on the join's thread once the joined bytes are on disk, before the file is
        // put at its place; may be empty.
        std::function<void()> BeforeDelivery = {};
    };

    // Everything reported runs on the main thread.
    struct THandlers {
        // "Combining files (N%)", only when the text changes.
        std::function<void(const QString& status)> OnStatus;
        // "Couldn't open <file>", for the user.
        std::function<void(const QString& message)> OnMessage;
        // After the join (successful or not) and the virus scanner's start.
        std::function<void(bool complete)> OnFilesCombined;
    };

    // Starts at once. The object deletes itself (deleteLater) after OnFilesCombined.
    static TCombineParts* Start(const TJob& job, THandlers handlers);
    ~TCombineParts() override;

    // The virus scanner's program and arguments for a file (parameters split into words as
    // a shell would, the file one argument); empty program when none is set.
    static QStringList VirusScannerCommand(const QString& file);

    qint64 Total() const { return Total_.load(); }

private:
    TCombineParts(const TJob& job, THandlers handlers);
    void Execute();                // worker thread
    void UpdateInfo(qint64 total); // main thread
    void Finish(bool complete);    // main thread
    void Message(const char* english, const QString& file);
    bool Append(int in, int out);
    bool JoinInto(const QString& carrier);
    bool Deliver(const QString& first);

    TJob Job_;
    THandlers Handlers_;
    std::atomic<qint64> Total_{0};
    std::atomic<bool> Cancelled_{false};
    std::atomic<bool> UpdatePending_{false};
    QString LastStatus_;
    std::future<void> Done_; // of Execute, which runs on a worker of the joins' pool
};

#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Joins the part files of a finished download (TmpFileName + "." + first byte of each part)
// in byte order into LclFileName on a worker thread, deleting each part only after its
// bytes are safely on disk in the output.
//
// The next part to copy is always the one that starts at the output's length. A join that
// was interrupted (a crash, a power loss) is therefore resumed by running it again: when
// the first part is gone, the output is cut back to the first part file still on disk and
// the join goes on from there.
class TCombineParts : public QObject {
public:
    struct TJob {
        QString TmpFileName;
        QString LclFileName;
        qint64 RemoteFSize = -1; // -1: the server gave no length; the one part decides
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
    void Message(const QString& text);

    TJob Job_;
    THandlers Handlers_;
    std::atomic<qint64> Total_{0};
    std::atomic<bool> Cancelled_{false};
    std::atomic<bool> UpdatePending_{false};
    QString LastStatus_;
    std::thread Thread_;
};

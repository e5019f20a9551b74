#pragma once

#include "foundation/RequestSession.h"
#include "foundation/Unit_Url.h"
#include "platform/DateTime.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QTimer;
class TCategory;

// Keys of a record file to write, in order; a key without a value is deleted.
using TRecordKeys = QList<std::pair<QString, std::optional<QString>>>;

// One download of the list, persisted as the INI file TempFileName + ".dat" (section
// "Options") beside its part files TempFileName + "." + first byte of each part.
class TLocalDownloadinfo {
public:
    // aUrl: the address of a new download (empty ATempFileName: a new base name is taken in
    // the partial downloads folder), or nullptr to load the record ATempFileName + ".dat".
    TLocalDownloadinfo(std::unique_ptr<TUrl> aUrl, const QString& ATempFileName);
    ~TLocalDownloadinfo();
    TLocalDownloadinfo(const TLocalDownloadinfo&) = delete;
    TLocalDownloadinfo& operator=(const TLocalDownloadinfo&) = delete;

    QString Status; // in the current language
    quint8 ImageIndex = 0;
    std::unique_ptr<TUrl> URL;
    QString LocalFileName;
    std::unique_ptr<QTimer> RetryTimer; // one-second timer of a pending retry
    int RetryCountdown = 0;
    qint64 FileSize = 0; // -1 when the server gave no size
    int NumOfParts = -1; // -1 until the file has been split
    QString TempFileName;
    TCategory* Category = nullptr; // not owned
    TDateTime LastActivity = 0;
    TDateTime Created = 0;
    QString Description;
    // What the browser sent with the address (cookies for its origin, the referring page,
    // its user agent); null for a download typed or pasted in. The cookies are kept
    // protected in the record file, as passwords are.
    TRequestSessionPtr Session;
    // The name the browser would have saved the file under, already made usable
    // (UsableBrowserFileName); empty when the name comes from the address. Wanted only until
    // the file's place is chosen, so it is not stored.
    QString BrowserFileName;

    // Writes every key of the record file (atomically). Without flush nothing waits for the
    // disk: a crashed program still leaves the old or the new record, a crashed system may
    // keep the old.
    bool Save(bool flush = true);
    // The same save without waiting for it: written on a worker thread after every save
    // of this record made before, never after a later Save() or DeleteDatFile(). A crashed
    // program leaves the record as one of the saves made before. One whose file lacks its
    // address or file name is saved at once.
    void SaveBeside();
    // SaveBeside of the record as it will be once its file is in place (status "Done"),
    // while it keeps showing what it shows now. StoredDone() says whether the
    // record as it is now is what that save wrote, with no save since.
    void SaveBesideAsDone();
    bool StoredDone() const { return !DoneKeys_.isEmpty() && DoneKeys_ == Keys(); }
    // Returns once every save handed to the worker has been written.
    static void WaitForSaves();
    // Returns once every save of the record file at path handed to the worker is written.
    static void WaitForSavesOf(const QString& path);
    // Sets Status; leaving a transferring status marks LastActivity.
    void SetStatus(const QString& Value);
    void DeleteDatFile();
    // Deletes every file of the base name except the record file.
    void DeletePartFiles();

    QString DatFileName() const { return TempFileName + ".dat"; }
    // Whether the record file holds the address and file name the record has now (it was
    // loaded or saved with them).
    bool Placed() const { return !PlacedAs_.isEmpty() && PlacedAs_ == PlacedKey(); }

    // Bytes held in the part files, counted once and kept until ForgetPartBytes: listing
    // the folder for every row of a long list would make showing it quadratic.
    qint64 PartBytesOnDisk() const;
    void SetPartBytes(qint64 bytes) { PartBytes_ = bytes; }
    // A transfer or a join has changed the part files.
    void ForgetPartBytes() { PartBytes_ = -1; }

    // The status as stored: transferring statuses as "Downloading", errors as "Paused".
    static QString StoredStatus(const QString& status);
    // The folder of records and part files (option PartialDownloadsDirectory).
    static QString PartialDownloadsFolder();

private:
    QString PlacedKey() const;
    // What Save writes, key by key, with status as the status; a key without a value is
    // deleted.
    TRecordKeys Keys(const QString& status) const;
    TRecordKeys Keys() const { return Keys(Status); }

    void WriteBeside(TRecordKeys keys);

    TRecordKeys DoneKeys_;          // what SaveBesideAsDone wrote; empty after any other save
    mutable qint64 PartBytes_ = -1; // -1: not counted
    bool Unwritten_ = false;        // a new record whose file its first save makes
    QString PlacedAs_;              // PlacedKey() as last loaded or saved
};

// An ordered list of records that does not own them.
class TLDIList {
public:
    int Add(TLocalDownloadinfo* record);
    void Remove(TLocalDownloadinfo* record);
    int Count() const { return int(Items.size()); }
    TLocalDownloadinfo* Get(int index) const;
    // Whether a record's LocalFileName equals fileName without regard to case.
    bool FileInUse(const QString& fileName) const;

    TLDIList GetByCategory(const TCategory* category) const;
    TLDIList GetWithCategory() const;
    TLDIList GetNotDone() const;
    TLDIList GetByStatus(const QString& status) const;
    TLDIList GetDoneSince(TDateTime moment) const;
    TLocalDownloadinfo* GetByTimer(const QTimer* timer) const;

    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }

private:
    template <typename Pred> TLDIList Filter(Pred pred) const;
    QList<TLocalDownloadinfo*> Items;
};

// Arbitrary bytes as a download's record file ("<base>.dat" in the partial downloads
// folder), loaded the way the download list loads it at start. Besides crashes and
// undefined behaviour it checks what a restart relies on: a record the program saved reads
// back with the same fields, and saving that again writes the same bytes.
#include "FuzzHome.h"

#include "downloads/Unit_Categories.h"
#include "downloads/Unit_LocalDownloadInfo.h"
#include "foundation/Unit_Constants.h"
#include "platform/DateTime.h"

#include <QDir>

#include <cmath>

namespace {

QString Base() { return fuzz::ProgramDir() + "Partial Downloads/zv1234"; }

// A text value as the record file keeps it.
QString Stored(QString value) {
    value.replace('\r', ' ').replace('\n', ' ').replace(QChar(0), ' ');
    return value.trimmed();
}

struct Fields {
    QString url, localFileName, status, category, lastActivity, created, description;
    qint64 fileSize;
    int numOfParts;
    bool operator==(const Fields&) const = default;
    QString Describe() const {
        return QStringList{url, localFileName, status, category, lastActivity, created,
                           description, QString::number(fileSize), QString::number(numOfParts)}
            .join(" | ");
    }
};

Fields Take(const TLocalDownloadinfo& r) {
    return {r.URL ? Stored(r.URL->Url) : QString(),
            Stored(r.LocalFileName),
            TLocalDownloadinfo::StoredStatus(r.Status),
            r.Category ? r.Category->Name : QString(),
            DateTimeToText(r.LastActivity),
            DateTimeToText(r.Created),
            Stored(r.Description),
            r.FileSize,
            r.NumOfParts};
}

void CheckLoaded(const TLocalDownloadinfo& r) {
    fuzz::Check(r.TempFileName == Base(), "the base name changed", r.TempFileName);
    fuzz::Check(r.ImageIndex == StatusImageIndex(r.Status), "image does not match the status");
    fuzz::Check(std::isfinite(r.LastActivity) && std::isfinite(r.Created), "time not finite");
    fuzz::Check(!r.Category || Categories().GetByName(r.Category->Name) == r.Category,
                "category not of the list");
}

void CheckList(TLocalDownloadinfo& a, TLocalDownloadinfo& b) {
    TLDIList list;
    list.Add(&a);
    list.Add(&b);
    fuzz::Check(list.FileInUse(a.LocalFileName), "own file name not in use", a.LocalFileName);
    fuzz::Check(list.GetByCategory(a.Category).Count() == 1 + (b.Category == a.Category),
                "GetByCategory");
    fuzz::Check(list.GetByStatus(a.Status).Get(0) == &a, "GetByStatus");
    const int done = (a.Status == Vocabulary().Done) + (b.Status == Vocabulary().Done);
    fuzz::Check(list.GetNotDone().Count() == 2 - done, "GetNotDone");
    fuzz::Check(list.GetDoneSince(-1e9).Count() <= done, "GetDoneSince");
    fuzz::Check(list.GetByTimer(nullptr) == nullptr, "GetByTimer");
    list.Remove(&a);
    fuzz::Check(list.Count() == 1 && list.Get(0) == &b && !list.Get(1), "Remove");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpHome();
    fuzz::WriteFile(fuzz::ProgramDir() + "cat.dat",
                    "Music\tmp3 ogg flac\tYes\t/home/me/Music/\tNo\r\n"
                    "\tRock\tmp3\tNo\t\tYes\r\n"
                    "Programs\texe zip gz\tNo\t\tNo\r\n");
    SetCategories(std::make_unique<TCategoryList>());
    if (Categories().Count() != 3) fuzz::Fail("categories not loaded");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString dat = Base() + ".dat";
    fuzz::WriteFile(dat, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    TLocalDownloadinfo first(nullptr, Base());
    CheckLoaded(first);
    const Fields loaded = Take(first);
    fuzz::Check(first.Save(), "Save failed");
    const QByteArray saved = fuzz::ReadFile(dat);

    TLocalDownloadinfo second(nullptr, Base());
    CheckLoaded(second);
    const Fields again = Take(second);
    if (!(again == loaded))
        fuzz::Fail("a saved record reads back differently",
                   "loaded: " + loaded.Describe() + "\nagain:  " + again.Describe() +
                       "\nfile:\n" + QString::fromUtf8(saved));
    fuzz::Check(second.Save(), "second Save failed");
    fuzz::Check(fuzz::ReadFile(dat) == saved, "saving a saved record again differs",
                QString::fromUtf8(saved) + "\n---\n" + QString::fromUtf8(fuzz::ReadFile(dat)));
    CheckList(first, second);

    // the part files go, the record stays
    fuzz::WriteFile(Base() + ".0", "part");
    second.DeletePartFiles();
    fuzz::Check(!QFile::exists(Base() + ".0") && QFile::exists(dat), "DeletePartFiles");
    // files set aside by the save of a file that was not text
    const QDir folder(fuzz::ProgramDir() + "Partial Downloads");
    for (const QString& name : folder.entryList({"*.bad-*"}, QDir::Files))
        QFile::remove(folder.filePath(name));
    return 0;
}

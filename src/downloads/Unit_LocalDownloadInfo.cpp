#include "downloads/Unit_LocalDownloadInfo.h"

#include "downloads/Unit_Categories.h"
#include "engine/PartFiles.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "platform/FileWriteQueue.h"
#include "platform/IniFile.h"
#include "platform/SecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <optional>
#include <utility>

namespace {

const QString kSection = "Options";

void Apply(TIniFile& ini, const TRecordKeys& keys) {
    for (const auto& [key, value] : keys) {
        if (value)
            ini.WriteString(kSection, key, *value);
        else
            ini.DeleteKey(kSection, key);
    }
}

// One queue for the record files of the whole program: saves that need not wait for
// anything run beside the transfers, in the order they were made.
TFileWriteQueue& RecordWrites() {
    static TFileWriteQueue queue;
    return queue;
}

// The address is stored without its password; the password goes beside it, protected for
// this user. One that cannot be protected is not stored at all: never in the clear.
void WriteUrl(TRecordKeys& keys, const QString& url, const char* signature) {
    keys.append({"URL", UrlWithoutPassword(url)});
    const QString password = UrlPassword(url);
    std::optional<QString> stored;
    if (!password.isEmpty()) {
        stored = ProtectText(password);
        if (!stored)
            ReportError(signature, "cannot protect the password of the address; it is not stored");
    }
    keys.append({"Password", stored});
}

// The address as it was given: the stored one with its protected password put back.
QString ReadUrl(const TIniFile& ini, const char* signature) {
    const QString url = ini.ReadString(kSection, "URL", "");
    const QString stored = ini.ReadString(kSection, "Password", "");
    if (stored.isEmpty()) return url;
    const auto password = UnprotectText(stored);
    if (!password) {
        ReportError(signature, "the stored password of the address cannot be decrypted");
        return url;
    }
    return UrlWithPassword(url, *password);
}

// The browser's session: the cookies protected as a password is (never in the clear), the
// rest as they are. Nothing is written for a download without one.
void WriteSession(TRecordKeys& keys, const TRequestSessionPtr& session, const char* signature) {
    const bool any = session && !session->IsEmpty();
    std::optional<QString> cookies;
    if (any && !session->Cookies.isEmpty()) {
        cookies = ProtectText(session->Cookies);
        if (!cookies) ReportError(signature, "cannot protect the cookies of the download; they are not stored");
    }
    const auto put = [&](const char* key, const QString& value) {
        keys.append({key, value.isEmpty() ? std::nullopt : std::optional<QString>(value)});
    };
    put("SessionOrigin", any && cookies ? session->Origin : QString());
    put("SessionCookies", cookies.value_or(QString()));
    put("SessionReferrer", any ? session->Referrer : QString());
    put("SessionUserAgent", any ? session->UserAgent : QString());
}

TRequestSessionPtr ReadSession(const TIniFile& ini, const char* signature) {
    auto session = std::make_shared<TRequestSession>();
    session->Referrer = ini.ReadString(kSection, "SessionReferrer", "");
    session->UserAgent = ini.ReadString(kSection, "SessionUserAgent", "");
    const QString stored = ini.ReadString(kSection, "SessionCookies", "");
    if (!stored.isEmpty()) {
        if (const auto cookies = UnprotectText(stored)) {
            session->Cookies = *cookies;
            session->Origin = ini.ReadString(kSection, "SessionOrigin", "");
        } else {
            ReportError(signature, "the stored cookies of the download cannot be decrypted");
        }
    }
    if (session->IsEmpty()) return nullptr;
    return session;
}

} // namespace

QString TLocalDownloadinfo::PartialDownloadsFolder() {
    return ReadString("Options", "PartialDownloadsDirectory", DefaultPartialDownloadsFolder());
}

TLocalDownloadinfo::TLocalDownloadinfo(std::unique_ptr<TUrl> aUrl, const QString& ATempFileName)
    : URL(std::move(aUrl)) {
    try {
        TempFileName = ATempFileName.isEmpty() ? GetTempFileName(PartialDownloadsFolder())
                                               : ATempFileName;
        const TDateTime now = Now();
        const char* signature =
            "constructor TLocalDownloadinfo.Create(aUrl : TUrl; ATempFileName : String)";
        TIniFile ini(DatFileName());
        const QString url = ReadUrl(ini, signature);
        if (!url.isEmpty()) URL = std::make_unique<TUrl>(url);
        bool rewrite = false;
        // A record written before passwords were kept apart holds one in its address.
        if (!UrlPassword(ini.ReadString(kSection, "URL", "")).isEmpty()) {
            TRecordKeys keys;
            WriteUrl(keys, url, signature);
            Apply(ini, keys);
            rewrite = true;
        }
        LocalFileName = ini.ReadString(kSection, "LocalFileName", "");
        SetStatus(Translate(ini.ReadString(kSection, "Status", "")));
        ImageIndex = quint8(StatusImageIndex(Status));
        FileSize = ini.ReadInt64(kSection, "FileSize", 0);
        NumOfParts = ini.ReadInteger(kSection, "NumOfParts", -1);
        const QString category = ini.ReadString(kSection, "Category", "");
        Category = category.isEmpty() ? nullptr : Categories().GetByName(category);
        if (!TextToDateTime(ini.ReadString(kSection, "LastActivity", ""), LastActivity)) {
            LastActivity = now;
            ini.WriteString(kSection, "LastActivity", DateTimeToText(now));
            rewrite = true;
        }
        if (!TextToDateTime(ini.ReadString(kSection, "Created", ""), Created)) Created = now;
        if (Created == now) {
            ini.WriteString(kSection, "Created", DateTimeToText(now));
            rewrite = true;
        }
        Description = ini.ReadString(kSection, "Description", "");
        if (!url.isEmpty()) Session = ReadSession(ini, signature);
        if (!url.isEmpty()) PlacedAs_ = PlacedKey();
        if (url.isEmpty() && ATempFileName.isEmpty()) {
            // A new download under a base name just drawn: nothing of it is on disk yet.
            // Its file is made whole by its first save, as the download is added, before
            // anything else can draw a base name.
            Unwritten_ = true;
            PartBytes_ = 0;
        } else if (rewrite && (!url.isEmpty() || !ini.CreateFile())) {
            // one loaded from its file gets the dates it lacked
            ini.UpdateFile(!url.isEmpty());
        }
    } catch (...) {
        ReportCurrentException("constructor TLocalDownloadinfo.Create(aUrl : TUrl; ATempFileName : String)");
    }
}

TLocalDownloadinfo::~TLocalDownloadinfo() = default;

qint64 TLocalDownloadinfo::PartBytesOnDisk() const {
    if (PartBytes_ < 0) PartBytes_ = PartBytes(TempFileName);
    return PartBytes_;
}

QString TLocalDownloadinfo::StoredStatus(const QString& status) {
    const TVocabulary& v = Vocabulary();
    // the join's "Combining files (42%)" is stored without its progress
    if (status.startsWith(v.CombiningFiles)) return Status::CombiningFiles;
    if (status == v.ContactingHost || status == v.GettingFileInfo) return Status::Downloading;
    for (const QString* failed : {&v.Timeout, &v.FileNotFound, &v.FilesizeMismatch,
                                  &v.CouldntConnect, &v.LostConnection, &v.CouldntLogin})
        if (status == *failed) return Status::Paused;
    return StatusToEnglish(status);
}

TRecordKeys TLocalDownloadinfo::Keys(const QString& status) const {
    const char* signature = "procedure TLocalDownloadinfo.Save";
    TRecordKeys keys;
    WriteUrl(keys, URL ? URL->Url : QString(), signature);
    keys.append({"LocalFileName", LocalFileName});
    keys.append({"Status", StoredStatus(status)});
    keys.append({"FileSize", QString::number(FileSize)});
    keys.append({"NumOfParts", QString::number(NumOfParts)});
    keys.append({"Category", Category ? Category->Name : QString()});
    keys.append({"LastActivity", DateTimeToText(LastActivity)});
    keys.append({"Created", DateTimeToText(Created)});
    keys.append({"Description", Description});
    WriteSession(keys, Session, signature);
    return keys;
}

bool TLocalDownloadinfo::Save(bool flush) {
    try {
        // a save handed to the queue before this one must not land after it
        RecordWrites().WaitFor(DatFileName());
        TIniFile ini(DatFileName());
        Apply(ini, Keys());
        // The first save of a new record makes its file in place: no temporary file to
        // write and rename. A crash meanwhile leaves a file without an address, which is
        // no download.
        const bool made = Unwritten_ && !flush && ini.CreateFile();
        if (made || ini.UpdateFile(flush)) {
            DoneKeys_.clear();
            Unwritten_ = false;
            PlacedAs_ = PlacedKey();
            return true;
        }
        ReportError("procedure TLocalDownloadinfo.Save", DatFileName());
    } catch (...) {
        ReportCurrentException("procedure TLocalDownloadinfo.Save");
    }
    return false;
}

void TLocalDownloadinfo::SaveBeside() {
    // One whose file does not hold its address and file name yet is stored at once.
    if (!Placed()) {
        Save(false);
        return;
    }
    WriteBeside(Keys());
}

void TLocalDownloadinfo::SaveBesideAsDone() {
    if (!Placed()) Save(false);
    TRecordKeys keys = Keys(Vocabulary().Done);
    WriteBeside(keys);
    DoneKeys_ = std::move(keys);
}

void TLocalDownloadinfo::WriteBeside(TRecordKeys keys) {
    DoneKeys_.clear();
    try {
        const QString path = DatFileName();
        RecordWrites().Write(path, [path, keys = std::move(keys)] {
            TIniFile ini(path);
            Apply(ini, keys);
            if (!ini.UpdateFile(false)) ReportError("procedure TLocalDownloadinfo.Save", path);
        });
    } catch (...) {
        ReportCurrentException("procedure TLocalDownloadinfo.Save");
    }
}

void TLocalDownloadinfo::WaitForSaves() { RecordWrites().Wait(); }

void TLocalDownloadinfo::WaitForSavesOf(const QString& path) { RecordWrites().WaitFor(path); }

QString TLocalDownloadinfo::PlacedKey() const {
    return (URL ? URL->Url : QString()) + '\n' + TempFileName + '\n' + LocalFileName;
}

void TLocalDownloadinfo::SetStatus(const QString& Value) {
    const TVocabulary& v = Vocabulary();
    const bool transferring =
        Status == v.Downloading || Status == v.ContactingHost || Status == v.GettingFileInfo;
    if (transferring && Value != Status) LastActivity = Now();
    Status = Value;
}

void TLocalDownloadinfo::DeleteDatFile() {
    RecordWrites().WaitFor(DatFileName()); // a save still to come would bring it back
    if (QFile::exists(DatFileName()) && !QFile::remove(DatFileName()))
        ReportError("procedure TLocalDownloadinfo.DeleteDatFile", DatFileName());
}

void TLocalDownloadinfo::DeletePartFiles() {
    const QFileInfo base(TempFileName);
    const QDir folder = base.absoluteDir();
    const QString prefix = base.fileName() + '.';
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix) || name.mid(prefix.size()) == "dat") continue;
        if (!QFile::remove(folder.filePath(name)))
            ReportError("procedure TLocalDownloadinfo.DeletePartFiles", folder.filePath(name));
    }
    ForgetPartBytes();
}

int TLDIList::Add(TLocalDownloadinfo* record) {
    Items.append(record);
    return int(Items.size()) - 1;
}

void TLDIList::Remove(TLocalDownloadinfo* record) { Items.removeAll(record); }

TLocalDownloadinfo* TLDIList::Get(int index) const {
    return index >= 0 && index < Count() ? Items[index] : nullptr;
}

bool TLDIList::FileInUse(const QString& fileName) const {
    for (const TLocalDownloadinfo* r : Items)
        if (r->LocalFileName.size() == fileName.size() &&
            r->LocalFileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

template <typename Pred> TLDIList TLDIList::Filter(Pred pred) const {
    TLDIList out;
    for (TLocalDownloadinfo* r : Items)
        if (pred(r)) out.Add(r);
    return out;
}

TLDIList TLDIList::GetByCategory(const TCategory* category) const {
    return Filter([&](const TLocalDownloadinfo* r) { return r->Category == category; });
}

TLDIList TLDIList::GetWithCategory() const {
    return Filter([](const TLocalDownloadinfo* r) { return r->Category != nullptr; });
}

TLDIList TLDIList::GetNotDone() const {
    return Filter([](const TLocalDownloadinfo* r) { return r->Status != Vocabulary().Done; });
}

TLDIList TLDIList::GetByStatus(const QString& status) const {
    return Filter([&](const TLocalDownloadinfo* r) { return r->Status == status; });
}

TLDIList TLDIList::GetDoneSince(TDateTime moment) const {
    return Filter([&](const TLocalDownloadinfo* r) {
        return r->Status == Vocabulary().Done && r->LastActivity >= moment;
    });
}

TLocalDownloadinfo* TLDIList::GetByTimer(const QTimer* timer) const {
    TLocalDownloadinfo* found = nullptr;
    for (TLocalDownloadinfo* r : Items)
        if (timer && r->RetryTimer.get() == timer) found = r;
    return found;
}

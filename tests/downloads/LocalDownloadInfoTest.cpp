#include "downloads/Unit_Categories.h"
#include "downloads/Unit_LocalDownloadInfo.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SecretBox.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

class LocalDownloadInfoTest : public TempHomeTest {
protected:
    QString Folder() const { return home.Path() + "/partial"; }
    void SetUp() override { WriteString("Options", "PartialDownloadsDirectory", Folder()); }
    void TearDown() override { SetCategories(nullptr); }
    std::unique_ptr<TLocalDownloadinfo> Load(const QString& base) {
        return std::make_unique<TLocalDownloadinfo>(nullptr, base);
    }
};

TEST_F(LocalDownloadInfoTest, NewRecordGetsABaseNameAndItsFileWithItsFirstSave) {
    TLocalDownloadinfo record(std::make_unique<TUrl>("http://host/a.zip"), "");
    const QFileInfo base(record.TempFileName);
    EXPECT_EQ(base.absolutePath(), Folder());
    EXPECT_EQ(base.fileName().size(), 8);
    EXPECT_EQ(record.NumOfParts, -1);
    EXPECT_EQ(record.URL->Url, "http://host/a.zip");
    EXPECT_EQ(record.PartBytesOnDisk(), 0);
    // nothing on disk until the download is added: a file without an address is no record
    EXPECT_FALSE(QFileInfo::exists(record.DatFileName()));
    EXPECT_FALSE(record.Placed());
    ASSERT_TRUE(record.Save(false));
    EXPECT_TRUE(record.Placed());
    TIniFile ini(record.DatFileName());
    EXPECT_EQ(ini.ReadString("Options", "URL", ""), "http://host/a.zip");
    EXPECT_FALSE(ini.ReadString("Options", "Created", "").isEmpty());
    // the base name is taken now: the next new record draws another
    TLocalDownloadinfo other(std::make_unique<TUrl>("http://host/b.zip"), "");
    EXPECT_NE(other.TempFileName, record.TempFileName);
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), QStringList{base.fileName() + ".dat"});
}

TEST_F(LocalDownloadInfoTest, SavedFieldsComeBackAndStatusesAreStoredAsTheyResume) {
    const TVocabulary& v = Vocabulary();
    const struct {
        QString status;
        QString stored;
        int image;
    } cases[] = {
        {v.CouldntLogin, "Paused", 12},       {v.Timeout, "Paused", 12},
        {v.GettingFileInfo, "Downloading", 6}, {v.ContactingHost, "Downloading", 6},
        {v.ResumeNotSupported, "Resume is not supported", 10},
        {v.Done, "Done", 8},                   {v.Queued, "Queued", 12},
        {"", "", 10},                          {"something else", "", 10},
    };
    WriteTestFile(TCategoryList::FileName(), "Music\tmp3\tNo\t\tYes\r\n");
    SetCategories(std::make_unique<TCategoryList>());
    for (const auto& c : cases) {
        QString base;
        {
            TLocalDownloadinfo record(std::make_unique<TUrl>("http://host/get.php?id=5"), "");
            base = record.TempFileName;
            record.SetStatus(c.status);
            record.LocalFileName = "/home/me/Downloads/a b.zip";
            record.FileSize = 5368709120LL;
            record.NumOfParts = 4;
            record.Category = Categories().GetByName("music");
            record.Description = "first line";
            ASSERT_TRUE(record.Save());
        }
        EXPECT_EQ(TIniFile(base + ".dat").ReadString("Options", "Status", "?"), c.stored);
        const auto loaded = Load(base);
        EXPECT_EQ(loaded->Status, c.stored);
        EXPECT_EQ(loaded->ImageIndex, c.image) << c.stored.toStdString();
        EXPECT_EQ(loaded->URL->Url, "http://host/get.php?id=5");
        EXPECT_EQ(loaded->LocalFileName, "/home/me/Downloads/a b.zip");
        EXPECT_EQ(loaded->FileSize, 5368709120LL);
        EXPECT_EQ(loaded->NumOfParts, 4);
        ASSERT_NE(loaded->Category, nullptr);
        EXPECT_EQ(loaded->Category->Name, "Music");
        EXPECT_EQ(loaded->Description, "first line");
    }
}

TEST_F(LocalDownloadInfoTest, SavesBesideLandInOrderAndNeverAfterALaterSaveOrDeletion) {
    TLocalDownloadinfo record(std::make_unique<TUrl>("http://host/a.zip"), "");
    record.LocalFileName = "/home/me/a.zip";
    ASSERT_TRUE(record.Save(false));
    const auto stored = [&] { return TIniFile(record.DatFileName()).ReadString("Options", "Status", "?"); };

    // many in a row: the last one is what the file holds once they have landed
    for (const QString& status : {Vocabulary().Queued, Vocabulary().Downloading, Vocabulary().Paused}) {
        record.SetStatus(status);
        record.SaveBeside();
    }
    TLocalDownloadinfo::WaitForSaves();
    EXPECT_EQ(stored(), "Paused");

    // a save made now wins over those still waiting
    for (int i = 0; i < 20; ++i) {
        record.SetStatus(Vocabulary().Queued);
        record.SaveBeside();
    }
    record.SetStatus(Vocabulary().Done);
    ASSERT_TRUE(record.Save(false));
    EXPECT_EQ(stored(), "Done");

    // a deleted record is not written again by a save that was still waiting
    for (int i = 0; i < 20; ++i) record.SaveBeside();
    record.DeleteDatFile();
    TLocalDownloadinfo::WaitForSaves();
    EXPECT_FALSE(QFileInfo::exists(record.DatFileName()));
}

TEST_F(LocalDownloadInfoTest, DatesThatDoNotReadAreReplacedByTheLoadTime) {
    const QString base = Folder() + "/ABCDEFGH";
    WriteTestFile(base + ".dat", "[Options]\r\nURL=http://h/a\r\nCreated=yesterday\r\n");
    const TDateTime before = Now();
    const auto record = Load(base);
    EXPECT_GE(record->Created, before - 1e-5);
    EXPECT_GE(record->LastActivity, before - 1e-5);
    EXPECT_NE(TIniFile(base + ".dat").ReadString("Options", "Created", ""), "yesterday");
    EXPECT_EQ(record->NumOfParts, -1);
}

TEST_F(LocalDownloadInfoTest, DatesSurviveAReload) {
    QString base;
    TDateTime created = 0;
    {
        TLocalDownloadinfo record(std::make_unique<TUrl>("http://h/a"), "");
        base = record.TempFileName;
        record.Created = created = ToDateTime(QDateTime(QDate(2026, 12, 14), QTime(8, 30, 15)));
        record.LastActivity = ToDateTime(QDateTime(QDate(2026, 12, 14), QTime(0, 0)));
        record.Save();
    }
    const auto loaded = Load(base);
    EXPECT_NEAR(loaded->Created, created, 1e-6);
    EXPECT_EQ(FromDateTime(loaded->LastActivity).date(), QDate(2026, 12, 14));
}

// The password of an address never reaches the record file in the clear, and comes back.
TEST_F(LocalDownloadInfoTest, ThePasswordOfTheAddressIsStoredProtectedAndComesBack) {
    const struct {
        QString url, stored, password;
    } cases[] = {
        {"http://alice:Op3n-S3same@127.0.0.1:8083/a.bin", "http://alice@127.0.0.1:8083/a.bin",
         "Op3n-S3same"},
        {"ftp://me:Pa55:w@rd@host/pub/f.zip", "ftp://me@host/pub/f.zip", "Pa55:w@rd"},
        {"https://bob:Gr%C3%BCn-Tee@host/get.php?mail=a@b.c", "https://bob@host/get.php?mail=a@b.c",
         "Gr%C3%BCn-Tee"},
        {"http://carol@host/a.bin", "http://carol@host/a.bin", ""},
        {"http://host/a:b@c.bin", "http://host/a:b@c.bin", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QString base;
        {
            TLocalDownloadinfo record(std::make_unique<TUrl>(c.url), "");
            base = record.TempFileName;
            ASSERT_TRUE(record.Save());
        }
        const QByteArray file = ReadTestFile(base + ".dat");
        if (!c.password.isEmpty()) {
            EXPECT_FALSE(file.contains(c.password.toUtf8())) << file.constData();
        }
        const TIniFile ini(base + ".dat");
        EXPECT_EQ(ini.ReadString("Options", "URL", ""), c.stored);
        const QString password = ini.ReadString("Options", "Password", "");
        EXPECT_EQ(!password.isEmpty(), !c.password.isEmpty());
        if (!password.isEmpty()) {
            EXPECT_TRUE(IsProtectedText(password)) << password.toStdString();
        }
        const auto loaded = Load(base);
        EXPECT_EQ(loaded->URL->Url, c.url);
        EXPECT_EQ(loaded->URL->Password, TUrl(c.url).Password);
    }
}

// A record written with the password inside its address (as older versions did) is read as
// it was and written again in the protected form; without this user's key the address
// comes back without its password.
TEST_F(LocalDownloadInfoTest, AnOldRecordWithThePasswordInItsAddressIsRewritten) {
    const QString base = Folder() + "/OLDFORM1";
    const QString url = "http://alice:Old-S3cret@127.0.0.1:8083/a.bin";
    WriteTestFile(base + ".dat", "[Options]\r\nURL=" + url.toUtf8() +
                                     "\r\nLocalFileName=/home/me/a.bin\r\nStatus=Paused\r\n"
                                     "NumOfParts=2\r\nDescription=kept\r\n");
    {
        const auto record = Load(base);
        EXPECT_EQ(record->URL->Url, url);
        EXPECT_EQ(record->URL->Password, "Old-S3cret");
        EXPECT_EQ(record->NumOfParts, 2);
    }
    EXPECT_FALSE(ReadTestFile(base + ".dat").contains("Old-S3cret"));
    const TIniFile ini(base + ".dat");
    EXPECT_EQ(ini.ReadString("Options", "URL", ""), "http://alice@127.0.0.1:8083/a.bin");
    EXPECT_EQ(ini.ReadString("Options", "Description", ""), "kept");
    {
        const auto again = Load(base);
        EXPECT_EQ(again->URL->Url, url);
        EXPECT_EQ(again->Status, Vocabulary().Paused);
    }
    ASSERT_TRUE(QFile::remove(ConfigFolder() + "secret.key"));
    EXPECT_EQ(Load(base)->URL->Url, "http://alice@127.0.0.1:8083/a.bin");
}

TEST_F(LocalDownloadInfoTest, LeavingATransferMarksLastActivity) {
    TLocalDownloadinfo record(std::make_unique<TUrl>("http://h/a"), "");
    record.LastActivity = 1.0;
    record.SetStatus(Vocabulary().Paused);
    EXPECT_EQ(record.LastActivity, 1.0);
    record.SetStatus(Vocabulary().Downloading);
    record.SetStatus(Vocabulary().Downloading);
    EXPECT_EQ(record.LastActivity, 1.0);
    record.SetStatus(Vocabulary().Done);
    EXPECT_GT(record.LastActivity, 1.0);
}

TEST_F(LocalDownloadInfoTest, DeletePartFilesKeepsTheRecord) {
    const QString base = Folder() + "/A7K2M9QX";
    for (const char* ext : {".dat", ".0", ".1048576", ".DAT"}) WriteTestFile(base + ext, "x");
    WriteTestFile(Folder() + "/A7K2M9QY.0", "other download");
    const auto record = Load(base);
    record->DeletePartFiles();
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), (QStringList{"A7K2M9QX.dat", "A7K2M9QY.0"}));
    record->DeleteDatFile();
    EXPECT_FALSE(QFile::exists(base + ".dat"));
}

TEST_F(LocalDownloadInfoTest, ListFiltersAndFileInUse) {
    WriteTestFile(TCategoryList::FileName(), "Music\tmp3\tNo\t\tYes\r\n");
    SetCategories(std::make_unique<TCategoryList>());
    TLocalDownloadinfo a(std::make_unique<TUrl>("http://h/a"), "");
    TLocalDownloadinfo b(std::make_unique<TUrl>("http://h/b"), "");
    a.LocalFileName = "/Home/Me/A.ZIP";
    a.Status = Vocabulary().Done;
    a.LastActivity = 100;
    b.Status = Vocabulary().Paused;
    b.Category = Categories().GetByName("Music");
    a.RetryTimer = std::make_unique<QTimer>();
    TLDIList list;
    EXPECT_EQ(list.Add(&a), 0);
    EXPECT_EQ(list.Add(&b), 1);
    EXPECT_TRUE(list.FileInUse("/home/me/a.zip"));
    EXPECT_FALSE(list.FileInUse("/home/me/b.zip"));
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.GetNotDone().Get(0), &b);
    EXPECT_EQ(list.GetWithCategory().Count(), 1);
    EXPECT_EQ(list.GetByCategory(b.Category).Get(0), &b);
    EXPECT_EQ(list.GetByStatus(Vocabulary().Done).Get(0), &a);
    EXPECT_EQ(list.GetDoneSince(100).Count(), 1);
    EXPECT_EQ(list.GetDoneSince(100.5).Count(), 0);
    EXPECT_EQ(list.GetByTimer(a.RetryTimer.get()), &a);
    EXPECT_EQ(list.GetByTimer(nullptr), nullptr);
    list.Remove(&a);
    EXPECT_EQ(list.Count(), 1);
}

} // namespace

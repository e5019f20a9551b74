// When the download system writes a record file: at once when the download is added, when
// a resume depends on the change (its parts divided), and as done when it ends, before its
// file is put in place; status changes in between wait up to a second and are written once,
// and whatever waits is written before the system goes. A record deleted meanwhile never
// comes back.
#include "FakeDownloadUi.h"

#include "downloads/Downloads.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/IniFile.h"
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

namespace {

class RecordSavesTest : public TempHomeTest {
protected:
    void SetUp() override {
        WriteString("Options", "PartialDownloadsDirectory", Partial());
        WriteBool("Options", "ShowSaveDialog", false);
        WriteBool("Options", "ShowCompletedDialog", false);
        WriteBool("Options", "TryLocalMirrorlist", false);
        WriteInteger("Options", "MaxSimultaneousDownloads", 1);
        nginx.AddFile("small.bin", small);
        nginx.AddFile("slow/big.bin", big);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    }
    void TearDown() override { system.reset(); }
    QString Partial() const { return home.Path() + "/partial"; }
    TDownloadSystem& System() {
        if (!system) system = std::make_unique<TDownloadSystem>(ui);
        return *system;
    }
    TLocalDownloadinfo* Add(const QString& path) {
        return System().AddDownload(
            std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(nginx.HttpUrl(path)), ""));
    }
    static QString Stored(const TLocalDownloadinfo* record, const char* key = "Status") {
        return TIniFile(record->DatFileName()).ReadString("Options", key, "");
    }
    // Each save puts another file in place (a spare that traded places with it, which may
    // be one the record had before) and so changes its time of change.
    static std::pair<qint64, qint64> FileIdentity(const TLocalDownloadinfo* record) {
        struct stat st {};
        if (::stat(QFile::encodeName(record->DatFileName()).constData(), &st) != 0) return {-1, -1};
        return {qint64(st.st_ino), qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    }

    const QByteArray small = RandomBytes(20'000, 3);
    const QByteArray big = RandomBytes(2'000'000, 4);
    NginxServer nginx{{{"/slow/", "100k"}}};
    FakeDownloadUi ui;
    std::unique_ptr<TDownloadSystem> system;
};

TEST_F(RecordSavesTest, ANewRecordIsOnDiskWithItsAddressBeforeAnyPartFileOfIt) {
    TLocalDownloadinfo* record = Add("/slow/big.bin");
    // written before AddDownload returned, not at the next save of the changes
    EXPECT_EQ(Stored(record, "URL"), nginx.HttpUrl("/slow/big.bin"));
    EXPECT_EQ(Stored(record, "LocalFileName"), record->LocalFileName);
    EXPECT_FALSE(record->LocalFileName.isEmpty());
}

TEST_F(RecordSavesTest, StatusChangesWaitAndAreWrittenOnceWithTheLastOne) {
    TLocalDownloadinfo* running = Add("/slow/big.bin");
    TLocalDownloadinfo* queued = Add("/small.bin");
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->Status == Vocabulary().Downloading; }, 30000));
    // the queued one is the business of the queue alone: several changes in a row
    const TVocabulary& v = Vocabulary();
    const auto before = FileIdentity(queued);
    const QString storedBefore = Stored(queued);
    for (const QString* status : {&v.Scheduled, &v.Paused, &v.Scheduled})
        System().SetRecordStatus(queued, *status, ImageIndex::Scheduled);
    EXPECT_TRUE(System().SavePendingFor(queued));
    EXPECT_EQ(FileIdentity(queued), before) << "a status change was written at once";
    EXPECT_EQ(Stored(queued), storedBefore);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stored(queued) == "Scheduled"; }, 10000));
    EXPECT_FALSE(System().SavePendingFor(queued));
}

TEST_F(RecordSavesTest, WhatWaitsIsWrittenWhenTheSystemGoes) {
    Add("/slow/big.bin");
    TLocalDownloadinfo* queued = Add("/small.bin");
    const QString dat = queued->DatFileName();
    System().SetRecordStatus(queued, Vocabulary().Scheduled, ImageIndex::Scheduled);
    ASSERT_TRUE(System().SavePendingFor(queued));
    system.reset();
    EXPECT_EQ(TIniFile(dat).ReadString("Options", "Status", ""), "Scheduled");
}

TEST_F(RecordSavesTest, ADeletedRecordIsNotBroughtBackByAWaitingSave) {
    Add("/slow/big.bin");
    TLocalDownloadinfo* queued = Add("/small.bin");
    const QString dat = queued->DatFileName();
    System().SetRecordStatus(queued, Vocabulary().Scheduled, ImageIndex::Scheduled);
    ASSERT_TRUE(System().SavePendingFor(queued));
    TLDIList doomed;
    doomed.Add(queued);
    System().DeleteDownloads(doomed);
    ASSERT_FALSE(QFile::exists(dat));
    System().SavePending(); // what the timer does a moment later
    EXPECT_FALSE(QFile::exists(dat));
    system.reset();
    EXPECT_FALSE(QFile::exists(dat));
}

TEST_F(RecordSavesTest, AFinishedDownloadIsStoredDoneWithItsSizeAtOnce) {
    WriteInteger("Options", "MaxSimultaneousDownloads", 3);
    TLocalDownloadinfo* record = Add("/small.bin");
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->Status == Vocabulary().Done; }, 30000));
    // handed to the record writer at the end, not left for the next save of the changes
    EXPECT_FALSE(System().SavePendingFor(record));
    TLocalDownloadinfo::WaitForSaves();
    EXPECT_EQ(Stored(record), "Done");
    EXPECT_EQ(Stored(record, "FileSize"), QString::number(small.size()));
    EXPECT_EQ(ReadTestFile(record->LocalFileName), small);
}

TEST_F(RecordSavesTest, ALoadedRecordIsNotWrittenAgainWhenItStarts) {
    WriteInteger("Options", "MaxSimultaneousDownloads", 3);
    QString dat;
    {
        TLocalDownloadinfo* record = Add("/slow/big.bin");
        dat = record->DatFileName();
        ASSERT_TRUE(QTest::qWaitFor([&] { return record->Status == Vocabulary().Downloading; }, 30000));
        System().PauseAll();
        system.reset();
    }
    TLocalDownloadinfo* loaded = nullptr;
    for (TLocalDownloadinfo* r : System().Downloads)
        if (r->DatFileName() == dat) loaded = r;
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->Placed());
    const auto before = FileIdentity(loaded);
    System().AddDownload(loaded);
    EXPECT_EQ(FileIdentity(loaded), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded->Status == Vocabulary().Done; }, 60000));
    EXPECT_EQ(ReadTestFile(loaded->LocalFileName), big);
}

} // namespace

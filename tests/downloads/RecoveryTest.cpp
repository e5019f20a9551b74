// What the download system makes of records after a crash, of failures that happen while a
// download is being set up, and of its queue when the program goes.
#include "FakeDownloadUi.h"

#include "downloads/Downloads.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "platform/IniFile.h"
#include "support/NginxServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

class RecoveryTest : public TempHomeTest {
protected:
    void SetUp() override {
        WriteString("Options", "PartialDownloadsDirectory", Partial());
        WriteBool("Options", "ShowSaveDialog", false);
        WriteBool("Options", "ShowCompletedDialog", false);
        WriteBool("Options", "TryLocalMirrorlist", false);
        WriteInteger("Options", "SmallestSplitSize", 100);
        nginx.AddFile("slow/a.bin", file);
        nginx.AddFile("slow/b.bin", file);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    }
    void TearDown() override { system.reset(); }
    QString Partial() const { return home.Path() + "/partial"; }
    TDownloadSystem& System() {
        if (!system) system = std::make_unique<TDownloadSystem>(ui);
        return *system;
    }
    // A record file as an earlier run left it.
    QString WriteRecord(const QString& base, const QString& status, const QString& local) {
        QDir().mkpath(Partial());
        TIniFile ini(Partial() + "/" + base + ".dat");
        ini.WriteString("Options", "URL", "http://127.0.0.1:1/gone.bin"); // no server there
        ini.WriteString("Options", "LocalFileName", local);
        ini.WriteString("Options", "Status", status);
        ini.WriteInt64("Options", "FileSize", file.size());
        ini.WriteInteger("Options", "NumOfParts", 2);
        EXPECT_TRUE(ini.UpdateFile());
        return Partial() + "/" + base;
    }
    TLocalDownloadinfo* Find(const QString& base) {
        for (TLocalDownloadinfo* r : System().Downloads)
            if (r->TempFileName == base) return r;
        return nullptr;
    }

    const QByteArray file = RandomBytes(400'000, 51);
    NginxServer nginx{{{"/slow/", "50k"}}};
    FakeDownloadUi ui;
    std::unique_ptr<TDownloadSystem> system;
};

TEST_F(RecoveryTest, RecordsLeftByACrashAreKeptWheneverTheirPartsAreOnDisk) {
    const QString out = home.DownloadDir();
    struct Case {
        const char* base;
        const char* status;      // as stored
        QList<qint64> parts;     // part files on disk
        bool outputWhole;        // the whole file is at the output's place
        const char* loaded;      // status after loading, nullptr: the record is dropped
    };
    const Case cases[] = {
        {"AAAAAAA1", "Downloading", {}, false, nullptr}, // never got a part
        {"AAAAAAA2", "Downloading", {200'000}, false, "Paused"},
        {"AAAAAAA3", "Combining files", {0, 200'000}, false, "Paused"},
        {"AAAAAAA4", "Combining files", {}, true, "Done"}, // delivered, not yet marked
        {"AAAAAAA5", "Combining files", {}, false, "Paused"},
        // delivered while the status stored last was an earlier one (status changes are
        // written a moment later): the known size says it had parts
        {"AAAAAAA6", "Downloading", {}, true, "Done"},
        {"AAAAAAA7", "Queued", {}, true, "Done"},
        {"AAAAAAA8", "Paused", {}, true, "Done"},
        {"AAAAAAA9", "Paused", {}, false, "Paused"},
        // stored done as its join began: cut short before the file was in place
        {"AAAAAAB1", "Done", {0}, false, "Paused"},
        {"AAAAAAB2", "Done", {0, 200'000}, false, "Paused"},
        // a later part left behind beside a delivered file is no join to finish
        {"AAAAAAB3", "Done", {200'000}, true, "Done"},
    };
    for (const Case& c : cases) {
        const QString local = out + "/" + c.base + ".bin";
        const QString base = WriteRecord(c.base, c.status, local);
        for (qint64 start : c.parts)
            WriteTestFile(base + "." + QString::number(start), file.mid(start, 200'000));
        if (c.outputWhole) WriteTestFile(local, file);
    }
    System();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const QString base = Partial() + "/" + c.base;
        TLocalDownloadinfo* r = Find(base);
        EXPECT_EQ(r != nullptr, c.loaded != nullptr);
        EXPECT_EQ(QFile::exists(base + ".dat"), c.loaded != nullptr);
        if (r && c.loaded) {
            EXPECT_EQ(r->Status, c.loaded);
        }
    }
}

TEST_F(RecoveryTest, AFirstPartStoredBeforeItsSizeResumesToTheWholeFile) {
    // The size learnt waits for the record's next save: a crash before it leaves the record
    // without a size beside a first part that may already hold every byte.
    const struct {
        const char* base;
        qint64 onDisk;
    } cases[] = {{"CCCCCCC1", 400'000}, {"CCCCCCC2", 150'000}, {"CCCCCCC3", 1}};
    QList<TLocalDownloadinfo*> records;
    for (const auto& c : cases) {
        const QString base = Partial() + "/" + c.base;
        QDir().mkpath(Partial());
        TIniFile ini(base + ".dat");
        ini.WriteString("Options", "URL", nginx.HttpUrl("/slow/a.bin"));
        ini.WriteString("Options", "LocalFileName", home.DownloadDir() + "/" + c.base + ".bin");
        ini.WriteString("Options", "Status", "Downloading");
        ini.WriteInt64("Options", "FileSize", 0);
        ini.WriteInteger("Options", "NumOfParts", -1);
        ASSERT_TRUE(ini.UpdateFile());
        WriteTestFile(base + ".0", file.left(c.onDisk));
    }
    for (const auto& c : cases) {
        TLocalDownloadinfo* r = Find(Partial() + "/" + c.base);
        ASSERT_NE(r, nullptr) << c.base;
        System().AddDownload(r);
        records.append(r);
    }
    for (int i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].base);
        TLocalDownloadinfo* r = records[i];
        ASSERT_TRUE(QTest::qWaitFor([&] { return r->Status == Vocabulary().Done; }, 60000))
            << r->Status.toStdString();
        EXPECT_EQ(r->FileSize, file.size());
        EXPECT_EQ(ReadTestFile(r->LocalFileName), file);
    }
}

TEST_F(RecoveryTest, AnInterruptedJoinFinishesWhenResumedWithTheServerGone) {
    const QString local = home.DownloadDir() + "/joined.bin";
    const QString base = WriteRecord("BBBBBBBB", "Combining files", local);
    // the join had appended half of the second part to the first
    WriteTestFile(base + ".0", file.left(300'000));
    WriteTestFile(base + ".200000", file.mid(200'000));
    TLocalDownloadinfo* r = Find(base);
    ASSERT_NE(r, nullptr);
    System().AddDownload(r);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r->Status == Vocabulary().Done; }, 30000)) << r->Status.toStdString();
    EXPECT_EQ(ReadTestFile(local), file);
    EXPECT_EQ(QDir(Partial()).entryList({"BBBBBBBB.*"}, QDir::Files), QStringList{"BBBBBBBB.dat"});
}

TEST_F(RecoveryTest, APartFileThatCannotBeOpenedEndsTheDownloadInsteadOfHangingIt) {
    WriteInteger("Options", "RetryTimes", 0);
    auto record = std::make_unique<TLocalDownloadinfo>(
        std::make_unique<TUrl>(nginx.HttpUrl("/slow/a.bin")), "");
    QDir().mkpath(record->TempFileName + ".0"); // a folder where the first part goes
    TLocalDownloadinfo* r = System().AddDownload(std::move(record));
    ASSERT_TRUE(QTest::qWaitFor([&] { return System().Downloaders.isEmpty(); }, 20000))
        << "the failure was never handled";
    EXPECT_EQ(r->ImageIndex, ImageIndex::Failed);
    EXPECT_EQ(System().AssociatedDownloader(r), nullptr);
}

TEST_F(RecoveryTest, PausingEverythingStartsNothingFromTheQueue) {
    WriteInteger("Options", "MaxSimultaneousDownloads", 1);
    TLocalDownloadinfo* a = System().AddDownload(
        std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(nginx.HttpUrl("/slow/a.bin")), ""));
    TLocalDownloadinfo* b = System().AddDownload(
        std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(nginx.HttpUrl("/slow/b.bin")), ""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->Status == Vocabulary().Queued; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->Status == Vocabulary().Downloading; }, 30000));
    System().PauseAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->Status == Vocabulary().Paused; }, 30000));
    QTest::qWait(300);
    EXPECT_EQ(b->Status, Vocabulary().Queued);
    EXPECT_TRUE(System().Downloaders.isEmpty());
}

TEST_F(RecoveryTest, ADownloadOfUnknownLengthPausesWhileItWaitsForItsPlace) {
    WriteInteger("Options", "MaxSimultaneousDownloads", 1);
    ScriptedHttpServer http;
    http.Serve("/n.bin", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + file});
    TLocalDownloadinfo* a = System().AddDownload(
        std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(nginx.HttpUrl("/slow/a.bin")), ""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->Status == Vocabulary().Downloading; }, 30000));
    // the save-as dialog is open: the download only learns about the file meanwhile
    WriteBool("Options", "ShowSaveDialog", true);
    TLocalDownloadinfo* n = System().AddDownload(
        std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(http.Url("/n.bin")), ""));
    ASSERT_EQ(ui.saveAsShown, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->Status == Vocabulary().Paused; }, 30000))
        << n->Status.toStdString();
    EXPECT_EQ(n->FileSize, -1);
    EXPECT_EQ(System().NumberOfDownloading(), 1);
    System().PauseAll();
}

} // namespace

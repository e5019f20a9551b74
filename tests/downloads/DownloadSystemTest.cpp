#include "FakeDownloadUi.h"

#include "downloads/Downloads.h"
#include "downloads/StartUp.h"
#include "downloads/Unit_Categories.h"
#include "engine/DMDownloader.h"
#include "engine/PartFiles.h"
#include "engine/Unit_SiteManager.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "platform/IniFile.h"
#include "support/NginxServer.h"
#include "support/PartRunner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

class DownloadSystemTest : public TempHomeTest {
protected:
    void SetUp() override {
        WriteString("Options", "PartialDownloadsDirectory", Partial());
        WriteBool("Options", "ShowSaveDialog", false);
        WriteBool("Options", "ShowCompletedDialog", false);
        WriteBool("Options", "TryLocalMirrorlist", false);
        WriteInteger("Options", "SmallestSplitSize", 100);
        WriteInteger("Options", "TimeOutTime", 5000);
        WriteInteger("Options", "MirrorTimeOutTime", 5000);
        nginx.AddFile("file.bin", file);
        for (const char* name : {"q1.bin", "q2.bin", "q3.bin", "q4.bin", "first.bin"})
            nginx.AddFile(QString("slow/") + name, file);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    }
    void TearDown() override {
        system.reset();
        SetCategories(nullptr);
    }
    QString Partial() const { return home.Path() + "/partial"; }
    QString Downloads() const { return home.DownloadDir(); }
    TDownloadSystem& System() {
        if (!system) system = std::make_unique<TDownloadSystem>(ui);
        return *system;
    }
    TLocalDownloadinfo* Add(const QString& path) {
        return System().AddDownload(
            std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(nginx.HttpUrl(path)), ""));
    }
    bool WaitFor(TLocalDownloadinfo* record, const QString& status, int ms = 30000) {
        return QTest::qWaitFor([&] { return record->Status == status; }, ms);
    }
    QStringList PartFiles() const {
        QStringList parts;
        for (const QString& name : QDir(Partial()).entryList(QDir::Files))
            if (IsPartFileName(name)) parts.append(name);
        return parts;
    }

    const QByteArray file = RandomBytes(1'000'000, 5);
    NginxServer nginx{{{"/slow/", "150k"}}};
    FakeDownloadUi ui;
    std::unique_ptr<TDownloadSystem> system;
};

TEST_F(DownloadSystemTest, AFourthDownloadWaitsInTheQueueUntilAPlaceFrees) {
    WriteInteger("Options", "MaxSimultaneousDownloads", 3);
    const TVocabulary& v = Vocabulary();
    TLocalDownloadinfo* running[3];
    for (int i = 0; i < 3; ++i)
        running[i] = Add("/slow/q" + QString::number(i + 1) + ".bin");
    for (TLocalDownloadinfo* r : running)
        ASSERT_TRUE(WaitFor(r, v.Downloading));

    TLocalDownloadinfo* fourth = Add("/slow/q4.bin");
    EXPECT_EQ(fourth->Status, v.Queued);
    EXPECT_EQ(fourth->ImageIndex, ImageIndex::Queued);
    EXPECT_EQ(System().AssociatedDownloader(fourth), nullptr);
    EXPECT_EQ(System().NumberOfDownloading(), 3);
    const int row = System().List().AssociatedRow(fourth);
    ASSERT_GE(row, 0);
    EXPECT_EQ(System().List().Node(row).Status, v.Queued);
    // It waits without a downloader: nothing of it asks a server before its turn.
    for (const auto& holder : System().DownloadFormsList)
        EXPECT_NE(holder->Downloader->DownloadInfo, fourth);

    System().AssociatedDownloader(running[0])->Pause();
    EXPECT_EQ(running[0]->Status, v.Paused);
    EXPECT_EQ(running[0]->ImageIndex, ImageIndex::Paused);
    TDownloader* started = System().AssociatedDownloader(fourth);
    ASSERT_NE(started, nullptr);
    EXPECT_NE(System().GetDownloadForms(started), nullptr);
    EXPECT_NE(fourth->Status, v.Queued);
    EXPECT_EQ(System().NumberOfDownloading(), 3);

    ASSERT_TRUE(WaitFor(fourth, v.Done));
    EXPECT_EQ(ReadTestFile(Downloads() + "/q4.bin"), file);
}

TEST_F(DownloadSystemTest, AJoiningDownloadDoesNotTakeAPlace) {
    WriteInteger("Options", "MaxSimultaneousDownloads", 1);
    const TVocabulary& v = Vocabulary();
    TLocalDownloadinfo* first = Add("/slow/first.bin");
    TLocalDownloadinfo* second = Add("/file.bin");
    EXPECT_EQ(second->Status, v.Queued);
    // what the list showed for both at every change of a row
    QList<QPair<QString, QString>> seen;
    QObject scope;
    QObject::connect(&System().List(), &QAbstractItemModel::dataChanged, &scope, [&] {
        seen.append({first->Status, second->Status});
    });

    ASSERT_TRUE(WaitFor(second, v.Done));
    ASSERT_TRUE(WaitFor(first, v.Done));
    const bool startedWhileJoining = std::any_of(seen.begin(), seen.end(), [&](const auto& s) {
        return s.first.startsWith(v.CombiningFiles) && s.second != v.Queued;
    });
    EXPECT_TRUE(startedWhileJoining);
    EXPECT_EQ(ReadTestFile(Downloads() + "/first.bin"), file);
    EXPECT_EQ(ReadTestFile(Downloads() + "/file.bin"), file);
}

TEST_F(DownloadSystemTest, ANewDownloadIsNamedInsideTheChosenFolder) {
    WriteInteger("Options", "RetryTimes", 0); // none of these files exists: give up at once
    const QString archives = home.Path() + "/archives/";
    WriteTestFile(TCategoryList::FileName(),
                  ("Archives\tzip\tYes\t" + archives + "\tNo\r\n").toUtf8());
    SetCategories(std::make_unique<TCategoryList>());
    WriteTestFile(Downloads() + "/taken.bin", "x");
    const QString dated = Downloads() + "/" + GetDateFolderName() + "/";
    const struct {
        bool dateFolders, saveDialog;
        QString path, expected;
    } cases[] = {
        {false, false, "/a%20b.bin", Downloads() + "/a b.bin"},
        {false, false, "/a%20b.bin", Downloads() + "/a b(1).bin"}, // the list holds the first
        {false, false, "/taken.bin", Downloads() + "/taken(1).bin"},
        {false, false, "/..%2F..%2Fx", Downloads() + "/..%2F..%2Fx"},
        {false, false, "/a\\..\\b", Downloads() + "/b"},
        {false, false, "/c:evil.bin", Downloads() + "/evil.bin"},
        {false, false, "/dir/", Downloads() + "/" + Vocabulary().Unknown},
        {true, false, "/a%20b.bin", dated + "a b.bin"},
        {true, false, "/song.zip", archives + "song.zip"}, // the category wins over the date
        {false, true, "/tune.zip", archives + "tune.zip"},
        {false, true, "/ask.bin", ""}, // the save-as dialog decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        WriteBool("Options", "DateFolders", c.dateFolders);
        WriteBool("Options", "ShowSaveDialog", c.saveDialog);
        const int dialogs = ui.saveAsShown;
        TLocalDownloadinfo* record = Add(c.path);
        EXPECT_EQ(record->LocalFileName, c.expected);
        EXPECT_EQ(ui.saveAsShown, dialogs + (c.expected.isEmpty() ? 1 : 0));
        EXPECT_EQ(System().InList(record), !c.expected.isEmpty());
        if (c.expected.startsWith(archives)) {
            ASSERT_NE(record->Category, nullptr);
            EXPECT_EQ(record->Category->Name, "Archives");
        }
    }
    EXPECT_TRUE(QFileInfo(dated).isDir());
}

TEST_F(DownloadSystemTest, AFailingDownloadIsRetriedWithACountdownThenGivenUp) {
    WriteInteger("Options", "RetryDelay", 1);
    WriteInteger("Options", "RetryTimes", 2);
    WriteBool("Options", "AutoCloseAfterDownloads", true);
    // a visible progress window would turn the status into "Couldn't connect to host"
    WriteBool("Options", "ShowDownloadWindow", false);
    const QString countdown = Vocabulary().FileNotFound + " (1)";
    QStringList shown; // the status column at every change of the row
    TLocalDownloadinfo* record = nullptr;
    QObject scope;
    QObject::connect(&System().List(), &QAbstractItemModel::dataChanged, &scope, [&] {
        const int row = System().List().AssociatedRow(record);
        if (row >= 0 && (shown.isEmpty() || shown.last() != System().List().Node(row).Status))
            shown.append(System().List().Node(row).Status);
    });
    record = Add("/missing.bin");

    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.exits > 0; }, 20000));
    EXPECT_EQ(shown.count(countdown), 2) << shown.join(" | ").toStdString();
    EXPECT_EQ(record->Status, Vocabulary().FileNotFound);
    EXPECT_EQ(record->ImageIndex, ImageIndex::Failed);
    EXPECT_EQ(record->RetryTimer, nullptr);
    EXPECT_EQ(System().AssociatedDownloader(record), nullptr);
    EXPECT_TRUE(System().InList(record));
    EXPECT_EQ(ui.exits, 1);
}

TEST_F(DownloadSystemTest, TheLastDownloadToFinishShutsDownAndIsKeptAsDone) {
    WriteBool("Options", "AutoCloseAfterDownloads", true);
    ui.shutdownAfterDownloading = true;
    TLocalDownloadinfo* record = Add("/file.bin");
    ASSERT_TRUE(WaitFor(record, Vocabulary().Done));
    EXPECT_EQ(ReadTestFile(Downloads() + "/file.bin"), file);
    EXPECT_EQ(ui.shutDowns, 1);
    EXPECT_EQ(ui.exits, 0); // the program does not close itself first
    EXPECT_EQ(TIniFile(record->DatFileName()).ReadString("Options", "Status", ""), "Done");
    const rNode& row = System().List().Node(System().List().AssociatedRow(record));
    EXPECT_EQ(row.Completed, row.Total);
    EXPECT_TRUE(PartFiles().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return System().DownloadFormsList.empty(); }, 5000));
}

TEST_F(DownloadSystemTest, ASuccessfulDownloadLeavesTheListWhenSoSet) {
    WriteBool("Options", "RemoveSuccessfulDownloadFromList", true);
    WriteBool("Options", "ShowCompletedDialog", true);
    TLocalDownloadinfo* record = Add("/file.bin");
    const QString dat = record->DatFileName();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.completeShown > 0; }, 30000));
    EXPECT_EQ(System().Downloads.Count(), 0);
    EXPECT_EQ(System().List().rowCount(), 0);
    EXPECT_FALSE(QFile::exists(dat));
    EXPECT_TRUE(PartFiles().isEmpty());
    EXPECT_EQ(ReadTestFile(Downloads() + "/file.bin"), file);
}

TEST_F(DownloadSystemTest, AnAbortedDownloadLosesItsRecordAndFiles) {
    TLocalDownloadinfo* record = Add("/slow/q1.bin");
    const QString dat = record->DatFileName();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return PartFiles().size() > 1 &&
                   PartBytes(record->TempFileName) > 0;
        },
        30000));
    ASSERT_EQ(ui.progressCreated, 1);
    System().AssociatedDownloader(record)->Abort();
    EXPECT_FALSE(QFile::exists(dat));
    EXPECT_TRUE(PartFiles().isEmpty());
    EXPECT_EQ(System().Downloads.Count(), 0);
    EXPECT_EQ(System().List().rowCount(), 0);
    EXPECT_TRUE(System().Downloaders.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return System().DownloadFormsList.empty(); }, 5000));
}

// What the credentials window does with the user's answer to the question of slot: OK
// stores the credentials for its site and realm and restarts every slot waiting for them
// through the download system; Cancel fails them there.
void AnswerCredentials(TDownloadSystem& system, TDownloader* downloader, TPartDownloadSlot* slot,
                       bool ok) {
    const TUrl site = slot->Mirror->Url;
    const QString realm = slot->Realm;
    TSiteManager& sites = SiteManager();
    if (ok) sites.SetCredentials(site, realm, "pw", "joe");
    while (TPartDownloadSlot* waiting = sites.PopWaitingSlot(site, realm)) {
        if (ok) {
            waiting->Mirror->Url.User = "joe";
            waiting->Mirror->Url.Password = "pw";
            system.SlotAuthenticated(downloader, waiting);
        } else {
            if (waiting->Realm != realm) break;
            system.AbortSlotAuthenticated(downloader, waiting);
        }
    }
}

const QByteArray kGoodLogin = "Basic " + QByteArray("joe:pw").toBase64();
const QByteArray kChallenge = ScriptedHttpServer::Response(
    401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"Members\""}, "login page");

TEST_F(DownloadSystemTest, OneAnswerRestartsEverySlotOfTheDownloadWaitingForTheRealm) {
    // the first part comes freely and waits after its first bytes; the later parts need a login
    ScriptedHttpServer server;
    server.ServeBy("/f.bin", [&](const ScriptedHttpServer::Request& r) {
        const QByteArray range = r.headers.value("range", "bytes=0-");
        const QByteArray bytes = ScriptedHttpServer::FileResponse(file, r);
        if (range.startsWith("bytes=0-"))
            return ScriptedHttpServer::Reply{bytes, true, bytes.indexOf("\r\n\r\n") + 1004};
        if (r.headers.value("authorization") != kGoodLogin)
            return ScriptedHttpServer::Reply{kChallenge};
        return ScriptedHttpServer::Reply{bytes, true, 0};
    });
    TLocalDownloadinfo* record = System().AddDownload(
        std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(server.Url("/f.bin")), ""));
    TDownloader* downloader = System().AssociatedDownloader(record);
    ASSERT_NE(downloader, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.credentialsAsked == 3; }, 30000));
    QList<TPartDownloadSlot*> asking;
    for (const auto& [d, slot] : ui.questions) {
        EXPECT_EQ(d, downloader);
        EXPECT_EQ(slot->Realm, "Members");
        asking.append(slot);
    }
    EXPECT_EQ(asking,
              (QList<TPartDownloadSlot*>{downloader->Slots.GetSlot(1), downloader->Slots.GetSlot(2),
                                         downloader->Slots.GetSlot(3)}));

    AnswerCredentials(System(), downloader, asking[0], true);
    // every waiting slot asks again with the login (held until all three have)
    const auto loggedIn = [&] {
        QStringList ranges;
        for (const auto& r : server.Requests())
            if (r.headers.value("authorization") == kGoodLogin)
                ranges.append(QString(r.headers.value("range")));
        ranges.sort();
        return ranges;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return loggedIn().size() == 3; }, 30000))
        << loggedIn().join(" | ");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(loggedIn()[i].startsWith("bytes=" + QString::number((i + 1) * 250'000) + "-"))
            << loggedIn().join(" | ");

    server.ReleaseHeld(); // the parts go on and the file is joined
    ASSERT_TRUE(WaitFor(record, Vocabulary().Done));
    EXPECT_EQ(ReadTestFile(Downloads() + "/f.bin"), file);
    EXPECT_EQ(ui.credentialsAsked, 3); // nobody asked again
    EXPECT_EQ(server.Requests().size(), 7);
}

TEST_F(DownloadSystemTest, CancellingTheLoginFailsTheDownloadWithCouldntLogin) {
    WriteInteger("Options", "RetryTimes", 0);
    WriteBool("Options", "ShowDownloadWindow", false);
    ScriptedHttpServer server;
    server.Serve("/f.bin", {kChallenge});
    TLocalDownloadinfo* record = System().AddDownload(
        std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(server.Url("/f.bin")), ""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.credentialsAsked == 1; }, 30000));
    const auto [downloader, slot] = ui.questions.first();
    EXPECT_EQ(downloader, System().AssociatedDownloader(record));
    AnswerCredentials(System(), downloader, slot, false);
    ASSERT_TRUE(WaitFor(record, Vocabulary().CouldntLogin));
    EXPECT_EQ(record->ImageIndex, ImageIndex::Failed);
    EXPECT_EQ(ui.credentialsAsked, 1);
    EXPECT_EQ(server.Requests().size(), 1);
    EXPECT_FALSE(QFile::exists(Downloads() + "/f.bin"));
}

// Record files as an earlier run left them.
class StartUpTest : public TempHomeTest {
protected:
    void SetUp() override { WriteString("Options", "PartialDownloadsDirectory", Partial()); }
    QString Partial() const { return home.Path() + "/partial"; }
    QString Base(const QString& name) const { return Partial() + "/" + name; }
    void WriteRecord(const QString& name, const QString& local, const QString& status) {
        QByteArray text = "[Options]\r\nURL=http://127.0.0.1:1/" + name.toUtf8() + "\r\n";
        if (!local.isEmpty()) text += "LocalFileName=" + local.toUtf8() + "\r\n";
        text += "Status=" + status.toUtf8() + "\r\nNumOfParts=1\r\n";
        WriteTestFile(Base(name) + ".dat", text);
    }
    FakeDownloadUi ui;
};

TEST_F(StartUpTest, LoadingTheListDropsUnusableRecordsAndStopsRunningOnes) {
    const QString here = home.Path() + "/here.bin";
    WriteTestFile(here, "x");
    const QString gone = home.Path() + "/gone.bin";
    const struct {
        QString name, local, status;
        bool kept;
        QString loaded; // the status after loading, also as stored
    } cases[] = {
        {"NOLOCAL1", "", "Paused", false, ""},
        {"DLNOPART", gone, "Downloading", false, ""},
        {"DLPART01", gone, "Downloading", true, "Paused"},
        {"QUEUED01", gone, "Queued", true, "Paused"},
        // a finished file that was deleted keeps its row until the user removes it
        {"DONEGONE", gone, "Done", true, "Done"},
        {"DONEHERE", here, "Done", true, "Done"},
        {"SCHEDULD", gone, "Scheduled", true, "Scheduled"},
    };
    for (const auto& c : cases)
        WriteRecord(c.name, c.local, c.status);
    WriteTestFile(Base("DLPART01") + ".0", "abc");

    TDownloadSystem system(ui);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QFile::exists(Base(c.name) + ".dat"), c.kept);
        const auto it = std::find_if(
            system.Downloads.begin(), system.Downloads.end(),
            [&](const TLocalDownloadinfo* r) { return r->TempFileName == Base(c.name); });
        ASSERT_EQ(it != system.Downloads.end(), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ((*it)->Status, c.loaded);
        EXPECT_EQ(TIniFile(Base(c.name) + ".dat").ReadString("Options", "Status", ""), c.loaded);
    }
    EXPECT_EQ(system.Downloaders.size(), 0);
}

TEST_F(StartUpTest, AFinishedDownloadWhoseFileIsGoneLeavesOnlyWhenTheUserAskedForIt) {
    WriteRecord("DONEGONE", home.Path() + "/gone.bin", "Done");
    WriteBool("Options", "RemoveUnexistingFilesFromList", true);
    TDownloadSystem system(ui);
    EXPECT_EQ(system.Downloads.Count(), 0);
    EXPECT_FALSE(QFile::exists(Base("DONEGONE") + ".dat"));
}

TEST_F(StartUpTest, BadRecordFilesAreKeptAsideAndTheOthersLoad) {
    const QString local = home.Path() + "/file.bin";
    WriteRecord("GOODONE1", local, "Paused");
    const QByteArray binary("\x00\x01\x02[Options]\x00URL=http://x/\xff", 24);
    WriteTestFile(Base("BINARY01") + ".dat", binary);
    WriteTestFile(Base("TRUNCATE") + ".dat", "[Options]\r\nURL=http://127.0.0.1:1/t\r\nLocalFileN");
    // written under another regional format: the dates do not read, the download stays
    WriteTestFile(Base("LOCALE01") + ".dat",
                  "[Options]\r\nURL=http://127.0.0.1:1/l\r\nLocalFileName=" + local.toUtf8() +
                      "(1)\r\nStatus=Paused\r\n"
                      "Created=31.12.99 25:61\r\nLastActivity=\xe4\xf6\r\n");
    TDownloadSystem system(ui);
    QStringList loaded;
    for (const TLocalDownloadinfo* r : system.Downloads)
        loaded.append(QFileInfo(r->TempFileName).fileName());
    loaded.sort();
    EXPECT_EQ(loaded, (QStringList{"GOODONE1", "LOCALE01"}));
    // the unreadable record's bytes are still on disk, set aside
    const QStringList aside = QDir(Partial()).entryList({"BINARY01.dat.bad-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadTestFile(Partial() + "/" + aside[0]), binary);
}

TEST_F(StartUpTest, CleaningRemovesOnlyPartFilesWithoutARecord) {
    const struct {
        QString name;
        bool kept;
    } files[] = {
        {"A7K2M9QX.0", false}, {"A7K2M9QX.1048576", false},
        {"B0000000.3", true},  {"b0000000.DAT", true},  // a record file in another case
        {"C0000000.0", true},  {"C0000000.dat", true},
        // an interrupted save leaves its temporary file, with or without the record
        {"C0000000.dat.tmp-Ab12Cd", false}, {"D0000000.dat.tmp-zz99QQ", false},
        // the spare of record saves left by a program that did not end properly
        {".zarvo-spare-Xy12Zw", false}, {".zarvo-spare-notes", true},
        // the user's own files, should the folder be one of theirs
        {"notes.2024", true},  {"a.3", true},  {"7", true},  {"a7k2m9qx.0", true},
        {"A0000000.dat.bak", true}, {"b.tmp", true}, {"x.txt", true}, {"D0000000.12x", true},
    };
    for (const auto& f : files)
        WriteTestFile(Base(f.name), "data");
    CleanUpTempDirectory();
    for (const auto& f : files)
        EXPECT_EQ(QFile::exists(Base(f.name)), f.kept) << f.name.toStdString();
}

} // namespace

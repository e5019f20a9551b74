#include "engine/HTTPPartDownloader.h"
#include "engine/Unit_PartDownloadSlots.h"
#include "engine/Unit_SiteManager.h"
#include "foundation/Unit_Registry.h"
#include "support/NginxServer.h"
#include "support/PartRunner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// Records the states a slot passes on and waits for a final one.
struct SlotRunner {
    QList<TPartDownloaderState> states;
    explicit SlotRunner(TPartDownloadSlot& slot) {
        slot.OnChange = [this](TPartDownloadSlot*, TPartDownloaderState s) { states.append(s); };
    }
    TPartDownloaderState Wait() {
        const bool settled = QTest::qWaitFor(
            [this] { return !states.isEmpty() && PartRunner::Final(states.last()); }, 30000);
        SettleEvents();
        return settled ? states.last() : pdContacting;
    }
};

class SlotTest : public TempHomeTest {
protected:
    void SetUp() override {
        nginx.AddFile("file.bin", file);
        nginx.AddFile("slow/file.bin", file);
        nginx.AddFile("paced/file.bin", file);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
    }
    QString Base() const { return home.Path() + "/ABCDEFGH"; }
    TPartDownloadSlot* NewSlot(const QString& url, qint64 start = 0, qint64 end = 0) {
        mirrors.Add(std::make_unique<TFileMirror>(url));
        TPartDownloadSlot* slot = slots.NewSlot();
        slot->FileName = Base();
        slot->SetStartB(start);
        slot->SetEndB(end);
        slot->Mirror = mirrors.Get(mirrors.Count() - 1);
        return slot;
    }

    const QByteArray file = RandomBytes(200'000, 5);
    NginxServer nginx{{{"/slow/", "40k"}, {"/paced/", "100k"}}};
    ScriptedHttpServer scripted;
    TMirrorList mirrors;
    TPartDownloadSlots slots;
};

TEST_F(SlotTest, FirstSlotLearnsItsEndFromTheFileSize) {
    TPartDownloadSlot* slot = NewSlot(nginx.HttpUrl("/file.bin"));
    EXPECT_EQ(slot->StatusText, "Idle");
    SlotRunner run(*slot);
    slot->Start();
    EXPECT_EQ(slot->StatusText, "Contacting host");
    EXPECT_EQ(run.Wait(), pdPartDone);
    EXPECT_EQ(slot->EndB(), file.size() - 1);
    EXPECT_EQ(slot->FileName, Base() + ".0");
    EXPECT_EQ(slot->StatusText, "Done");
    EXPECT_EQ(slot->DoneBytes, file.size());
    EXPECT_EQ(slot->TransferCount(), file.size());
    EXPECT_EQ(ReadTestFile(Base() + ".0"), file);
}

TEST_F(SlotTest, AServerWithoutASizeLeavesTheEndOpen) {
    scripted.Serve("/f", {"HTTP/1.1 200 OK\r\n\r\n" + QByteArray(5000, 'n')});
    TPartDownloadSlot* slot = NewSlot(scripted.Url("/f"));
    SlotRunner run(*slot);
    slot->Start();
    EXPECT_EQ(run.Wait(), pdPartDone);
    EXPECT_EQ(slot->EndB(), 0);
    EXPECT_EQ(slot->TransferCount(), 5000);
}

TEST_F(SlotTest, UnsupportedAddressStartsNothing) {
    TPartDownloadSlot* slot = NewSlot("gopher://127.0.0.1/file.bin");
    slot->Start();
    EXPECT_EQ(slot->PartDownloader(), nullptr);
    EXPECT_EQ(slot->StatusText, "Idle");
}

TEST_F(SlotTest, RestartReusesTheTransferAndContinuesThePartFile) {
    TPartDownloadSlot* slot = NewSlot(nginx.HttpUrl("/slow/file.bin"));
    SlotRunner run(*slot);
    slot->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slot->TransferCount() > 20000; }, 30000));
    slot->Pause();
    EXPECT_EQ(run.Wait(), pdPaused);
    const TPartDownloader* first = slot->PartDownloader();
    const qint64 kept = QFileInfo(Base() + ".0").size();
    ASSERT_GT(kept, 20000);

    run.states.clear();
    slot->SetEndB(99999); // the rest of the range comes fast from the other location
    slot->Start(NewSlot(nginx.HttpUrl("/file.bin"))->Mirror);
    slots.DeleteSlot(1);
    EXPECT_EQ(slot->PartDownloader(), first);
    EXPECT_EQ(slot->BytesAtStart, kept);
    EXPECT_EQ(run.Wait(), pdPartDone) << slot->StatusText.toStdString();
    slot->ResizePartFile();
    EXPECT_EQ(ReadTestFile(Base() + ".0"), file.left(100000));
}

TEST_F(SlotTest, NoBytePastTheRangeEndLandsAndExtraBytesAreCutOff) {
    scripted.Serve("/f", {ScriptedHttpServer::Response(206, "Partial Content",
                                                       {"Content-Range: bytes 100-229/1000"},
                                                       QByteArray(130, 'r'))});
    TPartDownloadSlot* slot = NewSlot(scripted.Url("/f"), 100, 199);
    SlotRunner run(*slot);
    slot->Start();
    EXPECT_EQ(run.Wait(), pdPartDone);
    EXPECT_EQ(ReadTestFile(Base() + ".100"), QByteArray(100, 'r')); // the server sent 130
    EXPECT_EQ(slot->TransferCount(), 100);
    // a part file left longer than its range (a range cut short later) is cut back
    QFile longer(Base() + ".100");
    ASSERT_TRUE(longer.open(QIODevice::Append));
    longer.write(QByteArray(30, 'x'));
    longer.close();
    slot->ResizePartFile();
    EXPECT_EQ(ReadTestFile(Base() + ".100"), QByteArray(100, 'r'));
}

TEST_F(SlotTest, ErrorsMarkTheMirrorAndShowTheirText) {
    scripted.Serve("/f", {ScriptedHttpServer::Response(500, "Internal Oops")});
    TPartDownloadSlot* slot = NewSlot(scripted.Url("/f"));
    SlotRunner run(*slot);
    slot->Start();
    EXPECT_EQ(run.Wait(), pdError);
    EXPECT_TRUE(slot->Failed);
    EXPECT_EQ(slot->Mirror->ErrorState, fmeFileNotFound);
    EXPECT_EQ(slot->StatusText, "Internal Oops");

    TPartDownloadSlot* never = NewSlot(scripted.Url("/g"));
    SlotRunner runNever(*never);
    never->SetErrorState(fmeLoginFailed);
    EXPECT_EQ(runNever.states, QList<TPartDownloaderState>{pdError});
    EXPECT_EQ(never->StatusText, "Couldn't login");
    EXPECT_EQ(never->Mirror->ErrorState, fmeLoginFailed);
}

// A slot moved to another mirror while its transfer is still receiving (what the downloader
// does when a mirror fails or is slow). Mirrors may serve other bytes under one name: after
// the point the new mirror starts from, the part file holds the new mirror's bytes only.
TEST_F(SlotTest, AMirrorSwitchStopsTheTransferItReplacesAtOnce) {
    const QByteArray other = RandomBytes(file.size(), 9);
    scripted.ServeBy("/file.bin", [&](const ScriptedHttpServer::Request& request) {
        return ScriptedHttpServer::Reply{ScriptedHttpServer::FileResponse(other, request)};
    });
    TPartDownloadSlot* slot = NewSlot(nginx.HttpUrl("/paced/file.bin"), 0, file.size() - 1);
    SlotRunner run(*slot);
    slot->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slot->PartDownloader()->BytesOnDisk > 0; }, 30000));

    mirrors.Add(std::make_unique<TFileMirror>(scripted.Url("/file.bin")));
    slot->DropPartDownloader();
    slot->Start(mirrors.Get(mirrors.Count() - 1));
    const qint64 switchPoint = slot->PartDownloader()->BytesOnDisk;
    const QString partFile = slot->FileName;
    // The rest of this turn (a record saved, a slow disk) takes a while; the transfer let go
    // is still receiving meanwhile.
    QThread::msleep(500);
    EXPECT_EQ(QFileInfo(partFile).size(), switchPoint) << "the transfer let go wrote on";

    EXPECT_EQ(run.Wait(), pdPartDone);
    const QByteArray onDisk = ReadTestFile(partFile);
    EXPECT_TRUE(onDisk.left(switchPoint) == file.left(switchPoint));
    EXPECT_TRUE(onDisk.mid(switchPoint) == other.mid(switchPoint)) << "only the new mirror's bytes";
    EXPECT_EQ(slot->TransferCount(), file.size());
}

TEST_F(SlotTest, CollectionQueries) {
    EXPECT_TRUE(slots.AllPaused()); // no transfer anywhere
    TPartDownloadSlot* a = NewSlot(nginx.HttpUrl("/slow/file.bin"));
    TPartDownloadSlot* b = NewSlot(nginx.HttpUrl("/slow/file.bin"), 100000, 199999);
    b->Mirror = a->Mirror;
    NewSlot(nginx.HttpUrl("/file.bin")); // never started
    EXPECT_EQ(slots.NumberOfSlotsUsingFileMirror(a->Mirror), 2);
    int paused = 0;
    for (TPartDownloadSlot* s : {a, b})
        s->OnChange = [&](TPartDownloadSlot*, TPartDownloaderState st) {
            paused += st == pdPaused;
        };
    a->Start();
    b->Start();
    EXPECT_FALSE(slots.AllPaused());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->TransferCount() > 0; }, 30000));
    slots.PauseAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paused == 2; }, 30000));
    EXPECT_TRUE(slots.AllPaused());
    EXPECT_EQ(slots.GetSlot(-1), nullptr);
    EXPECT_EQ(slots.GetSlot(3), nullptr);
    slots.DeleteSlot(0);
    EXPECT_EQ(slots.Count(), 2);
    EXPECT_EQ(slots.GetSlot(0), b);
    // a deleted slot is still a valid object, and no longer counts for its mirror
    EXPECT_EQ(a->FileName, Base() + ".0");
    EXPECT_EQ(slots.NumberOfSlotsUsingFileMirror(a->Mirror), 1);
    ASSERT_GT(b->TransferCount(), 0);
    slots.RemovePartDownloader(b->PartDownloader());
    EXPECT_EQ(b->PartDownloader(), nullptr);
    EXPECT_EQ(b->TransferCount(), 0); // without its transfer: what it held when it began
}

TEST_F(SlotTest, OneAnswerRestartsEverySlotWaitingForTheRealm) {
    const QByteArray challenge = ScriptedHttpServer::Response(
        401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"Members\""});
    const QByteArray other = ScriptedHttpServer::Response(
        401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"Staff\""});
    const QByteArray good = "Basic " + QByteArray("joe:pw").toBase64();
    scripted.Serve("/a", {challenge});
    scripted.Serve("/b", {challenge});
    scripted.Serve("/c", {other});
    for (const char* t : {"/a", "/b"})
        scripted.ServeAuthorized(t, good, {ScriptedHttpServer::Response(200, "OK", {}, "data")});

    TSiteManager& sites = SiteManager();
    QList<TPartDownloadSlot*> all;
    int waiting = 0;
    for (const char* t : {"/a", "/b", "/c"}) {
        TPartDownloadSlot* slot = NewSlot(scripted.Url(t));
        slot->FileName = home.Path() + "/" + QString(t).mid(1);
        slot->OnChange = [&](TPartDownloadSlot* s, TPartDownloaderState st) {
            if (st == pdAuthRequired && !s->Authenticated) {
                sites.AddWaitingSlot(s->Mirror->Url, s->Realm, s);
                ++waiting;
            }
        };
        all.append(slot);
        slot->Start();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting == 3; }, 30000));

    // the user answers for the realm "Members"
    const TUrl site = all[0]->Mirror->Url;
    sites.SetCredentials(site, "Members", "pw", "joe");
    QList<TPartDownloadSlot*> restarted;
    while (TPartDownloadSlot* s = sites.PopWaitingSlot(site, "Members")) {
        s->Mirror->Url.User = "joe";
        s->Mirror->Url.Password = "pw";
        s->Authenticated = true;
        restarted.append(s);
        s->Start();
    }
    EXPECT_EQ(restarted, (QList<TPartDownloadSlot*>{all[0], all[1]}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return all[0]->StatusText == "Done" && all[1]->StatusText == "Done"; }, 30000));
    // the other realm still waits and has no credentials
    EXPECT_EQ(sites.GetUser(all[2]->Mirror->Url, "Staff"), "");
    EXPECT_EQ(sites.PopWaitingSlot(all[2]->Mirror->Url, "Staff"), all[2]);
}

} // namespace

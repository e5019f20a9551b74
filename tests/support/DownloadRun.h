#pragma once

#include "downloads/Unit_LocalDownloadInfo.h"
#include "engine/DMDownloader.h"
#include "engine/PartFiles.h"
#include "engine/Unit_CombineParts.h"
#include "platform/DateTime.h"
#include "support/TempHome.h"

#include <QTest>
#include <QTimer>

// One download driven as the download system drives it: the record, its downloader, the
// time-out check, and what the events said.
struct DownloadRun {
    std::unique_ptr<TLocalDownloadinfo> record;
    std::unique_ptr<TDownloader> downloader;
    bool allDone = false, failed = false;
    QTimer timeOuts; // the download system checks every second; the tests check more often

    // A new download of url into local, or (url empty) the record of base on disk.
    DownloadRun(const QString& url, const QString& local, const QString& base = {}) {
        if (url.isEmpty()) {
            record = std::make_unique<TLocalDownloadinfo>(nullptr, base);
        } else {
            record = std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(url), base);
            record->LocalFileName = local;
            record->Save();
        }
    }
    void Start(int split, bool localMirrors = false) {
        downloader = std::make_unique<TDownloader>(record.get(), split, localMirrors, true, true, true);
        Follow();
    }
    // With the mirror list, and ping times fixed by pinger ("host:port" -> ms) that are all
    // known before the first connection is made, so that the split sees them.
    void StartPinged(int split, TPinger pinger) {
        downloader = std::make_unique<TDownloader>(record.get(), split, true, true, false, false,
                                                   std::move(pinger));
        int pinged = 0;
        downloader->OnPingedMirror = [&](TDownloader*, TFileMirror*, int) { ++pinged; };
        EXPECT_TRUE(QTest::qWaitFor([&] { return pinged == downloader->Mirrors.Count(); }, 30000));
        downloader->OnPingedMirror = nullptr;
        downloader->CanStartNow = true;
        // as the constructor does when it may start: a record with parts on disk resumes
        if (record->NumOfParts != -1 && !PartFiles(record->TempFileName).empty())
            downloader->CreateParts();
        else
            downloader->Slots.GetSlot(0)->Start();
        Follow();
    }
    static TPinger FixedPings(QHash<QString, int> times) {
        return [times](const QString& host, int port) {
            return times.value(host + ":" + QString::number(port), -1);
        };
    }

private:
    void Follow() {
        downloader->OnAllPartsDone = [this](TDownloader*) { allDone = true; };
        downloader->OnDownloadError = [this](TDownloader*) { failed = true; };
        downloader->StartDownload();
        QObject::connect(&timeOuts, &QTimer::timeout,
                         [this] { downloader->CheckSlotsForTimeOut(TickCount()); });
        timeOuts.start(100);
    }

public:
    // True when every part arrived; false after an error or after ms.
    bool Wait(int ms = 60000) {
        return QTest::qWaitFor([this] { return allDone || failed; }, ms) && allDone;
    }
    // Joins the parts as the download system does and gives the file's bytes.
    QByteArray Join() {
        bool joined = false;
        TCombineParts::Start({record->TempFileName, record->LocalFileName, record->FileSize},
                             {{}, {}, [&](bool) { joined = true; }});
        EXPECT_TRUE(QTest::qWaitFor([&] { return joined; }, 60000));
        return ReadTestFile(record->LocalFileName);
    }
};

// The desktop program's list: how long loading 10,000 record files and showing them takes,
// and the longest stall of the UI thread while a download runs at full loopback speed with
// the list visible.
#include "BenchEnvironment.h"
#include "EventWait.h"
#include "TickGapMeter.h"
#include "downloads/Downloads.h"
#include "foundation/Unit_Registry.h"
#include "platform/DateTime.h"
#include "support/NginxServer.h"
#include "ui/main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Record files of finished downloads, written as the program writes them.
void WriteRecords(const QString& folder, int count) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString base = folder + QString("/R%1").arg(i, 7, 10, QChar('0'));
        TLocalDownloadinfo r(std::make_unique<TUrl>(QString("http://host/file%1.zip").arg(i)), base);
        r.LocalFileName = QString("/srv/files/file%1.zip").arg(i);
        r.SetStatus("Done");
        r.ImageIndex = 8;
        r.FileSize = 1000 + i;
        r.Created = Now() - i / 100.0;
        r.Save();
    }
}

} // namespace

int main(int argc, char** argv) {
    ReadLocalTimeZoneOnce(); // as zarvo's own main does
    QTemporaryDir root;
    IsolateEnvironment(root.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? atoi(argv[1]) : 10000;
    const int sizeMb = argc > 2 ? atoi(argv[2]) : 512;

    WriteBool("Options", "RemoveUnexistingFilesFromList", false);
    WriteBool("Options", "ShowSaveDialog", false);
    WriteBool("Options", "SearchMirrors", false);
    WriteRecords(TLocalDownloadinfo::PartialDownloadsFolder(), records);

    QElapsedTimer load;
    load.start();
    auto form = std::make_unique<TForm_Main>(QStringList{});
    form->resize(1000, 700);
    form->show();
    QApplication::processEvents();
    form->repaint();
    const double loadMs = load.nsecsElapsed() / 1e6;
    std::printf("load+show %d records: %.0f ms (%d rows)\n", records, loadMs,
                form->DownloadSystem()->List().rowCount());

    NginxServer nginx;
    QFile big(nginx.Root() + "/big.bin");
    QDir().mkpath(nginx.Root());
    if (!big.open(QIODevice::WriteOnly)) return 1;
    const QByteArray chunk(1 << 20, 'z');
    for (int i = 0; i < sizeMb; ++i) big.write(chunk);
    big.close();
    if (!nginx.Start()) return 1;
    TickGapMeter meter;
    meter.Start();
    QElapsedTimer run;
    run.start();
    form->AddUrlText(nginx.HttpUrl("/big.bin"));
    // Found once: looking through 10,000 records at every turn would be a stall of its own.
    TLocalDownloadinfo* record = nullptr;
    for (TLocalDownloadinfo* r : form->DownloadSystem()->Downloads)
        if (r->LocalFileName.endsWith("/big.bin")) record = r;
    double joinAt = -1; // when the join began, to tell the phases apart
    const bool done = record && WaitUntil([&] {
        if (joinAt < 0 && record->Status.startsWith("Combining")) joinAt = run.elapsed() / 1000.0;
        return record->Status == "Done";
    }, 600000);
    meter.Stop();
    std::printf("download %d MiB with the list visible: %s in %.1f s (join from %.2f s), longest UI "
                "stall %.1f ms ending at %.2f s\n",
                sizeMb, done ? "done" : "NOT done", run.elapsed() / 1000.0, joinAt,
                meter.LongestGapMs(), meter.LongestGapEndS());
    form->DoBeforeTerminate();
    form.reset();
    return done ? 0 : 1;
}

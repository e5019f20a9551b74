// Times loading a long download list and showing it: N record files (half of them paused
// with two part files, a quarter done, a quarter queued) are written into the partial
// downloads folder and loaded once, as an earlier run of the program leaves them. Then,
// each run: the download system loads them (after the start-up cleaning, as a start does),
// and the list is shown: every record gets its row, every cell is read as the list view and
// `zarvo-cli --list` read it, and the rows are sorted by "Completed". The goal is one
// second for each with 10,000 records.
//
//   list_bench [--records N] [--runs N]
#include "BenchEnvironment.h"
#include "ResultTable.h"

#include "downloads/DownloadListModel.h"
#include "downloads/DownloadUi.h"
#include "downloads/Downloads.h"
#include "downloads/StartUp.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kGoalSeconds = 1.0;

// A user interface that is never asked for anything: nothing is downloaded here.
class NoUi : public TDownloadUi {
public:
    std::unique_ptr<TSaveAsWindow> ShowSaveAs(TDownloadForms&) override { return nullptr; }
    std::unique_ptr<TProgressWindow> CreateProgress(TDownloadForms&) override { return nullptr; }
    std::unique_ptr<TCompleteWindow> CreateComplete(TDownloadForms&) override { return nullptr; }
    void AskCredentials(TDownloader*, TPartDownloadSlot*) override {}
    void ShowMessage(const QString&) override {}
    void HangUp() override {}
    void ShutDown() override {}
    void ExitProgram() override {}
    bool ShutdownAfterDownloading() const override { return false; }
};

void WriteRecords(const QString& folder, int count) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString base = folder + "/" + QString("L%1").arg(i, 7, 10, QChar('0'));
        const char* status = i % 4 == 0 ? "Done" : i % 4 == 1 ? "Queued" : "Paused";
        TIniFile ini(base + ".dat");
        ini.WriteString("Options", "URL", QString("http://127.0.0.1:1/file%1.bin").arg(i));
        ini.WriteString("Options", "LocalFileName", folder + QString("/../out/file%1.bin").arg(i));
        ini.WriteString("Options", "Status", status);
        ini.WriteInt64("Options", "FileSize", 2'000'000);
        ini.WriteInteger("Options", "NumOfParts", 2);
        ini.UpdateFile();
        if (i % 4 == 0) continue;
        for (const char* part : {".0", ".1000000"}) {
            QFile f(base + part);
            if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(i % 1000, 'x'));
        }
    }
    // a done download keeps its file
    QDir().mkpath(folder + "/../out");
    for (int i = 0; i < count; i += 4) QFile(folder + QString("/../out/file%1.bin").arg(i)).open(QIODevice::WriteOnly);
}

} // namespace

int main(int argc, char** argv) {
    ReadLocalTimeZoneOnce(); // as the programs do
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"records", "records in the list", "N", "10000"});
    parser.addOption({"runs", "repetitions", "N", "3"});
    parser.process(app);
    const int records = parser.value("records").toInt();
    const int runs = parser.value("runs").toInt();

    QTemporaryDir root;
    IsolateEnvironment(root.path());
    const QString folder = root.path() + "/partial";
    WriteString("Options", "PartialDownloadsDirectory", folder);
    WriteBool("Options", "RemoveUnexistingFilesFromList", false);
    WriteRecords(folder, records);
    {
        NoUi ui;
        TDownloadSystem first(ui); // stores the dates the records lack, as a first start does
    }

    MethodResult load{"load", {}, {}, {}, -1}, list{"list", {}, {}, {}, -1};
    for (int run = 0; run < runs; ++run) {
        NoUi ui;
        QElapsedTimer timer;
        timer.start();
        CleanUpTempDirectory();
        TDownloadSystem system(ui);
        load.seconds.append(timer.nsecsElapsed() / 1e9);

        timer.restart();
        TDownloadListModel& model = system.List();
        model.ShowAll(); // the view the main window starts with
        qint64 cells = 0;
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                cells += model.data(model.index(row, column), Qt::DisplayRole).toString().size();
        model.sort(TDownloadListModel::ColCompleted, Qt::AscendingOrder);
        list.seconds.append(timer.nsecsElapsed() / 1e9);
        if (model.rowCount() != records || cells == 0) {
            std::fprintf(stderr, "list_bench: %d rows of %d records\n", model.rowCount(), records);
            return 1;
        }
    }
    std::printf("%d records (a quarter done, the others with two part files)\n", records);
    for (const MethodResult& r : {load, list}) {
        QStringList all;
        for (double s : r.seconds) all.append(QString::number(s, 'f', 3));
        const double median = Median(r.seconds);
        std::printf("%-5s median %.3f s  runs %s  goal <= %.1f s: %s\n", qPrintable(r.method), median,
                    qPrintable(all.join(' ')), kGoalSeconds, median <= kGoalSeconds ? "met" : "NOT met");
    }
    return 0;
}

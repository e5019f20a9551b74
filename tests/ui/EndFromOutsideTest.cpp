// The desktop program told to end from outside (SIGTERM: a kill, a log-out, a shut-down)
// while a download runs, while it starts, while it joins, and twice. It stores what Exit
// stores, keeps its records and part files, and a new start reads every record and
// finishes the file byte for byte.
#include "downloads/Downloads.h"
#include "downloads/Unit_Categories.h"
#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_Registry.h"
#include "platform/IniFile.h"
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"
#include "ui/MessageBoxes.h"
#include "ui/main.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

class EndFromOutsideTest : public TempHomeTest {
protected:
    void SetUp() override {
        nginx.AddFile("slow/f.bin", slowFile);
        nginx.AddFile("big.bin", bigFile);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
        SetCategories(nullptr);
        WriteBool("Options", "ShowSaveDialog", false);
        WriteBool("Options", "SearchMirrors", false);
        WriteInteger("Options", "SplitParts", 4);
        WriteInteger("Options", "RetryTimes", 0);
        SetMessageBoxHandler([](const QString&, TMessageKind) { return true; });
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        SetCategories(nullptr);
    }

    // The real program, as a desktop entry starts it.
    void Start(QProcess& p, const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationDirPath() + "/zarvo", args);
        ASSERT_TRUE(p.waitForStarted());
    }
    static void Signal(QProcess& p, int signal) {
        ASSERT_GT(p.processId(), 0); // pid 0 would be this test's own process group
        ::kill(pid_t(p.processId()), signal);
    }
    // Ends within a few seconds of being told.
    static void ExpectEnds(QProcess& p) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }

    QString Partial() const { return home.ProgramDir() + "/Partial Downloads"; }
    QStringList PartFiles() const {
        static const QRegularExpression part("^[0-9A-Z]{8}\\.[0-9]+$");
        return QDir(Partial()).entryList(QDir::Files).filter(part);
    }
    qint64 PartBytes() const {
        qint64 sum = 0;
        for (const QString& name : PartFiles())
            sum += QFileInfo(Partial() + "/" + name).size();
        return sum;
    }
    // "file name: status" of every record on disk.
    QStringList StoredRecords() const {
        QStringList records;
        for (const QString& name : QDir(Partial()).entryList({"*.dat"}, QDir::Files)) {
            TIniFile record(Partial() + "/" + name);
            records.append(record.ReadString("Options", "URL", "").section('/', -1) + ": " +
                           record.ReadString("Options", "Status", ""));
        }
        records.sort();
        return records;
    }

    // A new start (the main window on this home) reads every record; the one of url is
    // resumed and must end as the served file.
    void ExpectNewStartFinishes(const QString& url, const QByteArray& served) {
        TForm_Main form({});
        form.show();
        TDownloadSystem& system = *form.DownloadSystem();
        ASSERT_EQ(system.Downloads.Count(), 1);
        TLocalDownloadinfo* record = *system.Downloads.begin();
        ASSERT_EQ(record->URL->Url, url);
        if (record->Status != "Done") system.AddDownload(record);
        ASSERT_TRUE(QTest::qWaitFor([&] { return record->Status == "Done"; }, 60000))
            << record->Status.toStdString();
        EXPECT_EQ(ReadTestFile(record->LocalFileName), served);
        EXPECT_EQ(PartFiles(), QStringList());
    }

    const QByteArray slowFile = RandomBytes(2'000'000, 71);
    const QByteArray bigFile = RandomBytes(48'000'000, 72);
    NginxServer nginx{{{"/slow/", "100k"}}};
};

TEST_F(EndFromOutsideTest, SigtermPausesStoresAndEnds) {
    const QString url = nginx.HttpUrl("/slow/f.bin");
    QProcess zarvo;
    Start(zarvo, {url});
    ASSERT_TRUE(QTest::qWaitFor([&] { return PartBytes() > 0; }, 30000));
    Signal(zarvo, SIGTERM);
    ExpectEnds(zarvo);
    EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zarvo.exitCode(), 0);

    // What Exit stores: the list's columns and sorting, the tree, the window's place.
    EXPECT_GT(ReadInteger("Options", "VDT_Downloads_ColWidth_FileName", -1), 0);
    EXPECT_EQ(ReadInteger("Options", "VDT_Downloads_SortByColumn", -1), 0);
    EXPECT_EQ(ReadInteger("Options", "ChoosenCategory", -1), 0);
    EXPECT_GT(ReadInteger(PositionSection("Form_Main"), "Width", -1), 0);
    // The download was paused, not cut off: its record says so and its part files stay.
    EXPECT_EQ(StoredRecords(), QStringList{"f.bin: Paused"});
    const qint64 kept = PartBytes();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, slowFile.size());
    ExpectNewStartFinishes(url, slowFile);
}

// The signal at moments that are not an ordinary run: each ends the program, and the next
// start finds the record and completes the file.
TEST_F(EndFromOutsideTest, SigtermAtBadMomentsLosesNoRecord) {
    struct Case {
        const char* name;
        bool big;    // the big file at full speed: its join takes a while
        bool during; // the download runs in the signalled process (else a later start)
        int signals;
        int afterMs; // after the part files exist, the join began, or the later start
                     // listens for other starts (its first step)
    };
    const Case cases[] = {
        {"a second SIGTERM while the first is handled", false, true, 2, 0},
        {"SIGTERM as the start-up steps begin", false, false, 1, 0},
        {"SIGTERM during the start-up steps", false, false, 1, 100},
        {"SIGTERM twice during the start-up steps", false, false, 2, 200},
        {"SIGTERM during the join", true, true, 1, 0},
        {"two SIGTERMs during the join (it is cut off)", true, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(Partial()).removeRecursively());
        ASSERT_TRUE(QDir(home.DownloadDir()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(home.DownloadDir()));
        const QString url = nginx.HttpUrl(c.big ? "/big.bin" : "/slow/f.bin");
        QProcess zarvo;
        Start(zarvo, {url});
        if (c.big) {
            // the join appends the later parts to the first one, deleting each
            int most = 0;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const int n = int(PartFiles().size());
                    most = std::max(most, n);
                    return most > 1 && n < most;
                },
                60000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return PartBytes() > 0; }, 30000));
        }
        if (!c.during) {
            // a run that died leaves the record behind; a later start is signalled
            Signal(zarvo, SIGKILL);
            ASSERT_TRUE(zarvo.waitForFinished());
            const QString socket = home.RuntimeDir() + "/zarvo/Download Manager";
            QFile::remove(socket); // left by the killed run
            Start(zarvo);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 30000));
        }
        QTest::qWait(c.afterMs);
        for (int i = 0; i < c.signals; ++i)
            Signal(zarvo, SIGTERM);
        ExpectEnds(zarvo);
        EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit) << "no signal ends it unhandled";
        ExpectNewStartFinishes(url, c.big ? bigFile : slowFile);
    }
}

} // namespace

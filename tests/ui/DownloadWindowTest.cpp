// The progress window of a running download: opened when the transfer starts and from the
// list, its connection rows following the download's slots, and its buttons and keys.
#include "MainWindowFixture.h"

#include "foundation/Unit_GeneralFunctions.h"
#include "support/ScriptedHttpServer.h"
#include "ui/Unit_Download.h"
#include "ui/Unit_DownloadComplete.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

namespace {

// Checks the rows model for as long as it lives.
void TestModel(TForm_Download* w) {
    new QAbstractItemModelTester(w->Rows, QAbstractItemModelTester::FailureReportingMode::Fatal,
                                 w->Rows);
}

class DownloadWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteInteger("Options", "SplitParts", 4);
        WriteInteger("Options", "SmallestSplitSize", 10);
    }
    // The progress window of the download of name, once it exists.
    TForm_Download* WindowOf(const QString& name) {
        TLocalDownloadinfo* r = Record(name);
        TDownloader* dl = r ? System().AssociatedDownloader(r) : nullptr;
        TDownloadForms* holder = dl ? System().GetDownloadForms(dl) : nullptr;
        auto* window = holder ? dynamic_cast<TDownloadWindow*>(holder->DownloadWindow.get()) : nullptr;
        return window ? window->Form() : nullptr;
    }
    TForm_Download* WaitWindow(const QString& name) {
        TForm_Download* w = nullptr;
        (void)QTest::qWaitFor([&] { return (w = WindowOf(name)) && w->isVisible(); }, 30000);
        return w;
    }
    static QStringList Column(const TForm_Download* w, int column) {
        QStringList texts;
        for (int row = 0; row < w->Rows->rowCount(); ++row)
            texts.append(w->Rows->index(row, column).data().toString());
        return texts;
    }
    // The rows are exactly the downloader's slots, in order and numbered from 1.
    static bool RowsAreTheSlots(const TForm_Download* w) {
        const TPartDownloadSlots& slots = w->Downloader()->Slots;
        if (w->Rows->rowCount() != slots.Count()) return false;
        for (int row = 0; row < slots.Count(); ++row)
            if (w->Rows->SlotAt(row) != slots.GetSlot(row) ||
                w->Rows->index(row, TSlotRowsModel::ColNumber).data() != QString::number(row + 1))
                return false;
        return true;
    }
    QString Slow(const QString& name) const { return nginx.HttpUrl("/slow/" + name); }
};

TEST_F(DownloadWindowTest, ShowsTheRunningDownloadWithOneRowPerConnection) {
    Open().AddUrlText(Slow("c.bin"));
    QPointer<TForm_Download> w = WaitWindow("c.bin");
    ASSERT_TRUE(w);
    TestModel(w);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            w->UpdateInfo();
            return Column(w, TSlotRowsModel::ColStatus) ==
                   QStringList({"Downloading", "Downloading", "Downloading", "Downloading"});
        },
        30000));
    TLocalDownloadinfo* r = Record("c.bin");
    EXPECT_TRUE(RowsAreTheSlots(w));
    EXPECT_EQ(Column(w, TSlotRowsModel::ColLocation), QStringList(4, "127.0.0.1"));
    EXPECT_EQ(w->Edit_SavePath->text(), r->LocalFileName);
    EXPECT_EQ(w->Edit_URL->text(), Slow("c.bin"));
    EXPECT_EQ(w->Label_Status->text(), "Downloading");
    EXPECT_EQ(w->Label_Resume->text(), "Yes");
    EXPECT_TRUE(w->SpeedButton_Pause->isEnabled());
    EXPECT_TRUE(w->SpeedButton_Properties->isEnabled());
    EXPECT_EQ(w->ProgressBar_DownloadProgress->maximum(), 3'000'000);
    EXPECT_GT(w->ProgressBar_DownloadProgress->value(), 0);
    EXPECT_TRUE(w->Label_FileSize->text().endsWith(" of " + BytesToPresentableString(3'000'000)))
        << w->Label_FileSize->text().toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{1,3}% c\\.bin$").match(w->windowTitle()).hasMatch())
        << w->windowTitle().toStdString();
    const QString rate = w->Label_TransferRate->text();
    EXPECT_TRUE(rate == "N/A" || rate.endsWith(" kB/sec")) << rate.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), w->StringGrid_SimultaneousDownloads);

    // Esc only hides the window: the download goes on, its geometry is kept.
    w->resize(430, 390);
    QTest::keyClick(w->StringGrid_SimultaneousDownloads, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ReadInteger("Form_Download Position", "Width", 2), 430);
    EXPECT_EQ(ReadInteger("Form_Download Position", "Height", 2), 390);
    QTest::qWait(300);
    EXPECT_EQ(r->Status, "Downloading");

    // A second download's window opens where the last one was left; each has its own.
    form->AddUrlText(Slow("d.bin"));
    TForm_Download* second = WaitWindow("d.bin");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, w);
    EXPECT_EQ(second->size(), QSize(430, 390));

    // A double click on the row brings the same window back.
    Select({r});
    form->ListEnter();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(WindowOf("c.bin"), w);

    // Pause: the download stops and the window closes.
    w->SpeedButton_Pause->click();
    ASSERT_TRUE(WaitStatus("c.bin", "Paused"));
    EXPECT_TRUE(!w || !w->isVisible());
    EXPECT_TRUE(WaitStatus("d.bin", "Downloading"));
}

TEST_F(DownloadWindowTest, AbortAsksAndOnYesDeletesTheDownload) {
    Open().AddUrlText(Slow("c.bin"));
    QPointer<TForm_Download> w = WaitWindow("c.bin");
    ASSERT_TRUE(w);
    const QString question = "Are you sure you want to abort the download?";

    answer = false;
    w->SpeedButton_Abort->click();
    EXPECT_EQ(messages, QStringList({question}));
    QTest::qWait(300);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Record("c.bin")->Status, "Downloading");

    answer = true;
    w->SpeedButton_Abort->click();
    EXPECT_EQ(messages, QStringList({question, question}));
    // The download, its record file and its window go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Record("c.bin") && DatFiles() == 0 && !w; }, 10000));
    EXPECT_TRUE(QDir(home.ProgramDir() + "/Partial Downloads").entryList(QDir::Files).isEmpty());
}

TEST_F(DownloadWindowTest, DownloadDeletedWhileTheAbortQuestionIsOpen) {
    Open().AddUrlText(Slow("c.bin"));
    QPointer<TForm_Download> w = WaitWindow("c.bin");
    ASSERT_TRUE(w);
    // While the question waits for its answer the user deletes the download from the list
    // and the program frees its windows.
    SetMessageBoxHandler([&](const QString& text, TMessageKind) {
        messages.append(text);
        TLDIList gone;
        gone.Add(Record("c.bin"));
        System().DeleteDownloads(gone);
        QTest::qWait(500);
        return true;
    });
    w->SpeedButton_Abort->click();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(Record("c.bin"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w; }, 5000));
}

// A server that answers the first connection from byte 0 to the end and keeps every other
// connection waiting: the first one runs into each next range and absorbs its slot.
class AbsorbingServerTest : public DownloadWindowTest {
protected:
    void SetUp() override {
        DownloadWindowTest::SetUp();
        server.ServeBy("/e.bin", [this](const ScriptedHttpServer::Request& request) {
            ScriptedHttpServer::Reply reply;
            reply.bytes = ScriptedHttpServer::FileResponse(data, request);
            if (request.headers.value("range") == "bytes=0-") {
                reply.bytesPerSecond = 300'000;
            } else {
                reply.holdAt = 0;
                reply.close = false;
            }
            return reply;
        });
    }
    const QByteArray data = RandomBytes(1'200'000, 7);
    ScriptedHttpServer server;
};

TEST_F(AbsorbingServerTest, RowsFollowTheConnectionsAsTheyAppearAndAreAbsorbed) {
    Open().AddUrlText(server.Url("/e.bin"));
    QPointer<TForm_Download> w = WaitWindow("e.bin");
    ASSERT_TRUE(w);
    TestModel(w);
    // The rows seen while the download runs: the model tester checks every change, and
    // each time the rows are as many as the slots they must be those slots in order.
    QList<int> counts;
    bool consistent = true;
    const bool over = QTest::qWaitFor(
        [&] {
            // The window closes when every part is done.
            if (!w || !w->isVisible()) return true;
            const int n = w->Rows->rowCount();
            if (counts.isEmpty() || counts.last() != n) counts.append(n);
            if (n == w->Downloader()->Slots.Count()) consistent &= RowsAreTheSlots(w);
            return false;
        },
        30000);
    ASSERT_TRUE(over) << [&] {
        QStringList seen;
        for (const auto& r : server.Requests()) seen.append(QString(r.headers.value("range")));
        for (int n : counts) seen.append(QString::number(n));
        if (w) seen += Column(w, TSlotRowsModel::ColStatus);
        return seen.join(", ").toStdString();
    }();
    EXPECT_TRUE(consistent);
    // One row, four once the file is split, then one fewer each time a range is absorbed.
    ASSERT_GE(counts.size(), 3) << counts.size();
    EXPECT_EQ(counts.first(), 1);
    EXPECT_EQ(counts[1], 4);
    for (int i = 2; i < counts.size(); ++i) EXPECT_EQ(counts[i], counts[i - 1] - 1) << i;
    ASSERT_TRUE(WaitStatus("e.bin", "Done"));
    EXPECT_EQ(ReadTestFile(Record("e.bin")->LocalFileName), data);
}

// Servers that cannot resume, and that never say how large the file is.
TEST_F(DownloadWindowTest, WithoutResumeThePauseButtonIsOffAndAnUnknownSizeShowsNoPercent) {
    const QByteArray data = RandomBytes(600'000, 9);
    struct Case {
        QString name;
        QByteArray head; // the answer to every request, whatever its range
        QString resume;
        bool captionHasPercent;
        QString total;
    };
    const Case cases[] = {
        {"n.bin", "HTTP/1.1 200 OK\r\nContent-Length: 600000\r\nConnection: close\r\n\r\n", "No",
         true, BytesToPresentableString(600'000)},
        {"u.bin", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "No", false, "Unknown"},
    };
    ScriptedHttpServer server;
    for (const Case& c : cases)
        server.Serve(("/" + c.name).toUtf8(), {c.head + data, true, -1, 100'000});
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        form->AddUrlText(server.Url("/" + c.name));
        QPointer<TForm_Download> w = WaitWindow(c.name);
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->Label_Resume->text() == c.resume; }, 10000));
        EXPECT_FALSE(w->SpeedButton_Pause->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->Label_FileSize->text().endsWith(" of " + c.total); }, 10000))
            << w->Label_FileSize->text().toStdString();
        EXPECT_EQ(w->windowTitle().startsWith(c.name), !c.captionHasPercent)
            << w->windowTitle().toStdString();
        EXPECT_TRUE(w->windowTitle().endsWith("% " + c.name) == c.captionHasPercent)
            << w->windowTitle().toStdString();
        EXPECT_EQ(Column(w, TSlotRowsModel::ColNumber), QStringList({"1"}));
        ASSERT_TRUE(WaitStatus(c.name, "Done"));
        EXPECT_EQ(ReadTestFile(Record(c.name)->LocalFileName), data);
    }
}

} // namespace

// Downloads that finish together each show their complete window; none hides another.
TEST_F(MainWindowTest, CompleteWindowsOfDownloadsThatFinishTogetherAreCascaded) {
    WriteBool("Options", "ShowCompletedDialog", true);
    nginx.AddFile("e.bin", fileA);
    Open();
    for (const char* name : {"/a.bin", "/b.bin", "/e.bin"})
        form->AddUrlText(nginx.HttpUrl(name));
    const auto shown = [] {
        QList<TForm_DownloadComplete*> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = dynamic_cast<TForm_DownloadComplete*>(w); c && c->isVisible())
                windows.append(c);
        return windows;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 3; }, 30000));
    const QRect area = form->screen()->availableGeometry();
    QSet<QPair<int, int>> places;
    for (const TForm_DownloadComplete* w : shown()) {
        EXPECT_TRUE(area.contains(w->frameGeometry())) << w->x() << "," << w->y();
        places.insert({w->x(), w->y()});
    }
    EXPECT_EQ(places.size(), 3) << "two complete windows lie exactly on top of each other";
}

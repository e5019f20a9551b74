// The download icons in the tray: their drawing, tooltips, information window and menu,
// and how they follow the active downloads. (The icons in a real tray are tested in
// tests/app/DesktopSessionTest.cpp.)
#include "MainWindowFixture.h"

#include "foundation/Unit_Constants.h"
#include "ui/Colors.h"
#include "ui/Unit_SystemTrayProgress.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

TEST(TrayIconDrawingTest, ColourByStatusAndBarHeightByProgress) {
    const QColor yellow(255, 255, 0), red(255, 0, 0), green(0, 128, 0);
    const QColor face = QApplication::palette().color(QPalette::Button);
    const TVocabulary& v = Vocabulary();
    struct Case {
        QString status;
        qint64 received, size;
        QColor background;
        int bar; // rows of the bar
    };
    // clang-format off
    const Case cases[] = {
        {v.Downloading, 500, 1000, yellow, 10},
        {v.Downloading, 0, 1000, yellow, 0},
        {v.Downloading, 1000, 1000, yellow, 20},
        {v.Downloading, 1, 3, yellow, 7},      // 6.67 rounded
        {v.Downloading, 12345, 0, yellow, 0},  // size unknown yet: empty
        {v.Downloading, 12345, -1, yellow, 0}, // the server gave none
        {v.Timeout, 250, 1000, red, 5},
        {v.CouldntLogin, 0, 1000, red, 0},
        {v.LostConnection, 900, 1000, red, 18},
        {v.CouldntConnect, 0, 0, red, 0},
        {v.FilesizeMismatch, 0, 0, red, 0},
        {v.FileNotFound, 0, 0, red, 0},
        {v.ContactingHost, 0, 0, face, 0},
        {v.GettingFileInfo, 300, 1000, face, 6},
        {v.Paused, 300, 1000, face, 6},
    };
    // clang-format on
    const int w = 22, h = 22;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.status.toStdString() << " " << c.received << "/" << c.size);
        const QImage icon = PaintTrayIcon(QSize(w, h), c.status, c.received, c.size);
        ASSERT_EQ(icon.size(), QSize(w, h));
        // the top row and the left column are see-through; the box's outline is black
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(0, 10)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(10, 0)), 0);
        for (const QPoint p : {QPoint(1, 1), QPoint(w - 1, 1), QPoint(1, h - 1),
                               QPoint(w - 1, h - 1), QPoint(1, 10), QPoint(w - 1, 10)})
            EXPECT_EQ(icon.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
        // Inside the box: column 10 from the bottom up, green for the bar, then the status
        // colour (a full bar reaches the outline's top row).
        int bar = 0;
        for (int y = h - 2; y >= 1 && icon.pixelColor(10, y) == green; --y)
            ++bar;
        EXPECT_EQ(bar, c.bar);
        if (c.bar < h - 3) {
            EXPECT_EQ(icon.pixelColor(10, h - 2 - bar), c.background);
        }
        // the bar spans the box's inside from column 2 up to the right outline
        if (c.bar > 0) {
            EXPECT_EQ(icon.pixelColor(2, h - 2), green);
            EXPECT_EQ(icon.pixelColor(w - 2, h - 2), green);
        }
    }
}

TEST(TrayIconDrawingTest, ToolTipShowsPercentAndIsCutTo63Characters) {
    const QString longName = QString(70, 'x') + ".zip";
    struct Case {
        QString name;
        qint64 received, size;
        QString tip;
    };
    const Case cases[] = {
        {"setup.exe", 420, 1000, "42% setup.exe"},
        {"setup.exe", 0, 1000, "0% setup.exe"},
        {"setup.exe", 995, 1000, "100% setup.exe"}, // 99.5 rounded
        {"setup.exe", 5000, 0, "setup.exe"},        // size unknown
        {"setup.exe", 5000, -1, "setup.exe"},
        {longName, 0, 0, longName.left(63)},
        {longName, 420, 1000, ("42% " + longName).left(63)},
    };
    for (const Case& c : cases) {
        const QString tip = TrayIconToolTip(c.name, c.received, c.size);
        EXPECT_EQ(tip, c.tip);
        EXPECT_LE(tip.size(), 63);
    }
}

// The columns of a row of the information window's picture that have the colour.
int Columns(const QImage& image, int y, const QColor& color) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x)
        n += image.pixelColor(x, y) == color;
    return n;
}

TEST(TrayIconDrawingTest, InformationWindowBarsFollowTheFileAndEachConnection) {
    const QSize size(TTrayInfoForm::kWidth, TTrayInfoForm::kHeight); // 400 × 150
    const QColor done = ToQColor(ActiveColorTheme().Done);
    const QColor downloading = ToQColor(ActiveColorTheme().Downloading);
    ASSERT_NE(done, downloading);
    struct Case {
        const char* name;
        qint64 received, size;
        QList<TTrayInfo::Slot> slots;
        int fileColumns, slotColumns;
    };
    const Case cases[] = {
        // 370 pixels for the file; the last connection takes what is left up to 384
        {"half of one connection", 500, 1000, {{1000, 500}}, 185, 185},
        {"two halves, the first half done", 250, 1000, {{500, 250}, {500, 0}}, 93, 93},
        {"two halves, the last done", 500, 1000, {{500, 0}, {500, 500}}, 185, 185},
        {"the last nearly done counts as done", 996, 1000, {{1000, 996}}, 369, 370},
        {"unknown size: nothing", 5000, 0, {{1000, 500}}, 0, 0},
        {"an empty range stops the drawing", 400, 1000, {{0, 0}, {1000, 400}}, 148, 0},
        {"three thirds", 1000, 3000, {{1000, 1000}, {1000, 0}, {1000, 0}}, 123, 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTrayInfo info;
        info.FileName = "debian-12.4-amd64-netinst.iso";
        info.Received = c.received;
        info.FileSize = c.size;
        info.Slots = c.slots;
        info.TransferRate = "123.4";
        info.TimeLeft = "00:01:05";
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::gray);
        {
            QPainter p(&image);
            PaintTrayInfo(p, size, info);
        }
        // white inside a double black frame
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
        for (const QPoint p : {QPoint(1, 1), QPoint(2, 2), QPoint(399, 149), QPoint(398, 148)})
            EXPECT_EQ(image.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
        EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::white));
        EXPECT_EQ(Columns(image, 42, done), c.fileColumns);
        EXPECT_EQ(Columns(image, 67, downloading), c.slotColumns);
        // the bars' frames
        EXPECT_EQ(image.pixelColor(12, 42), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(385, 67), QColor(Qt::black));
    }
}

// The main window with slow downloads, and the icons made by hand, tick by tick.
class TrayProgressTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteInteger("Options", "SplitParts", 1);
        WriteBool("Options", "ShowDownloadWindow", false);
        Open();
        tester = std::make_unique<QAbstractItemModelTester>(
            &System().List(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        tray = std::make_unique<TSystemTrayProgress>(System(), TSystemTrayProgress::TMenuIcons{});
        tray->UpdateTimer.stop(); // the test ticks
    }
    void TearDown() override {
        tray.reset();
        tester.reset();
        MainWindowTest::TearDown();
    }
    // Starts slow downloads and waits until they are all active with a known size.
    void StartSlow(const QStringList& names) {
        for (const QString& name : names)
            form->AddUrlText(nginx.HttpUrl("/slow/" + name));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (System().Downloaders.size() != names.size()) return false;
                for (TDownloader* d : System().Downloaders)
                    if (d->DownloadInfo->FileSize <= 0 || d->TransferCount() <= 0) return false;
                return true;
            },
            30000));
    }
    TTrayIconListItem* Item(const QString& fileName) {
        for (const auto& item : tray->Items)
            if (item->Downloader && item->Downloader->DownloadInfo->URL->FileName == fileName)
                return item.get();
        return nullptr;
    }
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<TSystemTrayProgress> tray;
};

TEST_F(TrayProgressTest, IconsComeWithActiveDownloadsAndGoOnePerTick) {
    StartSlow({"c.bin", "d.bin"});
    tray->OnUpdateTimer();
    ASSERT_EQ(tray->Items.size(), 2u);
    EXPECT_EQ(tray->Items[0]->Downloader, System().Downloaders[0]); // in their order
    EXPECT_EQ(tray->Items[1]->Downloader, System().Downloaders[1]);
    EXPECT_NE(tray->Items[0]->Id, tray->Items[1]->Id);
    for (const auto& item : tray->Items) {
        EXPECT_GE(item->Id, 0);
        EXPECT_LT(item->Id, 1000);
        EXPECT_FALSE(item->Icon.isNull());
        EXPECT_TRUE(item->Enabled);
        EXPECT_TRUE(
            QRegularExpression("^\\d+% [cd]\\.bin$").match(item->TrayIcon()->toolTip()).hasMatch())
            << item->TrayIcon()->toolTip().toStdString();
    }
    tray->OnUpdateTimer(); // nothing changed: no new icons
    EXPECT_EQ(tray->Items.size(), 2u);

    // Both stop before the next tick: their icons go one per tick.
    for (const auto& item : tray->Items)
        item->Pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return System().Downloaders.isEmpty(); }, 10000));
    EXPECT_TRUE(WaitStatus("c.bin", "Paused"));
    tray->OnUpdateTimer();
    EXPECT_EQ(tray->Items.size(), 1u);
    tray->OnUpdateTimer();
    EXPECT_TRUE(tray->Items.empty());

    // Resumed, it gets an icon again.
    Select({Record("c.bin")});
    form->SpeedButton_ResumeClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return System().Downloaders.size() == 1; }, 10000));
    tray->OnUpdateTimer();
    EXPECT_NE(Item("c.bin"), nullptr);
}

TEST_F(TrayProgressTest, TheMenuShowsTheWindowPausesSchedulesAndAborts) {
    StartSlow({"c.bin", "d.bin"});
    tray->OnUpdateTimer();
    TTrayIconListItem* c = Item("c.bin");
    TTrayIconListItem* d = Item("d.bin");
    ASSERT_TRUE(c && d);
    QMenu* menu = c->PopupMenu();
    EXPECT_EQ(c->TrayIcon()->contextMenu(), menu);
    Q_EMIT menu->aboutToShow(); // made again before each use
    QStringList captions;
    for (QAction* a : menu->actions())
        captions.append(a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(captions,
              (QStringList{"Show/Hide Download Window", "-", "Pause", "Schedule", "Abort"}));

    // Show/Hide, as the double click, flips the progress window.
    const auto progressShown = [&] {
        const TDownloadForms* holder = System().GetDownloadForms(c->Downloader);
        return holder && holder->DownloadWindow && holder->DownloadWindow->IsVisible();
    };
    EXPECT_FALSE(progressShown());
    menu->actions()[0]->trigger();
    EXPECT_TRUE(progressShown());
    c->ShowHideDownloadWindow();
    EXPECT_FALSE(progressShown());
    Q_EMIT c->TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(progressShown());

    // Schedule: the download stops and stays scheduled, also in its record file.
    menu->actions()[3]->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return System().Downloaders.size() == 1; }, 10000));
    EXPECT_EQ(Record("c.bin")->Status, "Scheduled");
    EXPECT_EQ(Record("c.bin")->ImageIndex, 13);
    QTest::qWait(300);
    EXPECT_EQ(Record("c.bin")->Status, "Scheduled");
    // a status change reaches the record file within a second
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadTestFile(Record("c.bin")->DatFileName()).contains("Scheduled"); },
        10000));
    // its icon's menu does nothing any more, before the icon goes at the next tick
    Q_EMIT menu->aboutToShow();
    for (QAction* a : menu->actions())
        a->trigger();
    EXPECT_EQ(Record("c.bin")->Status, "Scheduled");

    // Abort: without a question the download goes from the list.
    messages.clear();
    Q_EMIT d->PopupMenu()->aboutToShow();
    d->PopupMenu()->actions()[4]->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Record("d.bin") == nullptr; }, 10000));
    EXPECT_TRUE(messages.isEmpty());
    tray->OnUpdateTimer();
    tray->OnUpdateTimer();
    EXPECT_TRUE(tray->Items.empty());
}

TEST_F(TrayProgressTest, TheInformationWindowClosesWhenTheCursorMovesAway) {
    StartSlow({"c.bin"});
    tray->OnUpdateTimer();
    TTrayIconListItem* item = Item("c.bin");
    ASSERT_NE(item, nullptr);
    const QPoint start(300, 200);
    struct Case {
        QPoint by;
        bool closes;
    };
    const Case cases[] = {{{16, 0}, false}, {{0, -16}, false}, {{16, 16}, false}, {{17, 0}, true},
                          {{0, 17}, true},  {{-17, 3}, true},  {{-200, 90}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.by.x() << "," << c.by.y());
        QCursor::setPos(start);
        // a press on the icon (the tray reports it as its trigger)
        Q_EMIT item->TrayIcon()->activated(QSystemTrayIcon::Trigger);
        ASSERT_NE(item->InfoForm(), nullptr);
        EXPECT_EQ(QPoint(item->InfoX, item->InfoY), start);
        TTrayInfoForm* info = item->InfoForm();
        EXPECT_TRUE(info->isVisible());
        EXPECT_EQ(info->size(), QSize(400, 150));
        EXPECT_EQ(info->windowTitle(), "c.bin");
        EXPECT_EQ(info->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
        EXPECT_TRUE(info->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(info->InfoTimer.isActive());
        EXPECT_EQ(info->InfoTimer.interval(), 100);
        item->OnInfoFormTimer();
        EXPECT_NE(item->InfoForm(), nullptr); // the cursor has not moved
        QCursor::setPos(start + c.by);
        item->OnInfoFormTimer();
        EXPECT_EQ(item->InfoForm() == nullptr, c.closes);
        item->HideInfoForm();
    }
    // Its picture: the name, and the whole file's bar as far as the download got.
    QCursor::setPos(start);
    item->ShowInfoForm();
    const QImage shot = item->InfoForm()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(14, 42), ToQColor(ActiveColorTheme().Done));
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::black));
    item->HideInfoForm();
    // An item whose download went closes its window with it.
    item->ShowInfoForm();
    QPointer<QWidget> open = item->InfoForm();
    item->Pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return System().Downloaders.isEmpty(); }, 10000));
    tray->OnUpdateTimer();
    EXPECT_TRUE(tray->Items.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }, 5000));
}

TEST_F(TrayProgressTest, WithoutATrayTheOptionMakesNoIcons) {
    // offscreen there is no tray host: the feature is off, and says so
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_FALSE(TForm_Main::TrayProgressAvailable());
    WriteBool("Options", "ShowSystemTrayIcons", true);
    form->ApplyTrayProgressSetting();
    EXPECT_EQ(form->SystemTrayProgress(), nullptr);
    form.reset();
    Open();
    EXPECT_EQ(form->SystemTrayProgress(), nullptr);
    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    EXPECT_TRUE(WaitStatus("a.bin", "Done"));
}

TEST_F(TrayProgressTest, TheOptionMakesAndFreesTheIconsWhenApplied) {
    TForm_Main::SetTrayProgressAvailableCheck([] { return true; }); // a tray is there
    struct Restore {
        ~Restore() { TForm_Main::SetTrayProgressAvailableCheck(nullptr); }
    } restore;
    tray.reset(); // the window's own from here
    StartSlow({"c.bin"});
    form->ApplyTrayProgressSetting();
    EXPECT_EQ(form->SystemTrayProgress(), nullptr); // the option is off
    WriteBool("Options", "ShowSystemTrayIcons", true);
    form->ApplyTrayProgressSetting();
    TSystemTrayProgress* first = form->SystemTrayProgress();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->UpdateTimer.isActive());
    EXPECT_EQ(first->UpdateTimer.interval(), 500);
    form->ApplyTrayProgressSetting(); // still on: the same icons
    EXPECT_EQ(form->SystemTrayProgress(), first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->Items.size() == 1; }, 5000));
    // off: every icon goes; on again: new ones at the next tick
    WriteBool("Options", "ShowSystemTrayIcons", false);
    form->ApplyTrayProgressSetting();
    EXPECT_EQ(form->SystemTrayProgress(), nullptr);
    WriteBool("Options", "ShowSystemTrayIcons", true);
    form->ApplyTrayProgressSetting();
    ASSERT_NE(form->SystemTrayProgress(), nullptr);
    EXPECT_TRUE(form->SystemTrayProgress()->Items.empty());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return form->SystemTrayProgress()->Items.size() == 1; }, 5000));
    // and at the next start, with the option set
    form.reset();
    Open();
    ASSERT_NE(form->SystemTrayProgress(), nullptr);
}

} // namespace

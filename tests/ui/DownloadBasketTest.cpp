// The download basket: links dropped on it, its place on the screen, its shape and the
// main window's switch for it.
#include "MainWindowFixture.h"

#include "foundation/Unit_FormPosition.h"
#include "ui/Unit_DragAndDropBox.h"
#include "ui/WindowShape.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScreen>

namespace {

// A drag's data as a browser gives it: an address list, or plain text.
std::unique_ptr<QMimeData> Drag(const QString& text, bool asUrl) {
    auto data = std::make_unique<QMimeData>();
    if (asUrl)
        data->setUrls({QUrl(text)});
    else
        data->setText(text);
    return data;
}

// Sends the enter event and then the drop, as a real drag would. The enter event has to be
// accepted even for data that the drop will refuse; if it is not, the assertion leaves this helper
// before the drop is sent. The events only point to the data, so it must live until both are
// delivered.
void DropOn(QWidget* target, const QMimeData& data) {
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

using DownloadBasketTest = MainWindowTest;

TEST_F(DownloadBasketTest, FileLinksBecomeDownloadsAndEverythingElseIsRefused) {
    Open();
    // The tester watches the download list until the test ends and aborts on the first
    // inconsistent change, such as a row added without the proper signals.
    QAbstractItemModelTester tester(&System().List(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    form->Actions().DownloadBasket1->trigger();
    TForm_DragAndDropBox* basket = form->DragAndDropBox();
    ASSERT_NE(basket, nullptr);
    const QString refused = "The URL is not supported for downloading!";
    struct Case {
        QString text;
        bool asUrl;
        bool added;
        bool refusedOnBasket;
        bool refusedOnWindow; // the same drop on the main window
    };
    // The two targets differ only for plain words: the basket answers them with the refusal, the
    // main window ignores them without a message. A folder address is refused although its scheme
    // is http, since it names no file.
    const Case cases[] = {
        {nginx.HttpUrl("/a.bin"), true, true, false, false},
        {nginx.HttpUrl("/b.bin"), false, true, false, false},
        {nginx.HttpUrl("/folder/"), true, false, true, true},
        {"ftp2://host/a.zip", false, false, true, true},
        {"file:///etc/passwd", true, false, true, true},
        {"just some words", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        for (QWidget* target : {static_cast<QWidget*>(basket), static_cast<QWidget*>(form.get())}) {
            const bool onBasket = target == basket;
            if (!onBasket && c.added) continue; // the window's own tests add files
            messages.clear();
            // Both containers are counted, so a link is noticed whether it has reached the list or
            // is still held by a downloader.
            const int before = System().Downloads.Count() + int(System().Downloaders.size());
            DropOn(target, *Drag(c.text, c.asUrl));
            const int after = System().Downloads.Count() + int(System().Downloaders.size());
            EXPECT_EQ(after > before, c.added);
            EXPECT_EQ(messages, (onBasket ? c.refusedOnBasket : c.refusedOnWindow)
                                    ? QStringList{refused}
                                    : QStringList{});
        }
    }
    // the added links are downloaded as any other
    EXPECT_TRUE(WaitStatus("a.bin", "Done"));
    EXPECT_TRUE(WaitStatus("b.bin", "Done"));
    EXPECT_EQ(ReadTestFile(home.DownloadDir() + "/b.bin"), fileB);
}

TEST_F(DownloadBasketTest, ItIsASmallShapedToolWindowThatOffersTheTrayMenu) {
    Open();
    form->Actions().DownloadBasket1->trigger();
    TForm_DragAndDropBox* basket = form->DragAndDropBox();
    ASSERT_NE(basket, nullptr);
    EXPECT_TRUE(basket->isVisible());
    EXPECT_EQ(basket->size(), QSize(45, 45));
    // Equal minimum and maximum sizes are what fix the size of a window that has no frame.
    EXPECT_EQ(basket->minimumSize(), basket->maximumSize()); // not resizable
    const Qt::WindowFlags flags = basket->windowFlags();
    // The window type shares its bits with other types, so it is cut out with the mask and
    // compared as a whole; testing the Qt::Tool bits alone would also match types that contain
    // them.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool); // no task bar button
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    // The opacity is about 0.667, and the tolerance is slightly more than one step of 1/255.
    EXPECT_NEAR(basket->windowOpacity(), 170 / 255.0, 0.005);

    // The window is exactly the picture without its magenta pixels.
    const QImage picture = basket->Picture();
    ASSERT_EQ(picture.size(), QSize(45, 45));
    const QRegion mask = basket->mask();
    // Of the 2025 pixels both kinds are counted, because a picture of a single colour would also
    // agree with its mask at every point.
    int cut = 0, kept = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const bool magenta = picture.pixel(x, y) == kCutOutColor;
            (magenta ? cut : kept)++;
            ASSERT_EQ(mask.contains(QPoint(x, y)), !magenta) << x << "," << y;
        }
    EXPECT_GT(cut, 200);  // the corners and around the handle are cut away
    EXPECT_GT(kept, 600); // and the basket is there

    // A right click anywhere opens the tray's menu at the mouse.
    basket->move(100, 100);
    // The basket has no frame, so its corner is at 100,100 and the click falls on 122,130, where
    // the corner of the menu is expected.
    const QPoint at = basket->mapToGlobal(QPoint(22, 30));
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(22, 30), at);
    QCoreApplication::sendEvent(basket, &click);
    QMenu* menu = form->Actions().PopupMenu_Tray;
    ASSERT_NE(menu, nullptr);
    // The menu may open only once events are processed, hence the wait instead of a direct check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    EXPECT_EQ(menu->pos(), at);
    EXPECT_TRUE(menu->actions().contains(form->Actions().DownloadBasket1));
    menu->hide();
}

TEST_F(DownloadBasketTest, TheSwitchOpensClosesAndRemembersTheBasketAndItsPlace) {
    Open();
    QAction* toggle = form->Actions().DownloadBasket1;
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(toggle->isChecked());
    // The window exists only while the switch is on. Each trigger creates or removes it, so the
    // pointer has to be fetched again after every change and not kept.
    EXPECT_EQ(form->DragAndDropBox(), nullptr);
    toggle->trigger();
    ASSERT_NE(form->DragAndDropBox(), nullptr);
    EXPECT_TRUE(toggle->isChecked());
    form->DragAndDropBox()->move(210, 160);
    toggle->trigger(); // closed: its place is stored
    EXPECT_EQ(form->DragAndDropBox(), nullptr);
    EXPECT_FALSE(toggle->isChecked());
    // The default of 0 differs from the expected place, so the check passes only if a value was
    // really stored. The two DownloadBasket reads below use the opposite default for the same
    // reason.
    EXPECT_EQ(ReadInteger("Form_DragAndDropBox Position", "Left", 0), 210);
    EXPECT_EQ(ReadInteger("Form_DragAndDropBox Position", "Top", 0), 160);
    toggle->trigger();
    ASSERT_NE(form->DragAndDropBox(), nullptr);
    EXPECT_EQ(form->DragAndDropBox()->pos(), QPoint(210, 160));

    // Left on at exit: open again at the next start, with its item checked.
    form.reset();
    EXPECT_TRUE(ReadBool("Options", "DownloadBasket", false));
    Open();
    ASSERT_NE(form->DragAndDropBox(), nullptr);
    EXPECT_TRUE(form->DragAndDropBox()->isVisible());
    EXPECT_TRUE(form->Actions().DownloadBasket1->isChecked());
    EXPECT_EQ(form->DragAndDropBox()->pos(), QPoint(210, 160));
    // Switched off before the exit: closed at the next start.
    form->Actions().DownloadBasket1->trigger();
    form.reset();
    EXPECT_FALSE(ReadBool("Options", "DownloadBasket", true));
    Open();
    EXPECT_EQ(form->DragAndDropBox(), nullptr);
    EXPECT_FALSE(form->Actions().DownloadBasket1->isChecked());
}

TEST_F(DownloadBasketTest, AStoredPlaceOffTheScreenComesBackOntoIt) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        QPoint stored, shown;
    };
    // A place is kept as long as part of the basket is on the screen: 20 pixels short of the right
    // and bottom edges still shows a corner. At x = -45 the 45 pixels end just before column 0, so
    // nothing would be visible and the basket goes to 1,1.
    const Case cases[] = {
        {{120, 90}, {120, 90}},
        {{screen.width() - 20, screen.height() - 20},
         {screen.width() - 20, screen.height() - 20}}, // partly on it
        {{screen.width() + 300, 50}, {1, 1}},
        {{40, screen.height() + 10}, {1, 1}},
        {{-45, 200}, {1, 1}}, // right edge at 0
        {{-3000, -3000}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.x() << "," << c.stored.y());
        // The place is stored before the basket is made, because the basket takes it up by itself
        // and is never given it by the test.
        SavePosition("Form_DragAndDropBox", TFormPosition{c.stored.x(), c.stored.y(), 45, 45});
        TForm_DragAndDropBox basket;
        basket.show();
        EXPECT_EQ(basket.pos(), c.shown);
        EXPECT_EQ(basket.size(), QSize(45, 45));
    }
    // a stored size does not make it larger
    SavePosition("Form_DragAndDropBox", TFormPosition{10, 10, 300, 200});
    TForm_DragAndDropBox basket;
    EXPECT_EQ(basket.size(), QSize(45, 45));
}

TEST_F(DownloadBasketTest, DraggingMovesItAndItSticksToTheScreenEdges) {
    TForm_DragAndDropBox basket;
    basket.move(300, 300);
    basket.show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Drags the basket so that its top left corner would land on the given point. The mouse holds
    // it at 20,20, so the same offset is added to the target. The start is worked out from the
    // current place, so each case goes on from where the last one ended.
    const auto drag = [&](QPoint to) {
        const QPoint grip(20, 20);
        const QPoint from = basket.mapToGlobal(grip);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(grip), QPointF(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&basket, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(grip), QPointF(to + grip), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&basket, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(grip), QPointF(to + grip),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&basket, &release);
    };
    struct Case {
        QPoint to, ends;
    };
    // The last case handles both edges at once: the right side is 5 pixels short of the screen's
    // and snaps to it, while the bottom reaches 3 pixels beyond and is pulled back.
    const Case cases[] = {
        {{200, 150}, {200, 150}},
        {{4, 150}, {0, 150}},   // within 5 pixels of the left edge
        {{6, 150}, {6, 150}},   // not within
        {{200, -30}, {200, 0}}, // kept on the screen
        {{screen.width() - 45 - 5, screen.height() - 45 + 3},
         {screen.width() - 45, screen.height() - 45}},
    };
    for (const Case& c : cases) {
        drag(c.to);
        EXPECT_EQ(basket.pos(), c.ends) << c.to.x() << "," << c.to.y();
    }
}

TEST(WindowShapeTest, TheRegionHoldsTheRunsThatAreNotMagenta) {
    // rows of a 6-pixel picture: "M" magenta, "." anything else (also nearly magenta)
    const QStringList rows = {"MM..MM", "......", "MMMMMM", ".M.M.M", "nMMMMn"};
    QImage picture(6, rows.size(), QImage::Format_RGB32);
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < 6; ++x)
            picture.setPixel(x, y,
                             rows[y][x] == 'M'   ? kCutOutColor
                             : rows[y][x] == 'n' ? qRgb(254, 0, 255)
                                                 : qRgb(10, 200, 30));
    const QRegion region = RegionFromPicture(picture);
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(region.contains(QPoint(x, y)), rows[y][x] != 'M') << x << "," << y;
    // a picture with an alpha channel is judged by its colour
    EXPECT_EQ(RegionFromPicture(picture.convertToFormat(QImage::Format_ARGB32)), region);
}

TEST(WindowShapeTest, MagneticPositionSnapsToScreenAndFreeAreaEdges) {
    const QRect screen(0, 0, 1000, 800);
    // The free area reaches from y = 30 to 770 and is as wide as the screen, so only the top and
    // bottom have two edges to snap to.
    const QRect available(0, 30, 1000, 740); // a panel at the top and at the bottom
    struct Case {
        QPoint wanted, placed;
    };
    // With a size of 45, x = 950 puts the right side at 995, within 5 of 1000, and gives 955.
    // Going down, y = 720 ends at 765 and snaps to the free area's 770, giving 725, while y = 757
    // ends at 802, past the screen, and gives 755. At y = 2 the screen's top is the near edge, not
    // the panel's.
    const Case cases[] = {
        {{500, 400}, {500, 400}},   {{5, 400}, {0, 400}},     {{-5, 400}, {0, 400}},
        {{6, 400}, {6, 400}},       {{950, 400}, {955, 400}}, {{500, 33}, {500, 30}},
        {{500, 2}, {500, 0}},       {{500, 720}, {500, 725}}, {{500, 757}, {500, 755}},
        {{2000, 2000}, {955, 755}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MagneticPosition(QRect(c.wanted, QSize(45, 45)), screen, available), c.placed)
            << c.wanted.x() << "," << c.wanted.y();
}

} // namespace

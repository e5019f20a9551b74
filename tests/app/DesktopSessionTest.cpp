// The desktop program on a real X server: Xvfb, the openbox window manager and, when a
// case wants one, trayer (an XEmbed system tray). The program is started as a user would,
// and what the window manager sees (window states, stacking, titles) is read with xprop,
// xwininfo and xdotool.
#include "foundation/Unit_Registry.h"
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

namespace {

// The selection a system tray holds while it takes icons (XEmbed system tray protocol).
class TrayOwnerProbe {
public:
    explicit TrayOwnerProbe(const QByteArray& display) : x11_("X11", 6) {
        open_ = reinterpret_cast<OpenFn>(x11_.resolve("XOpenDisplay"));
        close_ = reinterpret_cast<CloseFn>(x11_.resolve("XCloseDisplay"));
        intern_ = reinterpret_cast<InternFn>(x11_.resolve("XInternAtom"));
        owner_ = reinterpret_cast<OwnerFn>(x11_.resolve("XGetSelectionOwner"));
        if (open_ && close_ && intern_ && owner_) dpy_ = open_(display.constData());
    }
    ~TrayOwnerProbe() {
        if (dpy_) close_(dpy_);
    }
    bool Usable() const { return dpy_ != nullptr; }
    bool TrayOwned() const {
        return dpy_ && owner_(dpy_, intern_(dpy_, "_NET_SYSTEM_TRAY_S0", 0)) != 0;
    }

private:
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using InternFn = unsigned long (*)(void*, const char*, int);
    using OwnerFn = unsigned long (*)(void*, unsigned long);
    QLibrary x11_;
    OpenFn open_ = nullptr;
    CloseFn close_ = nullptr;
    InternFn intern_ = nullptr;
    OwnerFn owner_ = nullptr;
    void* dpy_ = nullptr;
};

void Stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

class DesktopSessionTest : public TempHomeTest {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        for (const char* tool : {"openbox", "trayer", "xdotool", "xprop", "xwininfo"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
                << tool << " is missing: run scripts/setup.sh";
        xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -noreset: the server must not start afresh whenever its last client leaves (the
        // probes here come and go; a window manager connecting meanwhile would be dropped)
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                            "-noreset"});
        ASSERT_TRUE(xvfb.waitForStarted());
        // Xvfb picks a free display number and writes it once the server accepts clients.
        ASSERT_TRUE(QTest::qWaitFor([&] { return xvfb.canReadLine(); }, 20000));
        display = ":" + QString::fromLatin1(xvfb.readLine().trimmed());
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        // The tray must be the X server's own: no desktop bus offers another one.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("WAYLAND_DISPLAY");
        wm.setProcessEnvironment(env);
        wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(wm.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return WindowManagerUp(); }, 20000))
            << "display " << display.toStdString() << ": openbox " << wm.state();
        nginx.AddFile("small.bin", smallFile);
        nginx.AddFile("slow/big.bin", bigFile);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
        WriteBool("Options", "ShowSaveDialog", false);
        WriteBool("Options", "SearchMirrors", false);
        WriteBool("Options", "ShowDownloadWindow", false);
    }
    void TearDown() override {
        for (QProcess* p : {&second, &zarvo})
            Stop(*p);
        Stop(tray);
        Stop(wm);
        Stop(xvfb);
    }

    bool WindowManagerUp() const {
        return wm.state() == QProcess::Running &&
               X("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
    }
    void StartTray() {
        tray.setProcessEnvironment(env);
        tray.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                              "--height", "24", "--SetDockType", "true", "--expand", "false"});
        ASSERT_TRUE(tray.waitForStarted());
        TrayOwnerProbe probe(display.toLatin1());
        ASSERT_TRUE(probe.Usable());
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.TrayOwned(); }, 20000));
    }
    QProcessEnvironment ZarvoEnvironment() const {
        QProcessEnvironment e = env;
        e.insert("QT_QPA_PLATFORM", "xcb");
        // libdbus, loaded by the X platform, keeps a buffer to the end (a leak checker's
        // only complaint); the program's own leaks are still reported
        const QString suppressions = home.Path() + "/lsan.supp";
        if (!QFileInfo::exists(suppressions)) WriteTestFile(suppressions, "leak:libdbus-1.so\n");
        e.insert("LSAN_OPTIONS", "suppressions=" + suppressions);
        return e;
    }
    // Starts the program and waits for it to be up: with a tray, its icon is in it;
    // without one, its main window exists.
    void StartZarvo(const QStringList& args = {}) {
        zarvo.setProcessEnvironment(ZarvoEnvironment());
        zarvo.setProcessChannelMode(QProcess::ForwardedChannels);
        zarvo.start(QCoreApplication::applicationDirPath() + "/zarvo", args);
        ASSERT_TRUE(zarvo.waitForStarted());
        if (tray.state() == QProcess::Running)
            ASSERT_TRUE(QTest::qWaitFor([&] { return !TrayIcon().isNull(); }, 30000))
                << "no tray icon";
        else
            ASSERT_TRUE(QTest::qWaitFor([&] { return !MainWindowId().isEmpty(); }, 30000))
                << "no main window";
        mainWindow = MainWindowId(); // none while it was never shown
    }
    // The main window shown and on top (found first when it was never shown before).
    bool MainShownOnTop() {
        if (mainWindow.isEmpty()) mainWindow = MainWindowId();
        return !mainWindow.isEmpty() && ShownOnTop(mainWindow);
    }
    // A second start, as a desktop entry clicked again; it must hand over and end.
    void StartSecond(const QStringList& args = {}) {
        second.setProcessEnvironment(ZarvoEnvironment());
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QCoreApplication::applicationDirPath() + "/zarvo", args);
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitCode(), 0);
    }

    QString X(const QString& tool, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tool, args);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The X window of the main window: the one with the program's title, mapped or not
    // (it exists from the start, since the tray icon's window belongs to the same client).
    QString MainWindowId() const {
        const QString ids = X("xdotool", {"search", "--name", "^Zarvo Free"});
        return ids.isEmpty() ? QString() : ids.section('\n', 0, 0);
    }
    // The WM_STATE the window manager keeps: "Normal", "Iconic", or "" (withdrawn).
    QString WmState(const QString& id) const {
        static const QRegularExpression state("window state: (\\w+)");
        const auto m = state.match(X("xprop", {"-id", id, "WM_STATE"}));
        return m.hasMatch() && m.captured(1) != "Withdrawn" ? m.captured(1) : QString();
    }
    bool Viewable(const QString& id) const {
        return X("xwininfo", {"-id", id}).contains("Map State: IsViewable");
    }
    // The managed windows, bottom to top; the tray's panel (always on top) left out.
    QStringList Stacking() const {
        const QString line = X("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
        const QStringList panel = X("xdotool", {"search", "--class", "^trayer$"}).split('\n');
        QStringList ids;
        static const QRegularExpression id("0x[0-9a-f]+");
        for (auto it = id.globalMatch(line.section('#', 1)); it.hasNext();) {
            const QString decimal = QString::number(it.next().captured(0).toULong(nullptr, 16));
            if (!panel.contains(decimal)) ids.append(decimal);
        }
        return ids;
    }
    bool ShownOnTop(const QString& id) const {
        if (WmState(id) != "Normal" || !Viewable(id)) return false;
        const QStringList stacking = Stacking();
        return !stacking.isEmpty() && stacking.last() == id;
    }
    bool InTray(const QString& id) const {
        return WmState(id).isEmpty() && !Viewable(id) && !Stacking().contains(id);
    }
    bool OnTaskBar(const QString& id) const {
        return WmState(id) == "Iconic" && Stacking().contains(id);
    }
    // Where the program's icon sits in the tray (its centre, on the screen).
    QPoint TrayIcon() const {
        static const QRegularExpression icon(
            "\\(\"zarvo\" "
            "\"[^\"]*\"\\)\\s+(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)");
        for (const QString& tw : X("xdotool", {"search", "--class", "^trayer$"}).split('\n')) {
            const auto m = icon.match(X("xwininfo", {"-tree", "-id", tw}));
            if (m.hasMatch() && m.captured(1).toInt() > 1)
                return {m.captured(3).toInt() + m.captured(1).toInt() / 2,
                        m.captured(4).toInt() + m.captured(2).toInt() / 2};
        }
        return {};
    }
    // Every icon of the program in the tray: its window and its centre on the screen.
    QMap<QString, QPoint> TrayIcons() const {
        static const QRegularExpression icon(
            R"((0x[0-9a-f]+) [^\n]*\("zarvo" "[^"]*"\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))");
        QMap<QString, QPoint> icons;
        for (const QString& tw : X("xdotool", {"search", "--class", "^trayer$"}).split('\n'))
            for (auto it = icon.globalMatch(X("xwininfo", {"-tree", "-id", tw})); it.hasNext();) {
                const auto m = it.next();
                if (m.captured(2).toInt() > 1)
                    icons.insert(m.captured(1),
                                 {m.captured(4).toInt() + m.captured(2).toInt() / 2,
                                  m.captured(5).toInt() + m.captured(3).toInt() / 2});
            }
        return icons;
    }
    // The shown windows whose title matches.
    QStringList ShownWindows(const QString& title) const {
        const QString ids = X("xdotool", {"search", "--onlyvisible", "--name", title});
        return ids.isEmpty() ? QStringList() : ids.split('\n');
    }
    // Clicks the icon with a button. Two quick clicks close together are a double click,
    // which opens no menu and is no click: each click waits out the double-click time
    // after the last and lands a few pixels from it.
    void ClickIcon(const QPoint& at, const char* button) {
        if (lastClick.isValid() && lastClick.elapsed() < 1000) QTest::qWait(1000 - lastClick.elapsed());
        const int x = at.x() + (clicks++ % 2 == 0 ? -5 : 5);
        X("xdotool", {"mousemove", QString::number(x), QString::number(at.y()), "click", button});
        lastClick.start();
    }
    void ClickTrayIcon() {
        const QPoint at = TrayIcon();
        ASSERT_FALSE(at.isNull());
        ClickIcon(at, "1");
    }
    void ChooseMainWindowFromTrayMenu() {
        const QPoint at = TrayIcon();
        ASSERT_FALSE(at.isNull());
        ClickIcon(at, "3");
        ASSERT_TRUE(QTest::qWaitFor([&] { return MenuShown(); }, 20000));
        X("xdotool", {"key", "m"}); // the item's mnemonic
    }
    // The tray's menu: a shown window of the program that the window manager leaves alone,
    // straight on the root window (the icon's window sits in the tray).
    bool MenuShown() const {
        for (const QString& id :
             X("xdotool", {"search", "--onlyvisible", "--classname", "zarvo"}).split('\n')) {
            if (id.isEmpty()) continue;
            const QString root =
                X("xwininfo", {"-root"}).section("Window id: ", 1).section(' ', 0, 0);
            if (X("xwininfo", {"-id", id}).contains("Override Redirect State: yes") &&
                X("xwininfo", {"-tree", "-id", id}).contains("Parent window id: " + root + " "))
                return true;
        }
        return false;
    }
    void Minimise(const QString& id) { X("xdotool", {"windowminimize", id}); }
    // The title bar's close button (a close the user asks for), through the window manager.
    void CloseByUser(const QString& id) {
        X("xdotool", {"windowactivate", "--sync", id});
        X("xdotool", {"key", "--clearmodifiers", "alt+F4"});
    }
    // A state that must last: checked until the deadline passes.
    template <typename F> bool Stays(F condition, int ms = 1500) {
        return !QTest::qWaitFor([&] { return !condition(); }, ms);
    }

    QProcess xvfb, wm, tray, zarvo, second;
    QString display;
    QString mainWindow;
    int clicks = 0;
    QElapsedTimer lastClick;
    QProcessEnvironment env;
    const QByteArray smallFile = RandomBytes(100'000, 81);
    const QByteArray bigFile = RandomBytes(3'000'000, 82);
    NginxServer nginx{{{"/slow/", "100k"}}};
};

TEST_F(DesktopSessionTest, MinimisingGoesToTheTrayAndTheTrayBringsTheWindowBack) {
    StartTray();
    StartZarvo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
    // The title is the window's own, with nothing added.
    EXPECT_EQ(X("xdotool", {"getwindowname", mainWindow}), "Zarvo Free " ZARVO_VERSION);
    EXPECT_EQ(X("xprop", {"-id", mainWindow, "_NET_WM_NAME"}),
              "_NET_WM_NAME(UTF8_STRING) = \"Zarvo Free " ZARVO_VERSION "\"");

    // back by a click on the icon, then by the "&Main Window" item of its menu
    for (const bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "the menu" : "a click");
        Minimise(mainWindow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return InTray(mainWindow); }, 20000))
            << "state " << WmState(mainWindow).toStdString();
        EXPECT_TRUE(Stays([&] { return InTray(mainWindow); }));
        EXPECT_FALSE(TrayIcon().isNull());
        if (menu)
            ChooseMainWindowFromTrayMenu();
        else
            ClickTrayIcon();
        ASSERT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
    }
    // "&Main Window" on a shown window leaves it shown
    ChooseMainWindowFromTrayMenu();
    EXPECT_TRUE(Stays([&] { return MainShownOnTop(); }));
    // A click on the icon of a shown window puts it into the tray.
    ClickTrayIcon();
    EXPECT_TRUE(QTest::qWaitFor([&] { return InTray(mainWindow); }, 20000));
}

TEST_F(DesktopSessionTest, StartMinimizedStartsInTheTrayOrOnTheTaskBar) {
    WriteBool("Options", "StartMinimized", true);
    for (const bool withTray : {true, false}) {
        SCOPED_TRACE(withTray ? "with a tray" : "without a tray");
        if (withTray) StartTray();
        StartZarvo();
        if (withTray) {
            EXPECT_TRUE(Stays([&] {
                const QString id = MainWindowId();
                return id.isEmpty() || (!Viewable(id) && WmState(id).isEmpty());
            }));
            ClickTrayIcon();
            EXPECT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return OnTaskBar(mainWindow); }, 20000));
            EXPECT_TRUE(Stays([&] { return OnTaskBar(mainWindow); }));
        }
        Stop(zarvo);
        Stop(tray);
    }
}

TEST_F(DesktopSessionTest, WithoutATrayMinimisingKeepsTheWindowOnTheTaskBar) {
    StartZarvo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
    Minimise(mainWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OnTaskBar(mainWindow); }, 20000));
    EXPECT_TRUE(Stays([&] { return OnTaskBar(mainWindow); }));
    // closing with MinimizeToTray set cannot go to a tray either: it is an Exit
    WriteBool("Options", "MinimizeToTray", true);
    X("xdotool", {"windowactivate", "--sync", mainWindow});
    ASSERT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
    CloseByUser(mainWindow);
    EXPECT_TRUE(zarvo.waitForFinished(20000));
    EXPECT_EQ(zarvo.exitCode(), 0);
}

// A second start without an address shows the running program's window from wherever it
// was put: the tray, or the task bar when there is no tray.
TEST_F(DesktopSessionTest, ASecondStartWithoutAnAddressShowsTheWindow) {
    for (const bool withTray : {true, false}) {
        SCOPED_TRACE(withTray ? "from the tray" : "from the task bar");
        if (withTray) StartTray();
        StartZarvo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
        Minimise(mainWindow);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return withTray ? InTray(mainWindow) : OnTaskBar(mainWindow); }, 20000));
        StartSecond();
        EXPECT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
        Stop(zarvo);
        Stop(tray);
    }
    // A shown window under another one comes to the top.
    StartZarvo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
    QProcess cover;
    cover.setProcessEnvironment(env);
    cover.start("xmessage", {"-geometry", "1200x700+0+0", "covering the main window"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ShownOnTop(mainWindow); }, 20000));
    StartSecond();
    EXPECT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
    Stop(cover);
}

// Closing windows: a later window closed while the main window is in the tray leaves the
// program running; the main window's close button goes to the tray or exits, as set.
TEST_F(DesktopSessionTest, ClosingAWindowEndsTheProgramOnlyAsExit) {
    StartTray();
    StartZarvo({nginx.HttpUrl("/small.bin")});
    // the download complete window comes when the file is done
    QString complete;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            complete = X("xdotool", {"search", "--onlyvisible", "--name", "^Download Complete"})
                           .section('\n', 0, 0);
            return !complete.isEmpty();
        },
        30000));
    EXPECT_EQ(X("xdotool", {"getwindowname", complete}), "Download Complete");
    Minimise(mainWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return InTray(mainWindow); }, 20000));
    CloseByUser(complete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Viewable(complete); }, 20000));
    EXPECT_TRUE(Stays([&] { return zarvo.state() == QProcess::Running; }))
        << "closing the last shown window ended the program";
    ClickTrayIcon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));

    // The close button with MinimizeToTray: into the tray; without it: Exit.
    WriteBool("Options", "MinimizeToTray", true);
    CloseByUser(mainWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return InTray(mainWindow); }, 20000));
    EXPECT_EQ(zarvo.state(), QProcess::Running);
    ClickTrayIcon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return MainShownOnTop(); }, 20000));
    WriteBool("Options", "MinimizeToTray", false);
    CloseByUser(mainWindow);
    ASSERT_TRUE(zarvo.waitForFinished(20000)) << "the close button did not exit";
    EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zarvo.exitCode(), 0);
}

} // namespace

TEST_F(DesktopSessionTest, EachRunningDownloadHasItsOwnTrayIcon) {
    WriteBool("Options", "ShowSystemTrayIcons", true);
    WriteInteger("Options", "SplitParts", 1);
    StartTray();
    StartZarvo();
    const QMap<QString, QPoint> before = TrayIcons();
    ASSERT_EQ(before.size(), 1) << "only the program's own icon";
    StartSecond({nginx.HttpUrl("/slow/big.bin")});
    QPoint icon;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QMap<QString, QPoint> now = TrayIcons();
            for (auto it = now.begin(); it != now.end(); ++it)
                if (!before.contains(it.key())) icon = it.value();
            return now.size() == 2 && !icon.isNull();
        },
        30000))
        << "no icon for the download";

    // Holding the left button on it shows the information window, in the middle of the
    // screen; moving 17 pixels away closes it while the button is still down.
    const QString info = "^big\\.bin$";
    X("xdotool",
      {"mousemove", QString::number(icon.x()), QString::number(icon.y()), "mousedown", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownWindows(info).size() == 1; }, 20000));
    const QString geometry = X("xwininfo", {"-id", ShownWindows(info).first()});
    EXPECT_TRUE(geometry.contains("Width: 400")) << geometry.toStdString();
    EXPECT_TRUE(geometry.contains("Height: 150")) << geometry.toStdString();
    EXPECT_TRUE(geometry.contains("Absolute upper-left X:  440")) << geometry.toStdString();
    EXPECT_TRUE(Stays([&] { return ShownWindows(info).size() == 1; }, 700)); // held: it stays
    X("xdotool", {"mousemove", QString::number(icon.x() + 17), QString::number(icon.y())});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownWindows(info).isEmpty(); }, 20000));
    X("xdotool", {"mouseup", "1"});
    // A press and a release: the release closes it.
    lastClick.start();
    ClickIcon(icon, "1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownWindows(info).isEmpty(); }, 20000));
    EXPECT_TRUE(Stays([&] { return ShownWindows(info).isEmpty(); }, 700));

    // A double click shows the download's progress window, another hides it.
    const QString progress = "% big\\.bin$";
    EXPECT_TRUE(ShownWindows(progress).isEmpty());
    QTest::qWait(1000);
    X("xdotool", {"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click",
                  "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownWindows(progress).size() == 1; }, 20000));
    QTest::qWait(1000);
    X("xdotool", {"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click",
                  "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownWindows(progress).isEmpty(); }, 20000));

    // Its menu's Pause stops the download, and its icon goes.
    lastClick.start();
    ClickIcon(icon, "3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return MenuShown(); }, 20000));
    X("xdotool", {"key", "Down", "Down", "Return"}); // past "Show/Hide Download Window"
    EXPECT_TRUE(QTest::qWaitFor([&] { return TrayIcons().size() == 1; }, 20000));
    EXPECT_TRUE(TrayIcons().contains(before.firstKey()));
    EXPECT_TRUE(Stays([&] { return TrayIcons().size() == 1; }));
}

TEST_F(DesktopSessionTest, TheBasketIsAShapedTranslucentWindowAboveTheOthers) {
    WriteBool("Options", "DownloadBasket", true);
    StartZarvo();
    QString basket;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList ids = ShownWindows("^Zarvo$");
            basket = ids.value(0);
            return ids.size() == 1;
        },
        20000));
    const QString props = X("xprop", {"-id", basket});
    // a tool window: task bars leave it out
    EXPECT_TRUE(props.contains("_NET_WM_WINDOW_TYPE_UTILITY")) << props.toStdString();
    EXPECT_TRUE(props.contains("_NET_WM_STATE_ABOVE")) << props.toStdString();
    // 170 of 255
    EXPECT_TRUE(props.contains("_NET_WM_WINDOW_OPACITY(CARDINAL) = 2863311530"))
        << props.toStdString();
    const QString info = X("xwininfo", {"-shape", "-id", basket});
    EXPECT_TRUE(info.contains("Width: 45")) << info.toStdString();
    EXPECT_TRUE(info.contains("Height: 45")) << info.toStdString();
    // cut to its picture: the shape is smaller than the window
    static const QRegularExpression extents("Window shape extents:\\s+(\\S+)");
    const auto m = extents.match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_NE(m.captured(1), "45x45+0+0");
}

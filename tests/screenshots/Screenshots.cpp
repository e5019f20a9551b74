// Renders every window of the program to PNG files, with realistic downloads: running over
// several connections, paused, failed, done and queued, all served by a local nginx.
#include "archive/ZipBuilder.h"
#include "downloads/Downloads.h"
#include "downloads/Unit_Categories.h"
#include "downloads/UrlHistory.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "options/VersionChecker.h"
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"
#include "ui/CategoryTreeView.h"
#include "ui/DownloadListView.h"
#include "ui/Unit_DownloadFileInfo.h"
#include "ui/Unit_AboutBox.h"
#include "ui/Unit_AddCategory.h"
#include "ui/Unit_AddURL.h"
#include "ui/Unit_Auth.h"
#include "ui/Unit_Download.h"
#include "ui/Unit_DownloadComplete.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_DragAndDropBox.h"
#include "ui/Unit_Options.h"
#include "ui/Unit_SystemTrayProgress.h"
#include "ui/main.h"

#include <QComboBox>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>

#include <cstdio>

namespace {

// Finds a download by the end of its local path. The slash in front of the name makes the whole
// file name match, so tools.zip would not find setup-tools.zip. Returns null while no such entry
// is in the list, so callers that poll must test the result.
TLocalDownloadinfo* Record(TForm_Main& form, const QString& name) {
    for (TLocalDownloadinfo* r : form.DownloadSystem()->Downloads)
        if (r->LocalFileName.endsWith('/' + name)) return r;
    return nullptr;
}

// Renders the widget into a pixmap, which needs no visible screen, and lets the .png ending choose
// the format. The folder must exist already, since saving does not create it. A failure is printed
// and returned, so that the caller can go on with the next window.
bool Save(QWidget* w, const QString& folder, const QString& name) {
    const QString path = folder + '/' + name + ".png";
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this must be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before the application object and therefore destroyed after it. Windows, settings and
    // downloads below use this folder until the end of main.
    TempHome home;
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    // Five files are placed under slow/ further down, and the pictures of running downloads depend
    // on those still being in transfer when they are taken.
    NginxServer nginx{{{"/slow/", "120k"}}};
    // A real archive with an installer at its top level.
    nginx.AddFile("setup-tools-2.4.zip",
                  BuildZip({{"Setup.exe", RandomBytes(300'000, 1)},
                            {"readme.txt", "Setup tools 2.4: run Setup.exe to install.\n"},
                            {"docs/manual.txt", QByteArray(20'000, 'm'), 0, true}}));
    for (const char* name : {"debian-12.4-amd64-netinst.iso", "holiday-video.mp4",
                             "linux-6.6.tar.xz", "podcast-episode-118.mp3", "big-dataset.csv"})
        nginx.AddFile(QString("slow/") + name, RandomBytes(6'000'000, 2));
    // Nearly every picture below relies on downloads from this server, so the program ends with
    // status 1 if it does not start.
    if (!nginx.Start()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().toLocal8Bit().constData());
        return 1;
    }
    // Written before the first main window is made. The Video row must stay, because the category
    // dialog further down looks it up by name and uses the result without a null check.
    WriteTestFile(
        home.ProgramDir() + "/cat.dat",
        "Programs\texe zip\tNo\t\tYes\n\tGames\tiso\tNo\t\tYes\nMusic\tmp3 ogg\tNo\t\tYes\n"
        "Video\tmp4 avi\tNo\t\tYes\n");
    SetCategories(nullptr);
    // Collects the outcome of the pictures. The &= operator evaluates its right side even when ok
    // is already false, so one failed picture does not prevent the later ones.
    bool ok = true;
    {
        // The first start: no stored geometry, the columns at their default widths.
        TForm_Main first(QStringList{});
        first.show();
        // Runs the event loop instead of merely sleeping, so pending layout and paint work is done
        // before the window is grabbed. The waits before later pictures serve the same purpose.
        QTest::qWait(300);
        ok &= Save(&first, out, "main-window-first-start");
    }
    // Stored after the first window is gone and before the next is made. A limit of two downloads
    // leaves later ones queued, no retries let a failed one stay failed, and the disabled dialogs
    // keep windows from opening unasked.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, int>>{
             {"ShowSaveDialog", 0},
             {"SplitParts", 4},
             {"MaxSimultaneousDownloads", 2},
             {"RetryTimes", 0},
             {"ShowCompletedDialog", 0},
             {"ShowDownloadWindow", 0},
             {"SearchMirrors", 0},
             {"VDT_Downloads_ColWidth_FileName", 220},
             {"VDT_Downloads_ColWidth_Status", 130},
             {"VDT_Downloads_ColWidth_Completed", 80},
             {"VDT_Downloads_ColWidth_Total", 80},
             {"VDT_Downloads_ColWidth_TimeLeft", 70}})
        WriteInteger("Options", key, value);
    WriteString("Options", "DefaultDownloadDirectory", home.DownloadDir());

    // Held by pointer so that the window can be destroyed at a chosen moment at the end of main,
    // while the server and the temporary folder still exist.
    auto form = std::make_unique<TForm_Main>(QStringList{});
    form->resize(980, 520);
    form->show();
    const auto add = [&](const QString& url) { form->AddUrlText(url); };
    add(nginx.HttpUrl("/setup-tools-2.4.zip"));
    (void)QTest::qWaitFor(
        [&] {
            // Looked up again on each poll, because the entry may not be in the list yet. The
            // outcome of the wait is discarded: after 30 seconds the run goes on with whatever
            // state the download has reached.
            TLocalDownloadinfo* r = Record(*form, "setup-tools-2.4.zip");
            return r && r->Status == "Done";
        },
        30000);
    // No file was added under this path, so the request fails and supplies the failed row of the
    // list.
    add(nginx.HttpUrl("/missing/report-2023.pdf"));
    (void)QTest::qWaitFor(
        [&] {
            TLocalDownloadinfo* r = Record(*form, "report-2023.pdf");
            return r && r->ImageIndex == 10;
        },
        30000);
    add(nginx.HttpUrl("/slow/holiday-video.mp4"));
    // Gives the transfer time to collect some data, so that the paused row shows partial progress.
    QTest::qWait(2500);
    if (TLocalDownloadinfo* r = Record(*form, "holiday-video.mp4"))
        if (TDownloader* dl = form->DownloadSystem()->AssociatedDownloader(r)) dl->Pause();
    QTest::qWait(300);
    // Three more downloads against a limit of two, so at least one of them has to wait and appears
    // as queued.
    add(nginx.HttpUrl("/slow/debian-12.4-amd64-netinst.iso"));
    add(nginx.HttpUrl("/slow/linux-6.6.tar.xz"));
    add(nginx.HttpUrl("/slow/podcast-episode-118.mp3"));
    QTest::qWait(4000);
    // Selects the second row, counted from zero, so that the picture shows a selection.
    form->VDT_Downloads->setCurrentIndex(form->DownloadSystem()->List().index(1, 0));
    QTest::qWait(300);

    ok &= Save(form.get(), out, "main-window");
    // The progress window of a download running over four connections.
    if (TLocalDownloadinfo* r = Record(*form, "debian-12.4-amd64-netinst.iso")) {
        if (TDownloader* dl = form->DownloadSystem()->AssociatedDownloader(r)) {
            form->DownloadSystem()->ShowDownloadForm(dl);
            QTest::qWait(1500);
            // The call above hands back no window, so the visible progress window is searched for
            // among the application's top-level widgets.
            TForm_Download* shown = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* progress = dynamic_cast<TForm_Download*>(w); progress && progress->isVisible())
                    shown = progress;
            // A null pointer makes the right side false before Save is reached, so a progress
            // window that never appeared counts as a failure.
            ok &= shown && Save(shown, out, "download-progress");
            // Closed so that it does not stay open behind the pictures that follow.
            if (shown) shown->close();
        } else {
            ok = false;
        }
    } else {
        ok = false;
    }
    // The information window of a download's tray icon, for the same download.
    if (TLocalDownloadinfo* r = Record(*form, "debian-12.4-amd64-netinst.iso")) {
        if (TDownloader* dl = form->DownloadSystem()->AssociatedDownloader(r)) {
            // The function passed in holds the bare downloader pointer and reads current figures
            // whenever it is called. The window is local to this block, and the download must not
            // be deleted while it exists.
            TTrayInfoForm info(r->URL->FileName, [dl] { return TrayInfoOf(*dl); });
            info.show();
            QTest::qWait(300);
            ok &= Save(&info, out, "tray-information");
        } else {
            ok = false;
        }
    }
    // Download icons as a tray shows them (22 pixels) and four times as large: running at
    // 40%, failed, contacting the host, size unknown, nearly done.
    {
        const TVocabulary& v = Vocabulary();
        // Each entry is a status with the bytes done and the total. 400 of 1000 gives the 40% icon
        // and 950 of 1000 the nearly full one, while a total of -1 stands for a size not known.
        const std::pair<QString, std::pair<qint64, qint64>> icons[] = {
            {v.Downloading, {400, 1000}},
            {v.Timeout, {250, 1000}},
            {v.ContactingHost, {0, 0}},
            {v.Downloading, {5000, -1}},
            {v.Downloading, {950, 1000}}};
        // Each icon takes 22 pixels plus a gap of 6, which is the step of 28. With the left margin
        // of 6, five icons need 146 pixels, and the height is 6 + 22 + 6 = 34. A sixth icon needs
        // a larger factor here.
        QImage strip(6 + 28 * 5, 34, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it must be filled before icons with transparent
        // parts are drawn on it.
        strip.fill(QColor(60, 60, 60)); // a dark panel
        {
            // The painter has its own block, so painting has ended before the image is scaled and
            // saved.
            QPainter p(&strip);
            int x = 6;
            for (const auto& [status, figures] : icons) {
                p.drawImage(x, 6,
                            PaintTrayIcon(QSize(22, 22), status, figures.first, figures.second));
                x += 28;
            }
        }
        // Scaling without a smoothing mode repeats pixels, so each one becomes a sharp 4 by 4
        // block and the strip grows to 584 by 136.
        ok &= strip.scaled(strip.size() * 4).save(out + "/tray-icons-zoom.png");
        std::printf("wrote %s/tray-icons-zoom.png\n", out.toLocal8Bit().constData());
    }
    // The download basket over the main window, as the desktop shows it: its shape cut
    // out and the window behind shining through; and four times as large.
    {
        form->Actions().DownloadBasket1->trigger();
        TForm_DragAndDropBox* basket = form->DragAndDropBox();
        // Takes a piece of 160 by 90 pixels near the right edge of the main window as the
        // background on which the basket is composed by hand.
        QImage scene = form->grab(QRect(form->width() - 260, 30, 160, 90)).toImage();
        {
            QPainter p(&scene);
            // The mask is moved by the same 60 and 20 pixels as the picture drawn below. With
            // different offsets the cut-out shape would no longer fit the picture.
            p.setClipRegion(basket->mask().translated(60, 20));
            p.setOpacity(basket->windowOpacity());
            p.drawImage(60, 20, basket->Picture());
        }
        ok &= scene.save(out + "/download-basket.png");
        ok &= scene.scaled(scene.size() * 4).save(out + "/download-basket-zoom.png");
        std::printf("wrote %s/download-basket.png and -zoom.png\n", out.toLocal8Bit().constData());
        form->Actions().DownloadBasket1->trigger();
    }
    // The other theme, small buttons, grid lines.
    WriteInteger("Options", "ColorTheme", 1);
    WriteBool("Options", "LargeButtons", false);
    WriteBool("Options", "GridLines", true);
    form->Actions().SpeedButton_Small->trigger();
    // The window is already open, so the stored values are applied by explicit calls. This one
    // reads the settings and has to come after the writes above.
    form->LoadColorSettingsFromRegistry();
    form->VDT_Downloads->DrawGridLines(true);
    form->VDT_Downloads->HeaderClicked(1);
    QTest::qWait(300);
    ok &= Save(form.get(), out, "main-window-small-buttons-grid");
    // The tree filtered on "Status".
    form->TreeView_Categories->setCurrentItem(form->TreeView_Categories->StatusNode());
    QTest::qWait(300);
    ok &= Save(form.get(), out, "main-window-status-filter");
    // The save-as question of a new download.
    WriteInteger("Options", "ShowSaveDialog", 1);
    // With the save dialog switched on again, this download asks for its target before it starts.
    add(nginx.HttpUrl("/slow/big-dataset.csv"));
    QTest::qWait(1500);
    // AddUrlText gives back no dialog, so the prompt is found by its type among the visible
    // top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* prompt = dynamic_cast<TForm_DownloadFileInfo*>(w); prompt && prompt->isVisible()) {
            prompt->Edit_Description->setText("Survey results, all regions");
            ok &= Save(prompt, out, "save-as");
            // Answers the question by aborting, so this download does not go on beside those used
            // in later pictures.
            prompt->SpeedButton_AbortClick();
        }
    // The add-URL dialog with its history, the text being typed.
    for (const char* typed : {"https://releases.example.org/tools/setup-tools-2.4.zip",
                              "ftp://ftp.example.net/pub/linux/kernel/v6.x/linux-6.6.tar.xz",
                              "http://downloads.example.com/podcast/episode-118.mp3"})
        AddToUrlHistory(typed);
    {
        // Created after the three addresses have been added, so that they are in the history when
        // the dialog is built.
        TForm_AddURL addUrl(form.get());
        addUrl.show();
        // Sends real key events to the edit field inside the combo box, so the dialog reacts as it
        // does to typing, which setting the text directly would not guarantee.
        QTest::keyClicks(addUrl.ComboBox_URL->lineEdit(),
                         "http://mirror.example.org/debian-cd/12.4.0/amd64/iso-cd/");
        QTest::qWait(300);
        ok &= Save(&addUrl, out, "add-url");
    }
    // The category dialog: a new category, and one refused for its empty folder.
    {
        TForm_AddCategory category(form.get());
        // Changes the shared category itself and not a copy for the dialog, so the folder stays
        // set for the rest of the run.
        Categories().GetByName("Video")->SetSaveFolder(home.DownloadDir() + "/Video");
        category.UpdateForm(*Categories().GetByName("Video"));
        category.show();
        QTest::qWait(300);
        ok &= Save(&category, out, "category-edit");
        TForm_AddCategory refused(form.get());
        refused.show();
        QTest::keyClicks(refused.Edit_CategoryName, "Disk images");
        QTest::keyClicks(refused.Edit_CategoryExtensions, "iso img dmg");
        // Replaces the message box with a function that returns at once. A modal box would wait
        // here for a click that nobody makes.
        SetMessageBoxHandler([](const QString&, TMessageKind) { return false; });
        refused.Button_OKClick();
        // Removes the replacement again, so that it covers this one click only.
        SetMessageBoxHandler(nullptr);
        QTest::qWait(300);
        ok &= Save(&refused, out, "category-refused");
    }
    // The properties dialog of a running download and of the finished archive.
    for (const char* name : {"linux-6.6.tar.xz", "setup-tools-2.4.zip"}) {
        TLocalDownloadinfo* r = Record(*form, name);
        if (!r) {
            ok = false;
            continue;
        }
        // Written to the record before the dialog is opened, so the finished archive shows a
        // description and the running download shows none.
        r->Description = QString(name).endsWith(".zip") ? "Installer for the office PCs" : "";
        // Stands in for the modal execution of the dialog, which would block here. It shows the
        // dialog, takes the picture and reports Rejected, as if the user had cancelled.
        form->ExecDialog = [&](QDialog& dialog) {
            dialog.show();
            QTest::qWait(300);
            ok &= Save(&dialog, out,
                       QString(name).endsWith(".zip") ? "properties-done" : "properties-running");
            return int(QDialog::Rejected);
        };
        form->ShowProperties(r);
        // The function refers to variables of this loop pass, so it must be removed before they go
        // out of scope.
        form->ExecDialog = nullptr;
    }
    // The download complete window of the finished archive.
    if (TLocalDownloadinfo* r = Record(*form, "setup-tools-2.4.zip")) {
        // The last argument is a callback that does nothing, since no button of this window is
        // pressed.
        TForm_DownloadComplete complete(r->URL->Url, r->LocalFileName, [] {});
        complete.show();
        QTest::qWait(300);
        ok &= Save(&complete, out, "download-complete");
        // A path too long for the window is shortened in its middle.
        TForm_DownloadComplete deep(
            r->URL->Url,
            home.DownloadDir() + "/Software/Installers/2026/December/Development tools/"
                                 "setup-tools-2.4-full-offline-installer.zip",
            [] {});
        deep.show();
        QTest::qWait(300);
        ok &= Save(&deep, out, "download-complete-long-path");
    } else {
        ok = false;
    }
    // The credentials window of a server asking for a login, half filled in, and one whose
    // realm is too long and holds markup (shown as text, cut at its end).
    {
        TForm_Auth auth("downloads.example.org:8443", "Members area of Example Corp");
        auth.show();
        QTest::keyClicks(auth.Edit_User, "alice");
        QTest::keyClicks(auth.Edit_Pass, "Al1ce-Secret");
        QTest::qWait(300);
        ok &= Save(&auth, out, "authorization");
        // The realm is text chosen by a server. The tags and the control character test that it is
        // displayed literally, and the length that it is cut to fit.
        TForm_Auth odd("127.0.0.1:8080", "<b>Restricted</b> \x01"
                                         " files of the build farm, nightly and release "
                                         "channels, mirrors of every architecture");
        odd.show();
        QTest::qWait(300);
        ok &= Save(&odd, out, "authorization-long-realm");
    }
    // The about box.
    {
        TForm_AboutBox about(form.get());
        about.show();
        QTest::qWait(300);
        ok &= Save(&about, out, "about-box");
    }
    // The options window: each page at the window's first size, with some values set.
    {
        // These values are stored before the options windows are created below, so that the pages
        // show filled fields instead of defaults.
        WriteBool("Options", "DateFolders", true);
        WriteBool("Options", "UseSchedule", true);
        WriteBool("Options", "ScheduledWeekly_Mon", true);
        WriteBool("Options", "ScheduledWeekly_Fri", true);
        WriteInteger("Options", "ScheduledStartTime", 44);
        WriteInteger("Options", "ScheduledEndTime", 12);
        WriteBool("Options", "UseHTTPProxy", true);
        WriteString("Options", "HTTPProxyAddress", "proxy.example.org");
        WriteString("Options", "HTTPProxyPort", "3128");
        WriteString("Options", "HTTPProxyUser", "alice");
        WriteString("Options", "HTTPProxyPass", "secret");
        WriteBool("Options", "VirusChecking", true);
        WriteString("Options", "AntivirusExecutablePath", "/usr/bin/clamscan");
        WriteString("Options", "AntivirusExecutableParameters", "--no-summary");
        WriteBool("Options", "ConnectUsingDialUp", true);
        WriteBool("Options", "AlwaysConnect", false);
        // Must equal one of the entries listed by the service below, so that the stored choice is
        // found among them.
        WriteString("Options", "ModemConnectionEntry", "Mobile broadband");
        TForm_Options::TServices services;
        // Supplies a fixed list in place of the machine's own connections, so the picture does not
        // depend on where the program runs.
        services.DialUpEntries = [] { return QStringList{"Modem (ttyUSB0)", "Mobile broadband", "DSL (PPPoE)"}; };
        // Indexed by page number, so the order must follow the page constants of TForm_Options. A
        // new page needs a name here too, or the loop reads past the end of the array.
        const char* names[] = {"integration", "folders", "download-list", "connection", "dialogs",
                               "scheduler", "anti-virus", "proxy", "performance", "general", "language"};
        for (int page = 0; page < TForm_Options::PageCount; ++page) {
            // A new window for each page, so that no page inherits a size or a changed field from
            // the one before.
            TForm_Options options(services, form.get());
            options.ShowPage(page);
            // Selects another theme in the dialog alone; nothing is stored, because the window is
            // rejected after its picture.
            if (page == TForm_Options::PageDownloadList) options.ComboBox_Theme->setCurrentIndex(1);
            options.show();
            QTest::qWait(200);
            ok &= Save(&options, out, QString("options-") + names[page]);
            options.reject();
        }
    }
    // The offer of a new version, and the refused power-off after the last download.
    {
        const auto offer = MakeMessageBox(
            form.get(),
            VersionOfferText({"1.50", "http://www.zarvo.org/zarvo-pro-150.exe",
                              "Faster joining of parts, resumed FTP uploads of the "
                              "mirror list and a new Spanish translation."}),
            TMessageKind::InformationQuestion);
        // Shown without being executed, so control returns here and the box can be grabbed while
        // it is open.
        offer->show();
        QTest::qWait(300);
        ok &= Save(offer.get(), out, "update-offer");
        const auto refused = MakeMessageBox(
            form.get(),
            Translate("The computer could not be shut down.") + "\r" +
                "Interactive authentication required.",
            TMessageKind::Warning);
        refused->show();
        QTest::qWait(300);
        ok &= Save(refused.get(), out, "power-off-refused");
    }
    // The pop-up menu of the list and the Downloads menu.
    form->Actions().PopupMenu_List->popup(form->mapToGlobal(QPoint(300, 200)));
    // popup returns at once, unlike exec, so the menu can be grabbed after a short wait and must
    // be hidden explicitly.
    QTest::qWait(200);
    ok &= Save(form->Actions().PopupMenu_List, out, "list-popup-menu");
    form->Actions().PopupMenu_List->hide();
    // The tray icon's menu, the browser integration switched on.
    WriteBool("Options", "EnableBrowserIntegration", true);
    // Opened after the integration setting is stored, so that the menu can reflect it.
    form->Actions().PopupMenu_Tray->popup(form->mapToGlobal(QPoint(300, 200)));
    QTest::qWait(200);
    ok &= Save(form->Actions().PopupMenu_Tray, out, "tray-menu");
    form->Actions().PopupMenu_Tray->hide();
    // The slow downloads may still be running. They are deleted first, and the wait lets the
    // events this causes be handled before the window goes.
    form->DownloadSystem()->DeleteDownloads(form->DownloadSystem()->Downloads);
    QTest::qWait(500);
    // Destroys the main window while the application object, the server and the temporary home are
    // still there.
    form.reset();
    // The status is 0 only if no picture or lookup that was counted in ok has failed, so a script
    // can rely on it without reading the printed lines.
    return ok ? 0 : 1;
}

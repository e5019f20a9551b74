#include "ui/main.h"

#include "desktop/LauncherEntry.h"
#include "downloads/BrowserFileName.h"
#include "downloads/Downloads.h"
#include "downloads/StartUp.h"
#include "downloads/Unit_Categories.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "foundation/Unit_Url.h"
#include "mirrors/Unit_ServerStats.h"
#include "options/Unit_ModemConnection.h"
#include "options/Unit_MonitorClipboard.h"
#include "options/Unit_Scheduler.h"
#include "platform/ErrorReport.h"
#include "platform/ShellOpen.h"
#include "ui/CategoryTreeView.h"
#include "ui/Colors.h"
#include "ui/DownloadListDelegate.h"
#include "ui/DownloadListView.h"
#include "ui/GuiDownloadUi.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_DragAndDropBox.h"
#include "ui/Unit_SystemTrayProgress.h"
#include "ui/WindowPosition.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QCloseEvent>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>

namespace {
const QString kOptions = "Options";
const QString kFormName = "Form_Main";
} // namespace

TForm_Main::TForm_Main(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), Statistics(ServerStats), Arguments_(arguments),
      Ui_(std::make_unique<TGuiDownloadUi>(*this)) {
    setObjectName(kFormName);
    FormCreate();
}

TForm_Main::~TForm_Main() {
    SetOpenFailureHandler(nullptr);
    DoBeforeTerminate();
    Timer_DestroyUnusedObjectsTimer();
    // The download system's windows and downloaders go before the window's widgets.
    System_.reset();
}

void TForm_Main::FormCreate() {
    try {
        CloseFromSystemMenu_ = false;
        CategoryEventsEnabled = false;
        setAcceptDrops(true); // links dropped on the window
        setWindowTitle("Zarvo Free " ZARVO_VERSION);
        FirstShow_ = true;
        SetUpTranslator();
        resize(623, 452);
        move(327, 104);
        LoadPosition(this, kFormName);
        TranslateVocabulary();
        IdleStatusText = Translate("Ready");
        BrowserIntegrationStartUp(); // also starts the handled extensions as the built-in list

        // The widgets of the window; the download list needs the download system, which
        // comes with the second stage.
        CreateActions();
        CreateMenus();
        CreateToolBar();
        CreateStatusBar();
        WriteBool(kOptions, "AfterDownloadsCompleted", false);
        // the clipboard monitor, the dial-up watcher and the daily update check
        StartAutomation();
        SetOpenFailureHandler([this](const QString& target, TOpenFailure why) {
            ShowMessageBox(this,
                           (why == TOpenFailure::Missing
                                ? Translate("The file no longer exists:")
                                : Translate("No program is set up to open this file:")) +
                               " " + target,
                           TMessageKind::Warning);
        });

        // The address handed to the first start is taken up once the loop runs.
        Timer1_.setSingleShot(true);
        Timer1_.setInterval(250);
        connect(&Timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
        Timer1_.start();
        Timer_DestroyUnusedObjects_.setInterval(1000);
        connect(&Timer_DestroyUnusedObjects_, &QTimer::timeout, this,
                [this] { Timer_DestroyUnusedObjectsTimer(); });
        Timer_DestroyUnusedObjects_.start();
        Timer_UpdateStatusBar_.setInterval(200);
        connect(&Timer_UpdateStatusBar_, &QTimer::timeout, this, [this] { UpdateStatusBarFast(); });

        WMMYMSG();
        // Set last, after the second stage. Without a stored width the tree is as wide as
        // its texts need, at least 115 pixels.
        int treeWidth = 0;
        if (ReadBool(kOptions, "ShowCategories", true)) {
            const int stored = ReadInteger(kOptions, "CategoriesPanelWidth", -1);
            treeWidth = stored >= 0 ? std::max(20, stored)
                                    : std::max(115, TreeView_Categories->NeededWidth());
            SetTreeWidth(treeWidth);
        }
        // The first start: wide enough for every caption of the list's columns in today's
        // font (the design size was drawn for a smaller one), within the screen.
        if (!HasSavedPosition(kFormName)) {
            const int frame = 2 * VDT_Downloads->frameWidth() +
                              style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                              Splitter_->handleWidth() + 24;
            int wanted = std::max(width(), treeWidth + VDT_Downloads->VisibleColumnsWidth() + frame);
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                wanted = std::min(wanted, screen->availableGeometry().width());
            resize(wanted, height());
            SetTreeWidth(treeWidth);
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.FormCreate(Sender: TObject)");
    }
}

void TForm_Main::WMMYMSG() {
    try {
        LoadColorTheme();
        System_ = std::make_unique<TDownloadSystem>(*Ui_);
        Ui_->SetSystem(System_.get());
        System_->List().GetSystemIconIndex = [this](const QString& name) {
            return Icons_.IndexOf(name);
        };

        Splitter_ = new QSplitter(Qt::Horizontal, this);
        TreeView_Categories = new TCategoryTreeView(Splitter_);
        VDT_Downloads = new TDownloadListView(*System_, Icons_, Splitter_);
        Splitter_->addWidget(TreeView_Categories);
        Splitter_->addWidget(VDT_Downloads);
        Splitter_->setStretchFactor(1, 1);
        Splitter_->setChildrenCollapsible(false);
        setCentralWidget(Splitter_);
        ConnectList();
        ConnectTree();
        LoadColorSettingsFromRegistry();
        VDT_Downloads->LoadListConfiguration();
        VDT_Downloads->SetDrawProgressBars(ReadBool(kOptions, "DrawProgressBars", true));

        LoadPanelCategories();
        QTreeWidgetItem* chosen =
            TreeView_Categories->ItemAt(ReadInteger(kOptions, "ChoosenCategory", 0));
        if (!chosen) chosen = TreeView_Categories->AllNode();
        TreeView_Categories->setCurrentItem(chosen);
        CategoryEventsEnabled = true;
        TreeSelectionChanged();

        CleanUpTempDirectory();
        CreateTray();
        ApplyTrayProgressSetting();
        UpdateStatusBar();
        UpdateStatusBarFast();

        Scheduler_ = new TScheduler(this);
        Scheduler_->OnSchedulerTime = [this](TScheduler*) { DoOnSchedulerTime(); };
        Scheduler_->OnSchedulerTimeOut = [this](TScheduler*) { DoOnSchedulerTimeOut(); };
        LoadSchedulerSettingsFromRegistry();
        DrawButtons();
        UpdateFocusActions();
        VDT_Downloads->setFocus();
        if (ReadBool(kOptions, "DownloadBasket", false)) {
            DownloadBasket1->setChecked(true);
            OpenDownloadBasket();
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.WMMYMSG(var Msg: TMessage)");
    }
}

// Shows the window as it was left: maximised, or in the tray when it was minimised there
// (only when a tray host exists, so the program can always be reached).
void ShowMainWindow(TForm_Main& form) {
    if (ReadBool("Options", "StartMinimized", false)) {
        // never shown yet: staying hidden is being in the tray
        if (!form.HasTrayHost()) form.showMinimized();
        return;
    }
    if (ReadBool(PositionSection("Form_Main"), "Maximized", false))
        form.showMaximized();
    else
        form.show();
}

void TForm_Main::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FirstShow_) FirstShow();
}

void TForm_Main::FirstShow() {
    try {
        MakeStatusBarCaptionsFit();
        const bool buttons = ReadBool(kOptions, "ButtonsVisible", true);
        ViewButtons1->setChecked(buttons);
        ViewCategories1->setChecked(ReadBool(kOptions, "ShowCategories", true));
        Panel_SpeedButtons->setVisible(buttons);
        MakeSureFormIsOnScreen(this);
        FirstShow_ = false;
        Timer_UpdateStatusBar_.start();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.FormShow(Sender: TObject)");
    }
}

void TForm_Main::Timer1Timer() {
    if (!Arguments_.isEmpty()) CheckInstances(Arguments_.first());
}

void TForm_Main::CheckInstances(const QString& InstanceText, TRequestSessionPtr session,
                                const QString& browserFileName) {
    try {
        if (!System_) return;
        auto url = std::make_unique<TUrl>(InstanceText.trimmed());
        if (IsFetchableUrl(*url)) {
            auto record = std::make_unique<TLocalDownloadinfo>(std::move(url), "");
            if (session && !session->IsEmpty()) record->Session = std::move(session);
            // The address may not say the name (a relocation, "download?id=7"); the browser
            // knew it. It is outside input: a name that cannot be used leaves the address's.
            record->BrowserFileName = UsableBrowserFileName(browserFileName);
            System_->AddDownload(std::move(record));
        } else if (InstanceText.contains("://")) {
            ShowMessageBox(this, Translate("The URL is not supported for downloading!"),
                           TMessageKind::Warning);
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.CheckInstances");
    }
}

void TForm_Main::CleanUpTempDirectory() {
    ::CleanUpTempDirectory();
}

void TForm_Main::Timer_DestroyUnusedObjectsTimer() {
    try {
        if (System_) System_->CheckAllForTimeOut();
        while (!ObjectsToDestroy.isEmpty())
            delete ObjectsToDestroy.takeFirst().data();
    } catch (...) {
        ReportCurrentException(
            "procedure TForm_Main.Timer_DestroyUnusedObjectsTimer(Sender: TObject)");
    }
}

bool TForm_Main::ExitProgram() {
    try {
        if (System_ && !System_->Downloaders.isEmpty() &&
            !ShowMessageBox(this, Translate("Download(s) in progress. Exit anyway?"),
                            TMessageKind::Question))
            return false;
        DoBeforeTerminate();
        QApplication::quit();
        return true;
    } catch (...) {
        ReportCurrentException("function TForm_Main.ExitProgram : Boolean");
        return true;
    }
}

void TForm_Main::EndSession() {
    try {
        // Paused first: their records are saved as paused and no queued download starts.
        if (System_) System_->PauseAll();
        DoBeforeTerminate();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.EndSession");
    }
    // a moment for the cancelled transfers to close their part files
    QTimer::singleShot(300, qApp, [] { QApplication::quit(); });
}

void TForm_Main::DoBeforeTerminate() {
    if (Terminated_) return;
    Terminated_ = true;
    try {
        if (VDT_Downloads) VDT_Downloads->SaveVDTConfiguration();
        SavePosition(this, kFormName);
        if (TreeView_Categories) {
            WriteInteger(kOptions, "ChoosenCategory",
                         std::max(0, TreeView_Categories->AbsoluteIndex(
                                         TreeView_Categories->currentItem())));
            const bool shown = !TreeView_Categories->isHidden();
            WriteBool(kOptions, "ShowCategories", shown);
            WriteInteger(kOptions, "CategoriesPanelWidth", shown ? Splitter_->sizes().value(0) : 0);
        }
        WriteBool(kOptions, "DownloadBasket", DownloadBasket1 && DownloadBasket1->isChecked());
        CloseDownloadBasket();
        SystemTrayProgress_.reset();
        if (Tray_) Tray_->hide();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.DoBeforeTerminate");
    }
}

void TForm_Main::closeEvent(QCloseEvent* event) {
    // A close by the user (title-bar button, Alt+F4) is spontaneous; the session ending
    // or the program quitting closes it otherwise.
    CloseFromSystemMenu_ = event->spontaneous();
    if (!CloseFromSystemMenu_ || Terminated_) {
        // The program does not end with its last window (the main window may be in the
        // tray while a later window closes): a close from outside ends it here.
        const bool ending = Terminated_;
        DoBeforeTerminate();
        event->accept();
        if (!ending) QApplication::quit();
        return;
    }
    CloseFromSystemMenu_ = false;
    if (ReadBool(kOptions, "MinimizeToTray", false) && HasTrayHost()) {
        event->ignore();
        HideToTray();
        return;
    }
    if (ExitProgram())
        event->accept();
    else
        event->ignore();
}

void TForm_Main::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || FirstShow_) return;
    SavePosition(this, kFormName);
    // Minimising puts the program into the tray, when there is one; otherwise the window
    // stays minimised on the task bar.
    if (isMinimized() && HasTrayHost())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && isVisible()) HideToTray();
        });
}

void TForm_Main::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!FirstShow_ && windowState() == Qt::WindowNoState) SavePosition(this, kFormName);
    if (Panels_[0]) UpdateStatusBar();
}

void TForm_Main::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!FirstShow_ && windowState() == Qt::WindowNoState) SavePosition(this, kFormName);
}

void TForm_Main::SetTreeWidth(int width) {
    Splitter_->setSizes({width, std::max(100, Splitter_->width() - width)});
}

void TForm_Main::LoadColorSettingsFromRegistry() {
    LoadColorTheme();
    const TColorTheme& theme = ActiveColorTheme();
    for (QWidget* w :
         {static_cast<QWidget*>(VDT_Downloads), static_cast<QWidget*>(TreeView_Categories)}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, ToQColor(theme.Background));
        pal.setColor(QPalette::Text, ToQColor(theme.Other));
        w->setPalette(pal);
    }
    VDT_Downloads->viewport()->update();
}

void TForm_Main::LoadSchedulerSettingsFromRegistry() {
    try {
        if (Scheduler_) LoadSchedulerSettings(*Scheduler_);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.LoadSchedulerSettingsFromRegistry");
    }
}

void TForm_Main::DoOnSchedulerTime() {
    try {
        const TLDIList scheduled = System_->Downloads.GetByStatus(Vocabulary().Scheduled);
        for (TLocalDownloadinfo* record : scheduled)
            System_->AddDownload(record);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.DoOnSchedulerTime(Sender: TObject)");
    }
}

void TForm_Main::DoOnSchedulerTimeOut() {
    try {
        System_->ScheduleAllActive();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.DoOnSchedulerTimeOut(Sender: TObject)");
    }
}

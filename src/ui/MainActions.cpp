// The main window's actions, menus and toolbar.
#include "downloads/Downloads.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "ui/CategoryTreeView.h"
#include "ui/DownloadListView.h"
#include "ui/Unit_AboutBox.h"
#include "ui/main.h"

#include <QApplication>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>

namespace {

QIcon StdIcon(QStyle::StandardPixmap p) {
    return QApplication::style()->standardIcon(p);
}

// An icon of the desktop theme, or the style's picture.
QIcon Icon(const char* themeName, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(themeName, StdIcon(fallback));
}

} // namespace

// Makes the actions, gives some of them icons and connects them to this window's handlers. It has
// to run before CreateMenus and CreateToolBar, which add the pointers set here. The handlers run
// only when an action is triggered, so their lambdas may name widgets that do not exist yet, such
// as Panel_SpeedButtons.
void TForm_Main::CreateActions() {
    // Captions and hints are passed untranslated, because the lambda translates them itself. The
    // window is the parent of each action and deletes it.
    const auto make = [this](const char* caption, const QKeySequence& keys = {},
                             const char* hint = nullptr) {
        auto* a = new QAction(Translate(caption), this);
        // A shortcut works only once its action has been added to a widget, which CreateMenus
        // does.
        if (!keys.isEmpty()) a->setShortcut(keys);
        if (hint) a->setStatusTip(Translate(hint));
        return a;
    };
    Options1 = make("&Options...", {}, "Change program settings");
    CheckForNewVersion1 = make("&Check for New Version");
    UpgradePro1 = make("Upgrade to Pro Version");
    ViewServerStatistics1 = make("&View Server Statistics", QKeySequence("Ctrl+Alt+S"));
    ClearStatistics1 = make("&Clear Statistics");
    Exit1 = make("E&xit");
    AddCategory1 = make("&Add Category...");
    EditCategory1 = make("&Edit Category...");
    DeleteCategory1 = make("&Delete Category");
    AddUrl1 =
        make("&Add URL...", QKeySequence("Ctrl+Alt+A"), "Add a new URL to your download list");
    Pause1 = make("&Pause", QKeySequence("Ctrl+P"), "Pause all selected downloads");
    Resume1 = make("&Resume", QKeySequence("Ctrl+R"), "Resume all selected downloads");
    Schedule1 = make("&Schedule", QKeySequence("Ctrl+S"));
    Delete1 = make("&Delete", QKeySequence("Ctrl+D"),
                   "Delete all selected files from list (not from disk!)");
    Redownload1 = make("Re-Download", QKeySequence("Ctrl+O"));
    DeleteAll1 = make("D&elete All", QKeySequence("Ctrl+Alt+D"));
    PauseAll1 = make("P&ause All", QKeySequence("Ctrl+Alt+P"));
    ResumeAll1 = make("Res&ume All", QKeySequence("Ctrl+Alt+R"));
    ClearDone1 = make("&Clear All Done and Erroneous", QKeySequence("Ctrl+Alt+C"));
    Extract1 = make("&Extract...");
    ExtractInstall1 = make("Extract and &Install...");
    ViewAsText1 = make("&View As Text...", QKeySequence("F3"));
    Properties1 = make("Pr&operties...");
    ViewButtons1 = make("&Buttons");
    ViewCategories1 = make("&Categories");
    DownloadBasket1 = make("&Download Basket");
    // Only a checkable action passes a changing on/off state with triggered, and the handlers of
    // ViewButtons1 and ViewCategories1 store that state.
    for (QAction* a : {ViewButtons1, ViewCategories1, DownloadBasket1})
        a->setCheckable(true);
    // setChecked emits toggled but not triggered, so setting these start values runs no handler
    // and writes no option.
    ViewButtons1->setChecked(true);
    ViewCategories1->setChecked(true);
    Help1 = make("&Help...");
    BugReports1 = make("Bug Reports");
    Suggestions1 = make("Suggestions");
    TellAFriend1 = make("&Tell a Friend");
    UpgradePro2 = make("Upgrade to Pro Version");
    About1 = make("&About...");

    // The icons must be set before the toolbar buttons are made: the buttons take theirs from
    // AddUrl1, Delete1, Pause1, Resume1 and Options1, and would get empty ones if this came later.
    Pause1->setIcon(Icon("media-playback-pause", QStyle::SP_MediaPause));
    Resume1->setIcon(Icon("media-playback-start", QStyle::SP_MediaPlay));
    Delete1->setIcon(Icon("edit-delete", QStyle::SP_TrashIcon));
    Options1->setIcon(Icon("preferences-system", QStyle::SP_FileDialogDetailedView));
    AddUrl1->setIcon(Icon("list-add", QStyle::SP_FileDialogNewFolder));
    Exit1->setIcon(Icon("application-exit", QStyle::SP_DialogCloseButton));
    Redownload1->setIcon(Icon("view-refresh", QStyle::SP_BrowserReload));
    Schedule1->setIcon(Icon("appointment-new", QStyle::SP_FileDialogInfoView));

    // The toolbar's buttons: large with the caption under the picture, or small.
    const auto button = [this](const char* caption, const char* hint, const QIcon& icon) {
        // The tool tip is set as well as the status tip, because Qt would otherwise show the
        // caption as the tool tip.
        auto* a = new QAction(icon, Translate(caption), this);
        a->setStatusTip(Translate(hint));
        a->setToolTip(Translate(hint));
        return a;
    };
    // The toolbar has actions of its own instead of reusing the menu's, so its captions can be
    // shorter. They carry no shortcut: the same key on two active actions would be ambiguous and
    // trigger neither.
    SpeedButton_Add = button("Add", "Add a new URL to download", AddUrl1->icon());
    SpeedButton_Delete =
        button("Delete", "Delete all selected files from list (not from disk!)", Delete1->icon());
    SpeedButton_Pause = button("Pause", "Pause all selected downloads", Pause1->icon());
    SpeedButton_Resume = button("Resume", "Resume all selected downloads", Resume1->icon());
    SpeedButton_Schedule = button("Scheduler", "Change scheduler settings",
                                  Icon("alarm", QStyle::SP_FileDialogInfoView));
    SpeedButton_HangUp = button("Hang Up", "Hang up on completion of downloads (modem users only)",
                                Icon("network-offline", QStyle::SP_DialogNoButton));
    SpeedButton_Options = button("Options...", "Change program settings", Options1->icon());
    // These two switch the size of the toolbar. DrawButtons shows only the one that leads to the
    // other size.
    SpeedButton_Small = button("", "Show small buttons", StdIcon(QStyle::SP_ArrowUp));
    SpeedButton_Large = button("", "Show large buttons with text", StdIcon(QStyle::SP_ArrowDown));

    // Commands of this window.
    connect(AddUrl1, &QAction::triggered, this, [this] { SpeedButton_AddClick(); });
    // A menu action and its toolbar twin call the same handler, so a change to the command belongs
    // in the handler and not in one of the connections.
    connect(SpeedButton_Add, &QAction::triggered, this, [this] { SpeedButton_AddClick(); });
    connect(Delete1, &QAction::triggered, this, [this] { SpeedButton_DeleteClick(); });
    connect(SpeedButton_Delete, &QAction::triggered, this, [this] { SpeedButton_DeleteClick(); });
    connect(Pause1, &QAction::triggered, this, [this] { SpeedButton_PauseClick(); });
    connect(SpeedButton_Pause, &QAction::triggered, this, [this] { SpeedButton_PauseClick(); });
    connect(Resume1, &QAction::triggered, this, [this] { SpeedButton_ResumeClick(); });
    connect(SpeedButton_Resume, &QAction::triggered, this, [this] { SpeedButton_ResumeClick(); });
    connect(Schedule1, &QAction::triggered, this, [this] { ScheduleDownload1Click(); });
    connect(Redownload1, &QAction::triggered, this, [this] { Redownload1Click(); });
    connect(Extract1, &QAction::triggered, this, [this] { Extract1Click(); });
    connect(ExtractInstall1, &QAction::triggered, this, [this] { ExtractandInstall1Click(); });
    connect(ViewAsText1, &QAction::triggered, this, [this] { ViewAsText1Click(); });
    connect(Properties1, &QAction::triggered, this, [this] { Properties1Click(); });
    connect(DeleteAll1, &QAction::triggered, this, [this] { DeleteAll1Click(); });
    connect(PauseAll1, &QAction::triggered, this, [this] { PauseAll1Click(); });
    connect(ResumeAll1, &QAction::triggered, this, [this] { ResumeAll1Click(); });
    connect(ClearDone1, &QAction::triggered, this, [this] { ClearAllDoneandErrenous1Click(); });
    connect(SpeedButton_HangUp, &QAction::triggered, this, [this] { SpeedButton_HangUpClick(); });
    connect(Exit1, &QAction::triggered, this, [this] { ExitProgram(); });
    connect(AddCategory1, &QAction::triggered, this, [this] { AddCategory1Click(); });
    connect(EditCategory1, &QAction::triggered, this, [this] { EditCategory1Click(); });
    connect(DeleteCategory1, &QAction::triggered, this, [this] { DeleteCategory1Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    connect(CheckForNewVersion1, &QAction::triggered, this, [this] { CheckForNewVersion1Click(); });
    connect(UpgradePro1, &QAction::triggered, this, [this] { UpgradePro1Click(); });
    // The File and Help menus each have their own upgrade action, and both end in the same
    // handler.
    connect(UpgradePro2, &QAction::triggered, this, [this] { UpgradePro1Click(); });
    connect(ViewServerStatistics1, &QAction::triggered, this,
            [this] { ViewServerStatistics1Click(); });
    connect(ClearStatistics1, &QAction::triggered, this, [this] { ClearStatistics1Click(); });
    connect(DownloadBasket1, &QAction::triggered, this, [this] { DownloadBasket1Click(); });
    connect(SpeedButton_Small, &QAction::triggered, this, [this] {
        // The option is written first because DrawButtons reads the size back from it. In the
        // other order the toolbar would be drawn in its old size.
        WriteBool("Options", "LargeButtons", false);
        DrawButtons();
    });
    connect(SpeedButton_Large, &QAction::triggered, this, [this] {
        WriteBool("Options", "LargeButtons", true);
        DrawButtons();
    });
    // The argument is the action's new check state, so the bar and the stored option follow the
    // tick in the menu. A setChecked call from code does not come through here.
    connect(ViewButtons1, &QAction::triggered, this, [this](bool on) {
        Panel_SpeedButtons->setVisible(on);
        WriteBool("Options", "ButtonsVisible", on);
    });
    connect(ViewCategories1, &QAction::triggered, this, [this](bool on) {
        // Stored before the call, so LoadPanelCategories runs with the new choice already in
        // place.
        WriteBool("Options", "ShowCategories", on);
        LoadPanelCategories();
    });

    connect(Options1, &QAction::triggered, this, [this] { Options1Click(); });
    connect(SpeedButton_Options, &QAction::triggered, this, [this] { Options1Click(); });
    // Unlike Add, Delete, Pause, Resume and Options, this button does not share its menu twin's
    // handler: Schedule1 calls ScheduleDownload1Click. The two connections cannot be merged
    // without changing what one of them does.
    connect(SpeedButton_Schedule, &QAction::triggered, this, [this] { SpeedButton_ScheduleClick(); });

    // The windows and services behind these come later; until then they are off.
    for (QAction* a : {Help1,
                       BugReports1,
                       Suggestions1,
                       TellAFriend1})
        a->setEnabled(false);
}

// Fills the menu bar and the two pop-up menus with the actions from CreateActions, which must have
// run. The same action object may sit in several menus, so disabling Pause1, for example, greys it
// in the Downloads menu and in the list's pop-up alike. Adding an action does not hand over its
// ownership.
void TForm_Main::CreateMenus() {
    QMenu* file = menuBar()->addMenu(Translate("&File"));
    file->addActions({Options1, CheckForNewVersion1, UpgradePro1});
    file->addSeparator();
    file->addActions({ViewServerStatistics1, ClearStatistics1});
    file->addSeparator();
    file->addAction(Exit1);
    QMenu* categories = menuBar()->addMenu(Translate("&Categories"));
    categories->addActions({AddCategory1, EditCategory1, DeleteCategory1});
    QMenu* downloads = menuBar()->addMenu(Translate("&Downloads"));
    downloads->addActions({AddUrl1, Pause1, Resume1, Schedule1, Delete1, Redownload1});
    downloads->addSeparator();
    downloads->addActions({DeleteAll1, PauseAll1, ResumeAll1, ClearDone1});
    downloads->addSeparator();
    downloads->addActions({Extract1, ExtractInstall1, ViewAsText1, Properties1});
    QMenu* view = menuBar()->addMenu(Translate("&View"));
    view->addActions({ViewButtons1, ViewCategories1});
    // Kept in a member because its entries are filled in each time it opens. The list view is
    // looked up at that moment, so it must exist by the first opening but not yet here.
    Columns1 = view->addMenu(Translate("&Columns"));
    // Always shows the columns' current visibility, however it was changed.
    connect(Columns1, &QMenu::aboutToShow, this,
            [this] { VDT_Downloads->FillColumnsMenu(Columns1); });
    view->addAction(DownloadBasket1);
    QMenu* help = menuBar()->addMenu(Translate("&Help"));
    help->addActions({Help1, BugReports1, Suggestions1, TellAFriend1, UpgradePro2});
    help->addSeparator();
    help->addAction(About1);

    // The pop-up menus are not part of the menu bar. The window is their parent, so they are
    // deleted with it.
    PopupMenu_List = new QMenu(this);
    PopupMenu_List->addActions({Pause1, Resume1, Schedule1});
    PopupMenu_List->addSeparator();
    PopupMenu_List->addActions({Delete1, Redownload1});
    PopupMenu_List->addSeparator();
    PopupMenu_List->addActions({Extract1, ExtractInstall1});
    PopupMenu_List->addSeparator();
    PopupMenu_List->addAction(ViewAsText1);
    PopupMenu_List->addSeparator();
    PopupMenu_List->addAction(Properties1);
    PopupMenu_Tree = new QMenu(this);
    PopupMenu_Tree->addActions({AddCategory1, EditCategory1, DeleteCategory1});
}

// Needs the SpeedButton actions from CreateActions. The size and style of the buttons are left to
// DrawButtons, which has to run after this.
void TForm_Main::CreateToolBar() {
    Panel_SpeedButtons = addToolBar("Panel_SpeedButtons");
    // QMainWindow's saveState and restoreState recognise a toolbar by its object name. The
    // argument of addToolBar is only its title, so the name is set separately.
    Panel_SpeedButtons->setObjectName("Panel_SpeedButtons");
    Panel_SpeedButtons->setMovable(false);
    // Both size switches are added, and both show until DrawButtons hides one of them.
    Panel_SpeedButtons->addActions({SpeedButton_Small, SpeedButton_Large});
    Panel_SpeedButtons->addSeparator();
    Panel_SpeedButtons->addActions({SpeedButton_Add, SpeedButton_Delete, SpeedButton_Pause,
                                    SpeedButton_Resume, SpeedButton_Schedule, SpeedButton_HangUp,
                                    SpeedButton_Options});
    // From here on the window's eventFilter sees the toolbar's events before the toolbar does.
    Panel_SpeedButtons->installEventFilter(this);
}

// Brings the toolbar in line with the stored LargeButtons option, which counts as true when it was
// never written. It uses the toolbar and both size switches without a check, so they must have
// been made.
void TForm_Main::DrawButtons() {
    const bool large = ReadBool("Options", "LargeButtons", true);
    // With large buttons on, only the switch to small ones is offered, and captions stand under
    // pictures of 32 by 32. With them off, only the switch to large ones is offered, and the
    // pictures are 16 by 16 without text.
    SpeedButton_Small->setVisible(large);
    SpeedButton_Large->setVisible(!large);
    Panel_SpeedButtons->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon
                                                 : Qt::ToolButtonIconOnly);
    Panel_SpeedButtons->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
}

void TForm_Main::About1Click() {
    // Made at the first use and kept for later ones. As its parent, the window deletes it.
    if (!AboutBox_) AboutBox_ = new TForm_AboutBox(this);
    // The size has to be settled before the move, which centres the dialog by its own rectangle.
    // With the window's centre at (800, 500) and a dialog of 400 by 300, whose centre is (199,
    // 149), the dialog goes to (601, 351).
    AboutBox_->adjustSize();
    AboutBox_->move(frameGeometry().center() - AboutBox_->rect().center());
    // Blocks until the dialog is closed, while the rest of the program keeps getting events.
    AboutBox_->exec();
}

#pragma once

#include "downloads/DownloadUi.h"
#include "foundation/RequestSession.h"
#include "integration/BrowserIntegration.h"
#include "ui/FileIcons.h"
#include "ui/MainActions.h"

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDialog;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QToolBar;
class QTreeWidgetItem;
class TForm_AboutBox;
class TForm_AddURL;
class TForm_Properties;
class TForm_DragAndDropBox;
class TServerStats;
class TSystemTrayProgress;
class TCategoryTreeView;
class TDownloadListView;
class TDownloadSystem;
class TGuiDownloadUi;
class TLDIList;
class TLauncherEntry;
class TLocalDownloadinfo;
class TScheduler;
class TModemConnection;
class TMonitorClipboard;
class TVersionChecker;

// The main window: the category tree, the download list, the menus, toolbar, status bar
// and tray icon, and the program's start-up and shut-down steps that belong to it.
class TForm_Main : public QMainWindow, private TMainActions {
public:
    // arguments: the command line without the program name.
    explicit TForm_Main(const QStringList& arguments, QWidget* parent = nullptr);
    ~TForm_Main() override;

    // --- start-up and shut-down
    // The text handed over by a second start (or given on the command line): an http,
    // https or ftp address is added; another scheme is refused with a message; text without
    // "://" is ignored.
    // An address handed over by another start or the catcher; session: what the browser
    // sent with it (null for a plain address); browserFileName: the name the browser would
    // have saved the file under, taken for the file when it is usable.
    void CheckInstances(const QString& InstanceText, TRequestSessionPtr session = nullptr,
                        const QString& browserFileName = {});
    bool ExitProgram();
    // The program is told to end from outside (SIGTERM, the session's end): Exit without
    // questions. The running downloads are paused (their records say so and their part
    // files stay), everything DoBeforeTerminate stores is stored, and the program ends.
    void EndSession();
    void DoBeforeTerminate();
    // The program is ending: what it stores at the end has been stored.
    bool Terminated() const { return Terminated_; }
    void CleanUpTempDirectory();
    void Timer_DestroyUnusedObjectsTimer();
    // Windows that closed themselves, freed by the next tick of Timer_DestroyUnusedObjects.
    QList<QPointer<QObject>> ObjectsToDestroy;

    // --- commands
    void SpeedButton_AddClick();
    void AddUrlText(QString text); // the Add URL command once the text is known
    void SpeedButton_DeleteClick();
    void DeleteItems(const TLDIList& L, bool DeleteWarning);
    void SpeedButton_PauseClick() { PauseOrSchedule(false); }
    void ScheduleDownload1Click() { PauseOrSchedule(true); }
    void SpeedButton_ResumeClick();
    void Redownload1Click();
    void Extract1Click();
    void ExtractandInstall1Click();
    void ViewAsText1Click(); // also F3 in the list
    void Properties1Click();
    // The properties dialog of a record, modal; after OK the record (when still in the
    // list) takes the save path (unless it is done) and the description.
    void ShowProperties(TLocalDownloadinfo* record);
    TForm_Properties* PropertiesForm() const { return Properties_; }
    void About1Click(); // the about box, modal, centred on this window
    // Runs the window's modal dialogs (category, add-URL, properties) and gives their
    // result; tests replace it to fill and answer them.
    std::function<int(QDialog& dialog)> ExecDialog;
    int RunDialog(QDialog& dialog) { return ExecDialog ? ExecDialog(dialog) : dialog.exec(); }
    // The folder picker of Extract, opened at a folder; empty when cancelled. Tests replace it.
    std::function<QString(const QString& startFolder)> ChooseExtractFolder;
    void DeleteAll1Click();
    void PauseAll1Click();
    void ResumeAll1Click();
    void ClearAllDoneandErrenous1Click();
    void SpeedButton_HangUpClick();
    // A dropped link: an http, https or ftp address of a file is added; anything else is
    // refused with a message, except (on this window, not on the basket) text without "://".
    void DropUrl(const QString& text, bool refuseAnyText = false);
    void ListEnter(); // double click and Enter on a row
    void TrayIconClick(); // the tray icon's left click: shows or hides the window
    // The window back from the tray or the task bar ("&Main Window" of the tray's menu, a
    // second start): restored, raised and active.
    void ShowFromTray();
    // The window into the tray; where no tray host exists, minimised to the task bar, so
    // that the only way back to the program is never hidden.
    void HideToTray();
    bool HasTrayHost() const;

    // --- browser hand-off
    // Applies the integration options: at start, from the tray's "&Browser Integration",
    // and after the options dialog closes with OK.
    void UpdateBrowserIntegrationSettings();
    void BrowserIntegration1Click(); // the tray item: switches the integration on or off
    QAction* BrowserIntegration1 = nullptr;

    // --- download basket and tray progress
    void DownloadBasket1Click(); // the View item and the tray item (checkable)
    TForm_DragAndDropBox* DragAndDropBox() const { return DragAndDropBox_.get(); }
    // Creates the download icons when ShowSystemTrayIcons is set (and a tray host exists),
    // frees them when it is not; at start-up and whenever the options were applied.
    void ApplyTrayProgressSetting();
    TSystemTrayProgress* SystemTrayProgress() const { return SystemTrayProgress_.get(); }
    // Whether download icons can be shown at all: false where the desktop has no tray
    // (the options page says so beside its switch).
    static bool TrayProgressAvailable();
    // Tests stand in for the desktop's answer; an empty check brings it back.
    static void SetTrayProgressAvailableCheck(std::function<bool()> check);

    // --- server statistics
    void ViewServerStatistics1Click();
    void ClearStatistics1Click();
    // The statistics the File menu reports and clears (tests give their own).
    std::function<TServerStats&()> Statistics;

    // --- status bar
    void UpdateStatusBar();
    void UpdateStatusBarFast();
    double TotalTransferRate() const;
    QString TotalTimeLeft() const;
    // The bytes done of the running downloads of known size over their sizes, 0 to 1; none
    // when no such download runs.
    std::optional<double> OverallProgress() const;
    void MakeStatusBarCaptionsFit();
    void StatusBarPanelClick(int panel);
    void DrawButtons();

    // --- category tree and filter
    void LoadPanelCategories();
    void PopulateVDT(bool keep);
    void TreeSelectionChanged();
    // The category list changed elsewhere (a save-as window made one): the tree is built
    // again and keeps its chosen node.
    void CategoriesChanged();
    void AddCategory1Click();
    void EditCategory1Click();
    void DeleteCategory1Click();
    void DropRowsOnCategory(QTreeWidgetItem* target);
    void DropCategoryOnCategory(QTreeWidgetItem* dragged, QTreeWidgetItem* target);

    // --- options
    // The options window, modal; after OK the settings that act on running parts are
    // applied again and a changed language offers a restart.
    void Options1Click();
    // The options window opened on its scheduler page.
    void SpeedButton_ScheduleClick();
    // What the options change in the running program: list look, colours, scheduler,
    // download icons, speed limit, status bar.
    void ApplyOptions();
    // The machine's dial-up connections and the dial-up watcher's current entry, as the
    // options window lists and sets them.
    std::function<QStringList()> DialUpEntries;
    std::function<void(const QString&)> SetDialUpEntry;

    // --- scheduler
    void LoadSchedulerSettingsFromRegistry();
    void DoOnSchedulerTime();
    void DoOnSchedulerTimeOut();

    // --- automation
    // The clipboard monitor on or off by MonitorClipboard (default false), as after the
    // options dialog's OK.
    void ApplyClipboardMonitorSetting();
    TMonitorClipboard* MonitorClipboard() const { return MonitorClipboard_.get(); }
    TModemConnection* ModemConnection() const { return ModemConnection_.get(); }
    TVersionChecker* VersionChecker() const { return VersionChecker_; }
    void CheckForNewVersion1Click();
    void UpgradePro1Click(); // the product's download page in the browser
    // All downloads are complete: hang up the dial-up connections.
    void HangUpDialUp();
    // All downloads are complete and "Shutdown After Downloading" is ticked: the machine
    // powers off and the program closes; a refusal is shown and the program keeps running.
    void ShutDownComputer();
    // The status bar's text while nothing is selected.
    void SetIdleStatusText(const QString& text);

    void LoadColorSettingsFromRegistry();
    // Enabling of the row commands by the focused row.
    void UpdateFocusActions();
    TLDIList SelectedRecords() const;
    TLocalDownloadinfo* FocusedRecord() const;

    TDownloadSystem* DownloadSystem() const { return System_.get(); }
    TGuiDownloadUi& DownloadUi() const { return *Ui_; }
    // The command line without the program name.
    const QStringList& Arguments() const { return Arguments_; }
    TDownloadListView* VDT_Downloads = nullptr;
    TCategoryTreeView* TreeView_Categories = nullptr;
    TScheduler* Scheduler() const { return Scheduler_; }
    QSystemTrayIcon* TrayIcon() const { return Tray_; }
    QString PanelText(int panel) const { return Panels_[panel]->text(); }
    bool ShutdownAfterDownloading = false; // the tray's switch, not stored
    bool CategoryEventsEnabled = false;

    // The actions of the menus, toolbar and pop-up menus.
    TMainActions& Actions() { return *this; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void WMMYMSG();
    void FirstShow();
    void StartAutomation();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateTray();
    void OpenDownloadBasket();
    void CloseDownloadBasket();
    void ConnectList();
    void ConnectTree();
    void PauseOrSchedule(bool schedule);
    void Timer1Timer();
    void TreeContextMenu(const QPoint& pos);
    void SetTreeWidth(int width);

    QStringList Arguments_;
    std::unique_ptr<TGuiDownloadUi> Ui_;
    std::unique_ptr<TDownloadSystem> System_;
    TFileIcons Icons_;
    QSplitter* Splitter_ = nullptr;
    TScheduler* Scheduler_ = nullptr;
    std::unique_ptr<TMonitorClipboard> MonitorClipboard_;
    std::unique_ptr<TModemConnection> ModemConnection_;
    TVersionChecker* VersionChecker_ = nullptr;
    TForm_AboutBox* AboutBox_ = nullptr; // made on first use, kept
    TForm_AddURL* AddURL_ = nullptr;     // made on first use, kept
    TForm_Properties* Properties_ = nullptr; // made on first use, kept
    QTimer Timer2_; // keeps the properties dialog up to date
    QSystemTrayIcon* Tray_ = nullptr;
    QString TrayPicture_; // "enabled" / "disabled" as the integration set it; empty: own icon
    void ApplyTrayPicture();
    TIntegrationUi IntegrationUi();
    void BrowserIntegrationStartUp(); // the start-up step
    std::unique_ptr<TForm_DragAndDropBox> DragAndDropBox_;    // while the basket is on
    std::unique_ptr<TSystemTrayProgress> SystemTrayProgress_; // while the option is on
    std::unique_ptr<TLauncherEntry> Launcher_; // from the first running download on
    QLabel* Panels_[6] = {};
    QTimer Timer1_, Timer_UpdateStatusBar_, Timer_DestroyUnusedObjects_;
    QString IdleStatusText;
    QTreeWidgetItem* LastSelectedNode_ = nullptr;
    bool FirstShow_ = true;
    QString InstallerCheckedFor_; // the archive whose installer was looked for last
    bool InstallerFound_ = false;
    bool CloseFromSystemMenu_ = false;
    bool Terminated_ = false;
};

// Shows the main window after start-up: with StartMinimized in the tray (minimised where
// no tray host exists), maximised when it was left so, else normally.
void ShowMainWindow(TForm_Main& form);

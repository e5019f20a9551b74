#pragma once

#include "options/OptionRules.h"

#include <QColor>
#include <QDialog>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QVBoxLayout;

// The options window: a page tree on the left, the chosen page on the right. It reads
// every value when it is made, stores them all on OK and nothing on Cancel, except its own
// size and page (always kept) and the language (taken and stored the moment it is chosen).
class TForm_Options : public QDialog {
public:
    enum TPage {
        PageIntegration, PageFolders, PageDownloadList, PageConnection, PageDialogs,
        PageScheduler, PageAntiVirus, PageProxyFirewall, PagePerformance, PageGeneral,
        PageLanguage, PageCount
    };

    // What the window needs from the rest of the program; each may be left empty.
    struct TServices {
        std::function<QStringList()> DialUpEntries;          // the machine's dial-up connections
        std::function<void(const QString&)> SetDialUpEntry;  // the watcher's current entry
        std::function<int()> RunningDownloads;               // downloads transferring now
        bool TrayIconsAvailable = true;                      // the desktop has a tray
    };

    explicit TForm_Options(TServices services, QWidget* parent = nullptr);
    ~TForm_Options() override;

    // Choosers the buttons open; tests give their own. Each returns empty when cancelled.
    std::function<QString(const QString& start)> ChooseFolder;
    std::function<QString(const QString& start)> ChooseProgram;
    std::function<QColor(const QColor& current)> ChooseColor;

    void ShowPage(int index);
    int CurrentPage() const;
    void Button_OKClick();
    void reject() override;

    // --- the page tree and frame
    QTreeWidget* TreeView1 = nullptr;
    QSplitter* Splitter = nullptr;
    QLabel* Panel_HeadLine = nullptr;
    QStackedWidget* PageControl = nullptr;
    QPushButton* Button_OK = nullptr;
    QPushButton* Button_Cancel = nullptr;

    // --- Integration
    QCheckBox* CheckBox_LaunchOnStartup = nullptr;
    QCheckBox* CheckBox_MonitorClipboard = nullptr;
    QCheckBox* CheckBox_EnableBrowserIntegration = nullptr;
    QCheckBox* CheckBox_IntegrateWithInternetExplorer = nullptr;
    QCheckBox* CheckBox_IntegrateWithNetscape = nullptr;
    QCheckBox* CheckBox_IntegrateWithOpera = nullptr;
    QPlainTextEdit* Memo_Extensions = nullptr;
    QPushButton* Button_DefaultExtensions = nullptr;

    // --- Folders
    QLineEdit* Edit_DefaultDownloadDirectory = nullptr;
    QPushButton* Button_DefaultDownloadDirectory = nullptr;
    QLineEdit* Edit_PartialDownloadsDirectory = nullptr;
    QPushButton* Button_PartialDownloadsDirectory = nullptr;
    QCheckBox* CheckBox_DateFolders = nullptr;
    std::array<QComboBox*, 3> ComboBox_Date{};
    std::array<QComboBox*, 2> ComboBox_DateDivider{};
    QLabel* Label_DateFolderPreview = nullptr;

    // --- Download List
    QCheckBox* CheckBox_DrawProgressBars = nullptr;
    QCheckBox* CheckBox_GridLines = nullptr;
    QCheckBox* CheckBox_RemoveUnexistingFiles = nullptr;
    QCheckBox* CheckBox_RemoveSuccessfulDownloads = nullptr;
    QComboBox* ComboBox_Theme = nullptr;
    std::array<QPushButton*, 6> ColorButtons{}; // Background … Other
    QPushButton* Button_ResetColors = nullptr;

    // --- Connection
    QGroupBox* GroupBox_ConnectionType = nullptr; // kept hidden, its values still stored
    QComboBox* ComboBox_ConnectionType = nullptr;
    QLineEdit* Edit_Bps = nullptr;
    QRadioButton* RadioButton_AlwaysConnect = nullptr;
    QRadioButton* RadioButton_ConnectUsingDialUp = nullptr;
    QListWidget* ListBox_DialUpEntries = nullptr;
    QCheckBox* CheckBox_AlwaysDownloadWhenConnected = nullptr;
    QCheckBox* CheckBox_DisconnectAfterDownload = nullptr;

    // --- Dialogs
    QCheckBox* CheckBox_ShowSaveDialog = nullptr;
    QCheckBox* CheckBox_ShowDownloadWindow = nullptr;
    QCheckBox* CheckBox_ShowCompletedDialog = nullptr;
    QCheckBox* CheckBox_ShowSystemTrayIcons = nullptr;
    QCheckBox* CheckBox_ShowDesktopNotifications = nullptr;
    QLabel* Label_NoTray = nullptr;

    // --- Scheduler
    QCheckBox* CheckBox_UseSchedule = nullptr;
    QWidget* Panel_Schedule = nullptr;
    QComboBox* ComboBox_StartTime = nullptr;
    QComboBox* ComboBox_EndTime = nullptr;
    std::array<QCheckBox*, 7> CheckBox_Days{}; // Sun … Sat
    QDateEdit* DateEdit_RecurrenceStart = nullptr;
    QRadioButton* RadioButton_NoEnd = nullptr;
    QRadioButton* RadioButton_EndBy = nullptr;
    QDateEdit* DateEdit_RecurrenceEnd = nullptr;

    // --- Anti-Virus
    QCheckBox* CheckBox_VirusChecking = nullptr;
    QLineEdit* Edit_AntivirusPath = nullptr;
    QPushButton* Button_AntivirusPath = nullptr;
    QLineEdit* Edit_AntivirusParameters = nullptr;

    // --- Proxy/Firewall
    QCheckBox* CheckBox_UseHTTPProxy = nullptr;
    QLineEdit* Edit_HTTPProxyAddress = nullptr;
    QLineEdit* Edit_HTTPProxyPort = nullptr;
    QLineEdit* Edit_HTTPProxyUser = nullptr;
    QLineEdit* Edit_HTTPProxyPass = nullptr;
    QPushButton* Button_FindHTTPProxy = nullptr;
    QCheckBox* CheckBox_UseFTPProxy = nullptr;
    QLineEdit* Edit_FTPProxyAddress = nullptr;
    QLineEdit* Edit_FTPProxyPort = nullptr;
    QPushButton* Button_FindFTPProxy = nullptr;
    QCheckBox* CheckBox_PassiveMode = nullptr;

    // --- Performance
    QLineEdit* Edit_MaxSimultaneousDownloads = nullptr;
    QLineEdit* Edit_SplitParts = nullptr;
    QLineEdit* Edit_SmallestSplitSize = nullptr;
    QLineEdit* Edit_TimeOut = nullptr; // seconds
    QLineEdit* Edit_RetryDelay = nullptr;
    QLineEdit* Edit_RetryTimes = nullptr;
    QLineEdit* Edit_MaxDownloadSpeed = nullptr;
    QCheckBox* CheckBox_TryLocalMirrorlist = nullptr;
    QCheckBox* CheckBox_SelectBestSites = nullptr;  // never shown, bound to nothing
    QCheckBox* CheckBox_SearchEngines = nullptr;    // never shown, bound to nothing

    // --- General
    QCheckBox* CheckBox_StartMinimized = nullptr;
    QCheckBox* CheckBox_ShowDisabledIcon = nullptr;
    QCheckBox* CheckBox_MinimizeToTray = nullptr;
    QCheckBox* CheckBox_CheckForUpdates = nullptr;
    QCheckBox* CheckBox_AutoCloseAfterDownloads = nullptr;

    // --- Language
    QLabel* Label_LanguageIntro = nullptr;
    QLabel* Label_WebSite = nullptr;
    QComboBox* ComboBox_Language = nullptr;
    QLineEdit* Edit_LanguageDate = nullptr;
    QLineEdit* Edit_LanguageAuthor = nullptr;
    QLabel* Label_LanguageEmail = nullptr;
    QPlainTextEdit* Memo_LanguageComment = nullptr;

    // The colours now in the six pickers.
    const TThemeColors& Colors() const { return Colors_; }
    void SetColor(int slot, TColor color);

    // The dependent states, also run once after loading.
    void BrowserIntegrationChanged();
    void ThemeChanged();
    void ConnectionTypeChanged();
    void ConnectionModeChanged();
    void ProxyChanged();
    void VirusCheckingChanged();
    void ScheduleChanged();
    void DatePartsChanged();
    void LanguageSelected();
    void FindProxy(bool ftp);
    void ResetColors();
    void ChooseAntivirus();

    // A field the user may type in, or a read-only one with the button face behind it.
    static void SetEditable(QLineEdit* edit, bool editable);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // pages
    QWidget* CreateIntegrationPage();
    QWidget* CreateFoldersPage();
    QWidget* CreateDownloadListPage();
    QWidget* CreateConnectionPage();
    QWidget* CreateDialogsPage();
    QWidget* CreateSchedulerPage();
    QWidget* CreateAntiVirusPage();
    QWidget* CreateProxyPage();
    QWidget* CreatePerformancePage();
    QWidget* CreateGeneralPage();
    QWidget* CreateLanguagePage();
    QCheckBox* Check(const char* caption, const char* objectName);
    QLineEdit* NumberEdit(const char* objectName);
    QPushButton* BrowseButton(QLineEdit* edit, const char* objectName);

    void LoadValues();
    // Stores every value; false when the window must stay open (the partial downloads
    // could not be moved). Throws when a number field holds no number.
    bool StoreValues();
    void StoreGeometry();
    void ShowColors();
    void PlaceWindow();
    int NumberIn(QLineEdit* edit) const;

    TServices Services_;
    TThemeColors Colors_{};
    int ShownTheme_ = 0;
    std::vector<QWidget*> Pages_;
    QLineEdit* FocusedNumber_ = nullptr;
    int RememberedNumber_ = 0;
    bool Placed_ = false;
    bool Closing_ = false;
};

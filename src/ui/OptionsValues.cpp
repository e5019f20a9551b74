// The options window's values: filled from the settings when it opens, stored on OK, and
// the states of the controls that depend on other controls.
#include "downloads/Unit_LocalDownloadInfo.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "options/Autostart.h"
#include "options/OptionRules.h"
#include "options/PartialFolderMove.h"
#include "platform/DateTime.h"
#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "ui/Colors.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_Options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

// Moves the options window's values between its controls and the "Options" section of the
// settings. LoadValues fills the controls and then runs the "Changed" methods, which enable, hide
// or fill the controls that depend on others. StoreValues writes the controls back, number fields
// after most of the plain ones, and finishes with the partial downloads folder, whose change may
// move files. Theme colours are edited in Colors_, with ShownTheme_ telling which theme they
// belong to, and reach the settings through StoreValues. The language is different:
// LanguageSelected applies and writes it at once, also while the window is being filled.
const QString kOptions = "Options";
// The order is that of CheckBox_Days, and the words become part of the setting names: index 0
// gives "ScheduledWeekly_Sun". Changing a word would orphan the value stored under the old name.
const std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// English is shown with this text as it is; for other languages it is the source text handed to
// Translate, so a reworded text no longer matches translations made for the old one.
const QString kIntro =
    "Below you can choose between the translations currently on your system. Please note that "
    "English is the only language maintained by us; all the others are maintained by users. If "
    "you don't find your language, please visit our web site:";

// The fallback is what the box shows while the key has never been stored. It belongs to the
// caller, so each option's default stands in LoadValues.
void LoadBool(QAbstractButton* box, const QString& key, bool fallback) {
    box->setChecked(ReadBool(kOptions, key, fallback));
}

void StoreBool(QAbstractButton* box, const QString& key) {
    WriteBool(kOptions, key, box->isChecked());
}

// A date that was never stored comes out as today, because the fallback is the current moment. The
// time part is dropped.
QDate StoredDate(const char* key) {
    return FromDateTime(ReadDateTime(kOptions, key, Now())).date();
}

// Day zero of TDateTime is 30 December 1899, so the result has no whole days and holds just the
// fraction of a day: 06:00 becomes 0.25.
TDateTime TimeOfDay(const QTime& time) {
    return ToDateTime(QDateTime(QDate(1899, 12, 30), time));
}

// Used for filling the edit and for remembering the old folder in StoreValues, so both see the
// same fallback when nothing is stored.
QString DefaultPartialFolder() {
    return ReadString(kOptions, "PartialDownloadsDirectory", DefaultPartialDownloadsFolder());
}

} // namespace

// Expects freshly built controls: the dial-up list and the language box are added to without being
// cleared, so a second call on the same window would double their entries.
void TForm_Options::LoadValues() {
    // --- Integration
    LoadBool(CheckBox_LaunchOnStartup, "LaunchOnStartup", false);
    LoadBool(CheckBox_MonitorClipboard, "MonitorClipboard", false);
    LoadBool(CheckBox_EnableBrowserIntegration, "EnableBrowserIntegration", true);
    LoadBool(CheckBox_IntegrateWithInternetExplorer, "IntegrateWithInternetExplorer", true);
    LoadBool(CheckBox_IntegrateWithNetscape, "IntegrateWithNetscape", true);
    LoadBool(CheckBox_IntegrateWithOpera, "IntegrateWithOpera", true);
    Memo_Extensions->setPlainText(ReadString(kOptions, "Extensions", BuiltInExtensions).toLower());

    // --- Folders
    Edit_DefaultDownloadDirectory->setText(
        ReadString(kOptions, "DefaultDownloadDirectory", UserDownloadFolder()));
    Edit_PartialDownloadsDirectory->setText(DefaultPartialFolder());
    LoadBool(CheckBox_DateFolders, "DateFolders", false);
    const std::array<QString, 3> partDefaults = {"Month", "Day", "Year"};
    // Settings are numbered from 1 and the boxes from 0, so box 0 reads "Date1" and falls back to
    // "Month". The settings hold words, not indexes; StoreValues turns the index back with
    // DatePartWord.
    for (int i = 0; i < 3; ++i)
        ComboBox_Date[i]->setCurrentIndex(DatePartIndex(
            ReadString(kOptions, QString("Date%1").arg(i + 1), partDefaults[i])));
    for (int i = 0; i < 2; ++i)
        ComboBox_DateDivider[i]->setCurrentIndex(
            DividerIndex(ReadString(kOptions, QString("DateDivider%1").arg(i + 1), "-")));

    // --- Download List
    LoadBool(CheckBox_DrawProgressBars, "DrawProgressBars", true);
    LoadBool(CheckBox_GridLines, "GridLines", false);
    LoadBool(CheckBox_RemoveUnexistingFiles, "RemoveUnexistingFilesFromList", true);
    LoadBool(CheckBox_RemoveSuccessfulDownloads, "RemoveSuccessfulDownloadFromList", false);
    // No theme has index -1, so the next ThemeChanged cannot take its early return and does load
    // the colours.
    ShownTheme_ = -1;
    ComboBox_Theme->setCurrentIndex(ReadNumberOption("ColorTheme"));
    ThemeChanged(); // also when the index did not change

    // --- Connection
    ComboBox_ConnectionType->setCurrentIndex(
        ConnectionTypeIndex(ReadString(kOptions, "ConnectionType", "56.6k")));
    // Must come before the speed is read: it makes the speed field editable or read-only, and for
    // a listed type it fills in that type's speed.
    ConnectionTypeChanged();
    // The last connection type has no speed of its own to show, so the stored one is used. For the
    // other types the table's speed stays, whatever "ConnectionSpeed" holds.
    if (ComboBox_ConnectionType->currentIndex() == int(ConnectionTypes().size()) - 1)
        Edit_Bps->setText(QString::number(ReadNumberOption("ConnectionSpeed")));
    const bool dialUp = ReadBool(kOptions, "ConnectUsingDialUp", false);
    // the two modes are one choice: a store holding both (or neither) shows the permanent line
    const bool always = ReadBool(kOptions, "AlwaysConnect", true) || !dialUp;
    RadioButton_AlwaysConnect->setChecked(always);
    RadioButton_ConnectUsingDialUp->setChecked(!always);
    // DialUpEntries is an optional service; without it the list stays empty.
    const QStringList entries = Services_.DialUpEntries ? Services_.DialUpEntries() : QStringList();
    ListBox_DialUpEntries->addItems(entries);
    const QString entry = ReadString(kOptions, "ModemConnectionEntry", "");
    const QList<QListWidgetItem*> stored = ListBox_DialUpEntries->findItems(entry, Qt::MatchExactly);
    // A stored entry that is no longer in the list selects nothing here, and StoreValues then
    // takes the first item.
    if (!entry.isEmpty() && !stored.isEmpty()) ListBox_DialUpEntries->setCurrentItem(stored.first());
    LoadBool(CheckBox_AlwaysDownloadWhenConnected, "AlwaysDownloadWhenConnected", true);
    LoadBool(CheckBox_DisconnectAfterDownload, "DisconnectAfterDownload", false);

    // --- Dialogs
    LoadBool(CheckBox_ShowSaveDialog, "ShowSaveDialog", true);
    LoadBool(CheckBox_ShowDownloadWindow, "ShowDownloadWindow", true);
    LoadBool(CheckBox_ShowCompletedDialog, "ShowCompletedDialog", true);
    LoadBool(CheckBox_ShowSystemTrayIcons, "ShowSystemTrayIcons", false);
    LoadBool(CheckBox_ShowDesktopNotifications, "ShowDesktopNotifications", true);

    // --- Scheduler
    LoadBool(CheckBox_UseSchedule, "UseSchedule", false);
    ComboBox_StartTime->setCurrentIndex(ReadNumberOption("ScheduledStartTime"));
    ComboBox_EndTime->setCurrentIndex(ReadNumberOption("ScheduledEndTime"));
    for (int i = 0; i < 7; ++i)
        LoadBool(CheckBox_Days[i], QString("ScheduledWeekly_") + kDays[i], false);
    DateEdit_RecurrenceStart->setDate(StoredDate("ScheduledRecurrence_StartTime"));
    DateEdit_RecurrenceEnd->setDate(StoredDate("ScheduledRecurrence_EndTime"));
    // Two stored flags describe one choice. The end date applies when EndBy is true and NoEnd is
    // false; with nothing stored NoEnd counts as true, so the recurrence has no end.
    const bool endBy = ReadBool(kOptions, "ScheduledRecurrence_EndBy", false) &&
                       !ReadBool(kOptions, "ScheduledRecurrence_NoEnd", true);
    RadioButton_NoEnd->setChecked(!endBy);
    RadioButton_EndBy->setChecked(endBy);

    // --- Anti-Virus
    LoadBool(CheckBox_VirusChecking, "VirusChecking", false);
    Edit_AntivirusPath->setText(ReadString(kOptions, "AntivirusExecutablePath", ""));
    Edit_AntivirusParameters->setText(ReadString(kOptions, "AntivirusExecutableParameters", ""));

    // --- Proxy/Firewall
    const bool systemProxy = UseProxySettings();
    LoadBool(CheckBox_UseHTTPProxy, "UseHTTPProxy", systemProxy);
    Edit_HTTPProxyAddress->setText(ReadString(kOptions, "HTTPProxyAddress", ""));
    Edit_HTTPProxyPort->setText(UsablePort(ReadString(kOptions, "HTTPProxyPort", "")));
    Edit_HTTPProxyUser->setText(ReadString(kOptions, "HTTPProxyUser", ""));
    Edit_HTTPProxyPass->setText(ReadString(kOptions, "HTTPProxyPass", ""));
    LoadBool(CheckBox_UseFTPProxy, "UseFTPProxy", systemProxy);
    Edit_FTPProxyAddress->setText(ReadString(kOptions, "FTPProxyAddress", ""));
    Edit_FTPProxyPort->setText(UsablePort(ReadString(kOptions, "FTPProxyPort", "")));
    LoadBool(CheckBox_PassiveMode, "PassiveMode", true);
    // The pattern limits the length and the characters, not the range: 99999 can still be typed.
    // UsablePort is applied to the text again when it is stored. Each validator is a child of its
    // edit and is deleted with it.
    for (QLineEdit* port : {Edit_HTTPProxyPort, Edit_FTPProxyPort})
        port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), port));

    // --- Performance
    Edit_MaxSimultaneousDownloads->setText(QString::number(ReadNumberOption("MaxSimultaneousDownloads")));
    Edit_SplitParts->setText(QString::number(ReadNumberOption("SplitParts")));
    Edit_SmallestSplitSize->setText(QString::number(ReadNumberOption("SmallestSplitSize")));
    // Shown in seconds but stored in milliseconds under "TimeOutTime", so it goes through its own
    // conversions instead of ReadNumberOption.
    Edit_TimeOut->setText(QString::number(TimeoutSecondsShown()));
    Edit_RetryDelay->setText(QString::number(ReadNumberOption("RetryDelay")));
    Edit_RetryTimes->setText(QString::number(ReadNumberOption("RetryTimes")));
    Edit_MaxDownloadSpeed->setText(QString::number(ReadNumberOption("MaxDownloadSpeed")));
    LoadBool(CheckBox_TryLocalMirrorlist, "TryLocalMirrorlist", true);

    // --- General
    LoadBool(CheckBox_StartMinimized, "StartMinimized", false);
    LoadBool(CheckBox_ShowDisabledIcon, "ShowDisabledIcon", true);
    LoadBool(CheckBox_MinimizeToTray, "MinimizeToTray", false);
    LoadBool(CheckBox_CheckForUpdates, "CheckForUpdates", true);
    LoadBool(CheckBox_AutoCloseAfterDownloads, "AutoCloseAfterDownloads", false);

    // --- Language: the stored one is chosen again, which reloads it
    ComboBox_Language->addItem(kEnglishDefault);
    if (Translator()) ComboBox_Language->addItems(TranslationNames(Translator()->GetTranslations()));
    ComboBox_Language->setMaxVisibleItems(std::min(15, ComboBox_Language->count()));
    // findText gives -1 for a language whose translation is gone, and the max turns that into 0,
    // English. LanguageSelected then writes that choice to the settings.
    const int language =
        ComboBox_Language->findText(ReadString(kOptions, "CurrentLanguage", kEnglishDefault));
    ComboBox_Language->setCurrentIndex(std::max(0, language));
    LanguageSelected();

    // Called directly because Qt signals a check box only when its state changes: a box loaded
    // with the state it already had would leave its dependent controls in their initial state.
    BrowserIntegrationChanged();
    ConnectionModeChanged();
    ProxyChanged();
    VirusCheckingChanged();
    ScheduleChanged();
    DatePartsChanged();
}

// Turns a field's text into an int or throws. Empty text, letters and numbers beyond 64 bits
// throw; the rest is clamped, so -5 gives 0 and 3000000000 gives 2147483647. Parsing as 64 bits is
// what lets the second case be clamped rather than refused.
int TForm_Options::NumberIn(QLineEdit* edit) const {
    bool ok = false;
    const qint64 value = edit->text().toLongLong(&ok);
    if (!ok) throw std::runtime_error("'" + edit->text().toStdString() + "' is not a valid integer value");
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

// Writes each value as it goes, with no rollback. A false result means that the change of the
// partial downloads folder was not carried out; the other options are stored by then. A number
// field that cannot be read leaves by exception instead.
bool TForm_Options::StoreValues() {
    // Has to be read before the new folder is written below, since both use the same setting. It
    // is needed to detect the change, to move the files and to put the setting back.
    const QString oldPartialFolder = DefaultPartialFolder();

    WriteBool(kOptions, "DateFolders", CheckBox_DateFolders->isChecked());
    for (int i = 0; i < 3; ++i)
        WriteString(kOptions, QString("Date%1").arg(i + 1), DatePartWord(ComboBox_Date[i]->currentIndex()));
    for (int i = 0; i < 2; ++i)
        WriteString(kOptions, QString("DateDivider%1").arg(i + 1),
                    DividerWord(ComboBox_DateDivider[i]->currentIndex()));

    StoreBool(CheckBox_StartMinimized, "StartMinimized");
    StoreBool(CheckBox_MinimizeToTray, "MinimizeToTray");
    StoreBool(CheckBox_DrawProgressBars, "DrawProgressBars");
    StoreBool(CheckBox_CheckForUpdates, "CheckForUpdates");
    StoreBool(CheckBox_GridLines, "GridLines");
    StoreBool(CheckBox_ShowDisabledIcon, "ShowDisabledIcon");
    WriteInteger(kOptions, "ColorTheme", ComboBox_Theme->currentIndex());
    // Colours are written for the selected theme alone, from Colors_, which ThemeChanged keeps in
    // step with the box.
    WriteThemeColors(ComboBox_Theme->currentIndex(), Colors_);

    StoreBool(CheckBox_UseHTTPProxy, "UseHTTPProxy");
    StoreBool(CheckBox_UseFTPProxy, "UseFTPProxy");
    StoreBool(CheckBox_PassiveMode, "PassiveMode");
    WriteString(kOptions, "HTTPProxyAddress", Edit_HTTPProxyAddress->text().trimmed());
    // Filtered on the way out as well as in, since the validator accepts digits that UsablePort
    // may judge differently.
    WriteString(kOptions, "HTTPProxyPort", UsablePort(Edit_HTTPProxyPort->text()));
    WriteString(kOptions, "HTTPProxyUser", Edit_HTTPProxyUser->text());
    WriteString(kOptions, "HTTPProxyPass", Edit_HTTPProxyPass->text()); // kept protected by the store
    WriteString(kOptions, "FTPProxyAddress", Edit_FTPProxyAddress->text().trimmed());
    WriteString(kOptions, "FTPProxyPort", UsablePort(Edit_FTPProxyPort->text()));

    StoreBool(CheckBox_ShowCompletedDialog, "ShowCompletedDialog");
    StoreBool(CheckBox_ShowSaveDialog, "ShowSaveDialog");
    StoreBool(CheckBox_ShowDownloadWindow, "ShowDownloadWindow");
    StoreBool(CheckBox_ShowSystemTrayIcons, "ShowSystemTrayIcons");
    StoreBool(CheckBox_ShowDesktopNotifications, "ShowDesktopNotifications");
    StoreBool(CheckBox_AutoCloseAfterDownloads, "AutoCloseAfterDownloads");
    StoreBool(CheckBox_RemoveSuccessfulDownloads, "RemoveSuccessfulDownloadFromList");
    StoreBool(CheckBox_RemoveUnexistingFiles, "RemoveUnexistingFilesFromList");
    StoreBool(CheckBox_VirusChecking, "VirusChecking");
    WriteString(kOptions, "AntivirusExecutablePath", Edit_AntivirusPath->text());
    WriteString(kOptions, "AntivirusExecutableParameters", Edit_AntivirusParameters->text());

    StoreBool(CheckBox_UseSchedule, "UseSchedule");
    for (int i = 0; i < 7; ++i) StoreBool(CheckBox_Days[i], QString("ScheduledWeekly_") + kDays[i]);
    WriteInteger(kOptions, "ScheduledStartTime", ComboBox_StartTime->currentIndex());
    WriteInteger(kOptions, "ScheduledEndTime", ComboBox_EndTime->currentIndex());
    // The controls pick a date without a time, so the start of that day is stored. StoredDate
    // reads just the date back.
    WriteDateTime(kOptions, "ScheduledRecurrence_StartTime",
                  ToDateTime(DateEdit_RecurrenceStart->date().startOfDay()));
    WriteDateTime(kOptions, "ScheduledRecurrence_EndTime",
                  ToDateTime(DateEdit_RecurrenceEnd->date().startOfDay()));
    // The same choice is stored twice: as the index of the box, which LoadValues reads back, and
    // here as a time of day. Both must be written together or they would disagree.
    WriteDateTime(kOptions, "StartTime", TimeOfDay(ScheduleTime(ComboBox_StartTime->currentIndex())));
    WriteDateTime(kOptions, "EndTime", TimeOfDay(ScheduleTime(ComboBox_EndTime->currentIndex())));
    // The two radio buttons are stored as separate flags, which LoadValues combines into one
    // choice again.
    StoreBool(RadioButton_NoEnd, "ScheduledRecurrence_NoEnd");
    StoreBool(RadioButton_EndBy, "ScheduledRecurrence_EndBy");

    // The numbers: a field without a number ends the storing here.
    WriteInteger(kOptions, "MaxSimultaneousDownloads",
                 CorrectedNumber("MaxSimultaneousDownloads", NumberIn(Edit_MaxSimultaneousDownloads)));
    WriteInteger(kOptions, "SplitParts", CorrectedNumber("SplitParts", NumberIn(Edit_SplitParts)));
    WriteInteger(kOptions, "SmallestSplitSize",
                 CorrectedNumber("SmallestSplitSize", NumberIn(Edit_SmallestSplitSize)));
    WriteInteger(kOptions, "TimeOutTime", TimeoutMillisecondsFromSeconds(NumberIn(Edit_TimeOut)));
    WriteInteger(kOptions, "RetryDelay", CorrectedNumber("RetryDelay", NumberIn(Edit_RetryDelay)));
    WriteInteger(kOptions, "RetryTimes", CorrectedNumber("RetryTimes", NumberIn(Edit_RetryTimes)));
    WriteInteger(kOptions, "MaxDownloadSpeed",
                 CorrectedNumber("MaxDownloadSpeed", NumberIn(Edit_MaxDownloadSpeed)));
    // The box's index is used directly as a position in ConnectionTypes, so the items must stand
    // in the table's order.
    WriteString(kOptions, "ConnectionType",
                ConnectionTypes()[ComboBox_ConnectionType->currentIndex()].Name);
    // For a listed type the field holds the speed that ConnectionTypeChanged put there, so the
    // setting gets a matching speed for both kinds of type.
    WriteInteger(kOptions, "ConnectionSpeed", CorrectedNumber("ConnectionSpeed", NumberIn(Edit_Bps)));
    StoreBool(RadioButton_AlwaysConnect, "AlwaysConnect");
    StoreBool(RadioButton_ConnectUsingDialUp, "ConnectUsingDialUp");
    StoreBool(CheckBox_AlwaysDownloadWhenConnected, "AlwaysDownloadWhenConnected");
    StoreBool(CheckBox_DisconnectAfterDownload, "DisconnectAfterDownload");
    StoreBool(CheckBox_TryLocalMirrorlist, "TryLocalMirrorlist");

    // Without a selection the first entry counts as chosen; an empty list gives an empty name,
    // which LoadValues takes as no entry.
    QString entry;
    if (ListBox_DialUpEntries->count() > 0)
        entry = (ListBox_DialUpEntries->currentItem() ? ListBox_DialUpEntries->currentItem()
                                                      : ListBox_DialUpEntries->item(0))
                    ->text();
    if (Services_.SetDialUpEntry) Services_.SetDialUpEntry(entry);
    WriteString(kOptions, "ModemConnectionEntry", entry);

    const QString newPartialFolder = Edit_PartialDownloadsDirectory->text().trimmed();
    // Written before the question below is asked, so answering no keeps the new folder and leaves
    // the files where they are.
    WriteString(kOptions, "PartialDownloadsDirectory", newPartialFolder);
    WriteString(kOptions, "DefaultDownloadDirectory", Edit_DefaultDownloadDirectory->text().trimmed());
    StoreBool(CheckBox_LaunchOnStartup, "LaunchOnStartup");
    // A failure to set the autostart entry is reported and the storing goes on; the setting itself
    // is already written.
    if (!SetLaunchOnStartup(CheckBox_LaunchOnStartup->isChecked(), ExecutablePath()))
        ReportError("procedure TForm_Options.Button_OKClick(Sender: TObject)",
                    "cannot write " + AutostartEntryPath());

    StoreBool(CheckBox_MonitorClipboard, "MonitorClipboard");
    StoreBool(CheckBox_EnableBrowserIntegration, "EnableBrowserIntegration");
    StoreBool(CheckBox_IntegrateWithInternetExplorer, "IntegrateWithInternetExplorer");
    StoreBool(CheckBox_IntegrateWithNetscape, "IntegrateWithNetscape");
    StoreBool(CheckBox_IntegrateWithOpera, "IntegrateWithOpera");
    WriteString(kOptions, "Extensions", NormalizeExtensions(Memo_Extensions->toPlainText()));

    // The partial downloads follow their folder when the user wants it and nothing runs.
    if (QDir::cleanPath(newPartialFolder) == QDir::cleanPath(oldPartialFolder)) return true;
    const bool move = ShowMessageBox(
        this,
        Translate("You have changed Partial Downloads Directory.") + "\n" +
            Translate("Do you want to move partially downloaded files to new directory "
                      "(downloads will be lost otherwise)?"),
        TMessageKind::WarningQuestion);
    if (!move) return true;
    // Files of a running download must not be moved under it. When the service is not provided,
    // nothing counts as running.
    if (Services_.RunningDownloads && Services_.RunningDownloads() > 0) {
        ShowMessageBox(this, Translate("You have downloads in progress. Pause them first!"),
                       TMessageKind::Error);
        // Both the field and the setting go back to the old folder, so they agree again and later
        // downloads find their files. The other options stay stored.
        Edit_PartialDownloadsDirectory->setText(oldPartialFolder);
        WriteString(kOptions, "PartialDownloadsDirectory", oldPartialFolder);
        return false;
    }
    QString error;
    TLocalDownloadinfo::WaitForSaves(); // no record is written into the old folder after it moved
    if (!MovePartialDownloads(oldPartialFolder, newPartialFolder, error)) {
        ReportError("procedure TForm_Options.Button_OKClick(Sender: TObject)", error);
        return false;
    }
    return true;
}

// --- dependent states

void TForm_Options::BrowserIntegrationChanged() {
    // The browser boxes are greyed out but keep their ticks, so switching the integration on again
    // brings back the earlier selection.
    const bool on = CheckBox_EnableBrowserIntegration->isChecked();
    for (QCheckBox* box : {CheckBox_IntegrateWithInternetExplorer, CheckBox_IntegrateWithNetscape,
                           CheckBox_IntegrateWithOpera})
        box->setEnabled(on);
}

void TForm_Options::ThemeChanged() {
    const int theme = ComboBox_Theme->currentIndex();
    // A repeated call for the theme already shown would read the colours again and lose those
    // changed with SetColor but not yet stored. Choosing another theme does replace them.
    if (theme == ShownTheme_) return;
    ShownTheme_ = theme;
    Colors_ = ReadThemeColors(theme);
    ShowColors();
    Button_ResetColors->setEnabled(ThemeCanReset(theme, Colors_));
}

// Changes the colour in memory and on its button; the settings follow in StoreValues. A slot
// outside Colors_ is ignored.
void TForm_Options::SetColor(int slot, TColor color) {
    if (slot < 0 || slot >= int(Colors_.size())) return;
    Colors_[slot] = color;
    ShowColors();
    Button_ResetColors->setEnabled(ComboBox_Theme->currentIndex() != 2);
}

// Affects Colors_ and the buttons, not the settings, so the defaults last only once StoreValues
// runs. The button goes grey because the colours now equal the defaults.
void TForm_Options::ResetColors() {
    Colors_ = DefaultThemeColors(ComboBox_Theme->currentIndex());
    ShowColors();
    Button_ResetColors->setEnabled(false);
}

// ColorButtons must hold at least as many buttons as Colors_ has colours, as both are walked with
// one index. The name has the form #rrggbb, which serves as style sheet colour and as tooltip.
void TForm_Options::ShowColors() {
    for (size_t i = 0; i < Colors_.size(); ++i) {
        const QColor color = ToQColor(Colors_[i]);
        ColorButtons[i]->setStyleSheet(
            QString("QPushButton { background-color: %1; border: 1px solid palette(dark); }")
                .arg(color.name()));
        ColorButtons[i]->setToolTip(color.name());
    }
}

void TForm_Options::ConnectionTypeChanged() {
    const int index = ComboBox_ConnectionType->currentIndex();
    // The last entry of the table is the one with a speed of the user's own: the field keeps its
    // text and becomes editable. For the others it is overwritten with the table's speed and
    // locked.
    const bool other = index == int(ConnectionTypes().size()) - 1;
    if (!other) Edit_Bps->setText(QString::number(ConnectionTypes()[index].Bps));
    SetEditable(Edit_Bps, other);
}

// The dial-up list and its two options matter in dial-up mode alone; their contents and ticks
// survive while they are disabled.
void TForm_Options::ConnectionModeChanged() {
    const bool dialUp = RadioButton_ConnectUsingDialUp->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ListBox_DialUpEntries, CheckBox_AlwaysDownloadWhenConnected,
                                                      CheckBox_DisconnectAfterDownload})
        w->setEnabled(dialUp);
}

void TForm_Options::ProxyChanged() {
    const bool http = CheckBox_UseHTTPProxy->isChecked();
    // User name and password exist for the HTTP proxy alone, which is why the FTP loop below has
    // two fields.
    for (QLineEdit* edit : {Edit_HTTPProxyAddress, Edit_HTTPProxyPort, Edit_HTTPProxyUser, Edit_HTTPProxyPass})
        SetEditable(edit, http);
    const bool ftp = CheckBox_UseFTPProxy->isChecked();
    for (QLineEdit* edit : {Edit_FTPProxyAddress, Edit_FTPProxyPort}) SetEditable(edit, ftp);
}

void TForm_Options::VirusCheckingChanged() {
    SetEditable(Edit_AntivirusParameters, CheckBox_VirusChecking->isChecked());
}

// The schedule panel disappears as a whole, while the end date is merely disabled when the
// recurrence has no end. The radio buttons matter here too, so a change of theirs also needs this
// method.
void TForm_Options::ScheduleChanged() {
    Panel_Schedule->setVisible(CheckBox_UseSchedule->isChecked());
    DateEdit_RecurrenceEnd->setEnabled(RadioButton_EndBy->isChecked());
}

void TForm_Options::DatePartsChanged() {
    // The preview is worked out even when date folders are off, so it is right as soon as they are
    // switched on; until then it is shown greyed.
    const QString name = DateFolderPreview(
        QDate::currentDate(),
        {ComboBox_Date[0]->currentIndex(), ComboBox_Date[1]->currentIndex(), ComboBox_Date[2]->currentIndex()},
        {ComboBox_DateDivider[0]->currentIndex(), ComboBox_DateDivider[1]->currentIndex()});
    Label_DateFolderPreview->setText(Translate("Today's folder:") + " " + name);
    const bool on = CheckBox_DateFolders->isChecked();
    for (QComboBox* box : ComboBox_Date) box->setEnabled(on);
    for (QComboBox* box : ComboBox_DateDivider) box->setEnabled(on);
    Label_DateFolderPreview->setEnabled(on);
}

void TForm_Options::FindProxy(bool ftp) {
    // The leading :: is needed: inside the class the plain name means this method, not the free
    // function. The prefix selects which protocol's entry is looked up in the system's proxy
    // settings.
    const TProxyFound found = ::FindProxy(ReadProxySettings(), ftp ? "ftp=" : "http=");
    QLineEdit* address = ftp ? Edit_FTPProxyAddress : Edit_HTTPProxyAddress;
    QLineEdit* port = ftp ? Edit_FTPProxyPort : Edit_HTTPProxyPort;
    // When nothing is found, the port and the check box stay as they were.
    if (!found.Found()) {
        address->setText(Translate("Could not detect proxy settings, please enter manually"));
        return;
    }
    address->setText(found.Address);
    port->setText(found.Port);
    (ftp ? CheckBox_UseFTPProxy : CheckBox_UseHTTPProxy)->setChecked(true);
    // If the box was ticked already, setChecked signals nothing, so the fields are updated here.
    ProxyChanged();
}

void TForm_Options::ChooseAntivirus() {
    const QString current = Edit_AntivirusPath->text();
    // The dialog starts in the folder of the current program: "/opt/scan/checker" gives
    // "/opt/scan". With an empty field it starts in /usr/bin.
    const QString start = current.isEmpty() ? QString("/usr/bin") : QFileInfo(current).path();
    // Without a ChooseProgram callback the result is empty, the same as when nothing was chosen,
    // and the current path is kept.
    const QString chosen = ChooseProgram ? ChooseProgram(start) : QString();
    if (!chosen.isEmpty() && !IsExecutableProgram(chosen)) {
        // the checker is started after every download: only a program may take its place
        ShowMessageBox(this, Translate("This file is not a program that can be run:") + "\n" + chosen,
                       TMessageKind::Error);
        return;
    }
    if (!chosen.isEmpty()) Edit_AntivirusPath->setText(chosen);
    CheckBox_VirusChecking->setChecked(true);
}

void TForm_Options::LanguageSelected() {
    const QString name = ComboBox_Language->currentText();
    TTranslator* translator = Translator();
    // Covers index 0, English, and -1, no selection. The built-in language needs no translation
    // file, so the details of a translation are cleared.
    if (ComboBox_Language->currentIndex() <= 0) {
        if (translator) translator->SetDefaultLanguage();
        WriteString(kOptions, "CurrentLanguage", kEnglishDefault);
        Edit_LanguageDate->clear();
        Label_LanguageEmail->clear();
        Memo_LanguageComment->clear();
        Edit_LanguageAuthor->setText("Zarvo");
        Label_LanguageIntro->setText(kIntro);
        return;
    }
    WriteString(kOptions, "CurrentLanguage", name);
    const QString file = translator ? TranslationFileOf(translator->GetTranslations(), name) : QString();
    WriteString(kOptions, "TranslationFile", file);
    // The checks run in this order: SetLanguage loads the file, and only then is Translation asked
    // for its details. If any of them fails, the detail fields are left alone.
    if (!translator || !translator->SetLanguage(file) || !translator->Translation()) return;
    const TTranslation& t = *translator->Translation();
    Edit_LanguageDate->setText(t.Date);
    Edit_LanguageAuthor->setText(t.Author);
    // The address comes from the translation, so it is encoded for the link and escaped for the
    // visible text; a double quote becomes %22 in one and &quot; in the other. Both values go into
    // a single arg call on purpose: with two chained calls, the %22 from the first would be taken
    // for a placeholder by the second.
    Label_LanguageEmail->setText(
        t.Email.isEmpty() ? QString()
                          : QString("<a href=\"mailto:%1\">%2</a>")
                                .arg(QString::fromUtf8(QUrl::toPercentEncoding(t.Email, "@.+-_")),
                                     t.Email.toHtmlEscaped()));
    Memo_LanguageComment->setPlainText(t.Comment);
    // Comes after SetLanguage, so the text appears in the language just chosen.
    Label_LanguageIntro->setText(Translate(kIntro));
}

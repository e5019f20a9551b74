// The options window on its own: every page's values read from and written to the
// settings, what Cancel keeps, bad stored values, the choosers and the partial downloads
// move.
#include "foundation/OptionTypes.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "options/OptionRules.h"
#include "platform/DateTime.h"
#include "platform/RegistryStore.h"
#include "support/TempHome.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit_Options.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>

namespace {

// Sorted without regard to case, so that a list sorted by the same rule can be compared whatever
// order the store returns.
QStringList StoredOptionNames() {
    QStringList names = RegistryStore::Default().ValueNames(RegHive::CurrentUser, "Software\\Zarvo\\Options");
    names.sort(Qt::CaseInsensitive);
    return names;
}

// Opens the options window without a main window. Its surroundings come in through services, the
// choosers are replaced by lambdas and message boxes are recorded and answered at once, so no test
// waits for a user. What a test wants changed in services is set before Open.
class OptionsDialogTest : public TempHomeTest {
protected:
    void SetUp() override {
        // no system proxy: the proxy switches show false
        for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
            // Position 0 holds http_proxy and position 1 HTTP_PROXY; TearDown relies on this
            // order. An unset variable is saved as an empty array.
            savedProxy.append(qgetenv(name));
            qunsetenv(name);
        }
        // Every box is recorded with its kind and gets the current value of answer, where true
        // means Yes. The handler points to this fixture, so TearDown has to remove it.
        SetMessageBoxHandler([this](const QString& text, TMessageKind kind) {
            messages.append(text);
            kinds.append(kind);
            return answer;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        // Drops a translator that a test installed, so its language does not reach the tests after
        // it.
        SetTranslator(nullptr);
        if (!savedProxy[0].isEmpty()) qputenv("http_proxy", savedProxy[0]);
        if (!savedProxy[1].isEmpty()) qputenv("HTTP_PROXY", savedProxy[1]);
    }
    // Each call builds a new window that reads the settings afresh, which is how the tests see
    // what an earlier window stored.
    std::unique_ptr<TForm_Options> Open() {
        auto d = std::make_unique<TForm_Options>(services);
        // An empty path is what a cancelled chooser returns. Tests that need a folder replace this
        // lambda after opening.
        d->ChooseFolder = [](const QString&) { return QString(); };
        // This and the colour chooser read the fixture's members at the click, so a test can
        // change the answer while the window is open.
        d->ChooseProgram = [this](const QString&) { return chosenProgram; };
        d->ChooseColor = [this](const QColor&) { return chosenColor; };
        return d;
    }
    template <class T>
    static T* Child(TForm_Options& d, const QString& name) {
        // findChild matches both the object name and the type, so a control of another class is
        // reported as missing too. The check does not stop the test; callers that would crash on
        // null assert the result themselves.
        T* w = d.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    TForm_Options::TServices services;
    QList<QByteArray> savedProxy;
    QString chosenProgram;
    QColor chosenColor;
    QStringList messages;
    QList<TMessageKind> kinds;
    bool answer = true;
};

// One switch: the object name of its check box, its key in the Options section, and the state it
// shows when the key is absent.
struct BoolCase {
    const char* control;
    const char* key;
    bool fallback;
};

// Every switch of every page with its key and its default.
const BoolCase kSwitches[] = {
    {"CheckBox_LaunchOnStartup", "LaunchOnStartup", false},
    {"CheckBox_MonitorClipboard", "MonitorClipboard", false},
    {"CheckBox_EnableBrowserIntegration", "EnableBrowserIntegration", true},
    {"CheckBox_IntegrateWithInternetExplorer", "IntegrateWithInternetExplorer", true},
    {"CheckBox_IntegrateWithNetscape", "IntegrateWithNetscape", true},
    {"CheckBox_IntegrateWithOpera", "IntegrateWithOpera", true},
    {"CheckBox_DateFolders", "DateFolders", false},
    {"CheckBox_DrawProgressBars", "DrawProgressBars", true},
    {"CheckBox_GridLines", "GridLines", false},
    {"CheckBox_RemoveUnexistingFiles", "RemoveUnexistingFilesFromList", true},
    {"CheckBox_RemoveSuccessfulDownloads", "RemoveSuccessfulDownloadFromList", false},
    {"CheckBox_AlwaysDownloadWhenConnected", "AlwaysDownloadWhenConnected", true},
    {"CheckBox_DisconnectAfterDownload", "DisconnectAfterDownload", false},
    {"CheckBox_ShowSaveDialog", "ShowSaveDialog", true},
    {"CheckBox_ShowDownloadWindow", "ShowDownloadWindow", true},
    {"CheckBox_ShowCompletedDialog", "ShowCompletedDialog", true},
    {"CheckBox_ShowSystemTrayIcons", "ShowSystemTrayIcons", false},
    {"CheckBox_ShowDesktopNotifications", "ShowDesktopNotifications", true},
    {"CheckBox_UseSchedule", "UseSchedule", false},
    {"CheckBox_ScheduledWeekly_Sun", "ScheduledWeekly_Sun", false},
    {"CheckBox_ScheduledWeekly_Mon", "ScheduledWeekly_Mon", false},
    {"CheckBox_ScheduledWeekly_Tue", "ScheduledWeekly_Tue", false},
    {"CheckBox_ScheduledWeekly_Wed", "ScheduledWeekly_Wed", false},
    {"CheckBox_ScheduledWeekly_Thu", "ScheduledWeekly_Thu", false},
    {"CheckBox_ScheduledWeekly_Fri", "ScheduledWeekly_Fri", false},
    {"CheckBox_ScheduledWeekly_Sat", "ScheduledWeekly_Sat", false},
    {"CheckBox_VirusChecking", "VirusChecking", false},
    {"CheckBox_UseHTTPProxy", "UseHTTPProxy", false}, // no system proxy in the test home
    {"CheckBox_UseFTPProxy", "UseFTPProxy", false},
    {"CheckBox_PassiveMode", "PassiveMode", true},
    {"CheckBox_TryLocalMirrorlist", "TryLocalMirrorlist", true},
    {"CheckBox_StartMinimized", "StartMinimized", false},
    {"CheckBox_ShowDisabledIcon", "ShowDisabledIcon", true},
    {"CheckBox_MinimizeToTray", "MinimizeToTray", false},
    {"CheckBox_CheckForUpdates", "CheckForUpdates", true},
    {"CheckBox_AutoCloseAfterDownloads", "AutoCloseAfterDownloads", false},
};

// Each switch is turned to the opposite of its default, because a key that was never written would
// read as its default. GridLines, for example, has the default false and is ticked, and only a
// stored true can make ReadBool with the fallback false return true.
TEST_F(OptionsDialogTest, EverySwitchShowsItsKeyAndOKStoresIt) {
    {
        // The block destroys the first window before the settings are read, and the second window
        // below starts from the store alone.
        auto d = Open();
        for (const BoolCase& c : kSwitches) {
            SCOPED_TRACE(c.control);
            QCheckBox* box = Child<QCheckBox>(*d, c.control);
            // Ends the test on a missing check box, before the pointer is used.
            ASSERT_TRUE(box);
            EXPECT_EQ(box->isChecked(), c.fallback);
            box->setChecked(!c.fallback);
        }
        d->Button_OKClick();
        EXPECT_EQ(d->result(), QDialog::Accepted);
    }
    for (const BoolCase& c : kSwitches)
        EXPECT_EQ(ReadBool("Options", c.key, c.fallback), !c.fallback) << c.key;
    auto d = Open();
    for (const BoolCase& c : kSwitches)
        EXPECT_EQ(Child<QCheckBox>(*d, c.control)->isChecked(), !c.fallback) << c.control;
}

// A row follows one field through a whole round: stored is put in the settings first, shown is
// what the new window displays, typed replaces it, and storedAfterOK is what the settings hold
// after OK.
struct TextCase {
    const char* control;
    const char* key;
    const char* stored; // nullptr: absent
    QString shown;
    QString typed;
    QString storedAfterOK; // read back as a string, or as an integer for integer keys
};

TEST_F(OptionsDialogTest, TextsAndNumbersShowUsableValuesAndOKStoresCorrectedOnes) {
    // The folder for partial downloads is typed back unchanged, since a different one would bring
    // up the question about moving the files.
    const QString partial = DefaultPartialDownloadsFolder();
    // A port above 65535 counts as none: 99999 is shown empty and a typed 70000 is stored empty.
    // Numbers out of range are treated differently on the way in and out: a stored SplitParts of
    // -3 shows the default 4, while a typed 0 is raised to 1. The time-out is shown in seconds and
    // stored in milliseconds, so 45 becomes 45000.
    const TextCase cases[] = {
        {"Edit_DefaultDownloadDirectory", "DefaultDownloadDirectory", nullptr, home.DownloadDir(),
         "/data/incoming", "/data/incoming"},
        {"Edit_PartialDownloadsDirectory", "PartialDownloadsDirectory", nullptr, partial, partial, partial},
        {"Edit_AntivirusParameters", "AntivirusExecutableParameters", "--quiet", "--quiet", "-r %s", "-r %s"},
        {"Edit_HTTPProxyAddress", "HTTPProxyAddress", "proxy.lan", "proxy.lan", " cache.lan ", "cache.lan"},
        {"Edit_HTTPProxyPort", "HTTPProxyPort", "99999", "", "3128", "3128"},
        {"Edit_HTTPProxyUser", "HTTPProxyUser", nullptr, "", "alice", "alice"},
        {"Edit_HTTPProxyPass", "HTTPProxyPass", "old secret", "old secret", "s3cret", "s3cret"},
        {"Edit_FTPProxyAddress", "FTPProxyAddress", nullptr, "", "ftp.lan", "ftp.lan"},
        {"Edit_FTPProxyPort", "FTPProxyPort", "21", "21", "70000", ""},
        // integers: shown as the default when out of range, brought into range on OK
        {"Edit_MaxSimultaneousDownloads", "MaxSimultaneousDownloads", nullptr, "3", "5", "5"},
        {"Edit_SplitParts", "SplitParts", "-3", "4", "0", "1"},
        {"Edit_SmallestSplitSize", "SmallestSplitSize", "text", "100", "250", "250"},
        {"Edit_TimeOut", "TimeOutTime", nullptr, "30", "45", "45000"},
        {"Edit_RetryDelay", "RetryDelay", "-5", "30", "12", "12"},
        {"Edit_RetryTimes", "RetryTimes", nullptr, "10", "3", "3"},
        {"Edit_MaxDownloadSpeed", "MaxDownloadSpeed", nullptr, "0", "512", "512"},
    };
    for (const TextCase& c : cases) {
        if (!c.stored) continue;
        bool number = false;
        const int value = QString(c.stored).toInt(&number);
        // A value is written as an integer only if it is a number and its key is an integer key.
        // The word "text" for SmallestSplitSize therefore goes in as a string, which tests a value
        // of the wrong kind as well as one out of range.
        if (number && OptionType(c.key) == TOptionType::Integer)
            WriteInteger("Options", c.key, value);
        else
            WriteString("Options", c.key, c.stored);
    }
    {
        auto d = Open();
        for (const TextCase& c : cases) {
            SCOPED_TRACE(c.control);
            QLineEdit* edit = Child<QLineEdit>(*d, c.control);
            ASSERT_TRUE(edit);
            // The shown text is checked before it is overwritten. All fields are filled before the
            // single OK, so one refused field would fail the whole table.
            EXPECT_EQ(edit->text(), c.shown);
            edit->setText(c.typed);
        }
        d->Button_OKClick();
        ASSERT_EQ(d->result(), QDialog::Accepted);
    }
    // ReadString returns the proxy password readable, so the store undoes on reading whatever
    // keeps it out of the file that is searched below.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.key);
        // The fallback -99 is not expected in any row, so an integer key that was not written
        // fails.
        if (OptionType(c.key) == TOptionType::Integer)
            EXPECT_EQ(ReadInteger("Options", c.key, -99), c.storedAfterOK.toInt());
        else
            EXPECT_EQ(ReadString("Options", c.key, ""), c.storedAfterOK);
    }
    // the password is never kept in clear
    EXPECT_FALSE(ReadTestFile(RegistryStore::Default().HiveFilePath(RegHive::CurrentUser)).contains("s3cret"));
}

TEST_F(OptionsDialogTest, AnEmptyStoreShowsTheDefaultsOfEveryPage) {
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), "Options");
    // The tree has one top-level item for each page, in the order of the page numbers; item 6 is
    // therefore page 6.
    EXPECT_EQ(d->TreeView1->topLevelItemCount(), TForm_Options::PageCount);
    EXPECT_EQ(d->TreeView1->topLevelItem(6)->text(0), "Anti-Virus");
    EXPECT_EQ(d->CurrentPage(), 0);
    EXPECT_EQ(d->Panel_HeadLine->text(), "Integration");
    EXPECT_EQ(d->Memo_Extensions->toPlainText(), BuiltInExtensions);
    // date folders: Month - Day - Year
    EXPECT_EQ(d->ComboBox_Date[0]->currentText(), "Month");
    EXPECT_EQ(d->ComboBox_Date[1]->currentText(), "Day");
    EXPECT_EQ(d->ComboBox_Date[2]->currentText(), "Year");
    EXPECT_EQ(d->ComboBox_DateDivider[0]->currentText(), "-");
    // Three parts with two dividers between them make the preview: 5 March 2026 gives 03-05-2026.
    // Only the end is compared, as the label has other text in front.
    EXPECT_TRUE(d->Label_DateFolderPreview->text().endsWith(QDate::currentDate().toString("MM-dd-yyyy")));
    EXPECT_FALSE(d->ComboBox_Date[0]->isEnabled()); // date folders are off
    // Standard colours, nothing to reset
    EXPECT_EQ(d->ComboBox_Theme->currentIndex(), 0);
    EXPECT_EQ(d->Colors(), DefaultThemeColors(0));
    // Reset is offered only when the colours differ from the theme's defaults, and here they are
    // the same.
    EXPECT_FALSE(d->Button_ResetColors->isEnabled());
    // connection: always connected, the dial-up part off, the hidden type group still filled
    EXPECT_TRUE(d->RadioButton_AlwaysConnect->isChecked());
    EXPECT_FALSE(d->ListBox_DialUpEntries->isEnabled());
    EXPECT_FALSE(d->CheckBox_DisconnectAfterDownload->isEnabled());
    // isHidden is asked instead of isVisible because this window is never shown, and until then
    // isVisible is false for every control in it.
    EXPECT_TRUE(d->GroupBox_ConnectionType->isHidden());
    EXPECT_EQ(d->ComboBox_ConnectionType->currentText(), "56.6k");
    // A named connection type sets the speed itself, 56.6k giving 56600, and locks the field. Only
    // "Other" lets the user type one.
    EXPECT_EQ(d->Edit_Bps->text(), "56600");
    EXPECT_TRUE(d->Edit_Bps->isReadOnly());
    // scheduler: 00:00 to 00:00, no end date, the end date cannot be chosen
    EXPECT_EQ(d->ComboBox_StartTime->count(), 48);
    EXPECT_EQ(d->ComboBox_StartTime->currentIndex(), 0);
    EXPECT_EQ(d->ComboBox_EndTime->currentIndex(), 0);
    EXPECT_TRUE(d->RadioButton_NoEnd->isChecked());
    EXPECT_FALSE(d->DateEdit_RecurrenceEnd->isEnabled());
    EXPECT_TRUE(d->Panel_Schedule->isHidden());
    EXPECT_EQ(d->DateEdit_RecurrenceStart->date(), QDate::currentDate());
    // read-only fields until their switch is on
    EXPECT_TRUE(d->Edit_AntivirusPath->isReadOnly());
    EXPECT_TRUE(d->Edit_AntivirusParameters->isReadOnly());
    EXPECT_TRUE(d->Edit_HTTPProxyAddress->isReadOnly());
    EXPECT_TRUE(d->Edit_FTPProxyPort->isReadOnly());
    d->CheckBox_UseHTTPProxy->setChecked(true);
    EXPECT_FALSE(d->Edit_HTTPProxyAddress->isReadOnly());
    // Each proxy switch frees only its own fields; the FTP port stays locked after the HTTP switch
    // is ticked.
    EXPECT_TRUE(d->Edit_FTPProxyPort->isReadOnly());
    // hidden Performance switches, English
    EXPECT_TRUE(d->CheckBox_SelectBestSites->isHidden());
    EXPECT_EQ(d->ComboBox_Language->currentText(), kEnglishDefault);
    EXPECT_EQ(d->Edit_LanguageAuthor->text(), "Zarvo");
    // opening stored nothing
    EXPECT_EQ(StoredOptionNames(), QStringList({"CurrentLanguage"}));
}

TEST_F(OptionsDialogTest, CancelKeepsOnlyTheWindowsSizePageAndLanguage) {
    WriteString("Options", "HTTPProxyAddress", "proxy.lan");
    // Taken after the proxy address is written and before the window opens, so that everything the
    // window adds shows up as a difference.
    const QStringList before = StoredOptionNames();
    {
        auto d = Open();
        // Every switch now differs from its default, so any that Cancel stored by mistake would be
        // found by the loop below.
        for (const BoolCase& c : kSwitches) Child<QCheckBox>(*d, c.control)->toggle();
        d->Edit_HTTPProxyAddress->setText("other.lan");
        d->Edit_SplitParts->setText("9");
        d->Memo_Extensions->setPlainText("iso");
        d->ComboBox_Theme->setCurrentIndex(1);
        d->SetColor(0, 0x112233);
        d->ShowPage(TForm_Options::PageProxyFirewall);
        // The window has to be shown for its size and the splitter to be laid out for real, and
        // for the isVisible check after Escape to mean something.
        d->show();
        d->resize(820, 610);
        d->Splitter->setSizes({140, 600});
        // Escape goes to a field, not to the window, which also shows that the field lets the key
        // through to the dialog.
        QTest::keyClick(d->Edit_HTTPProxyAddress, Qt::Key_Escape);
        EXPECT_EQ(d->result(), QDialog::Rejected);
        EXPECT_FALSE(d->isVisible());
    }
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(ReadString("Options", "HTTPProxyAddress", ""), "proxy.lan");
    for (const BoolCase& c : kSwitches) EXPECT_EQ(ReadBool("Options", c.key, c.fallback), c.fallback) << c.key;
    QStringList expected = before;
    expected << "ConfigurationFormHeight" << "ConfigurationFormWidth" << "CurrentLanguage"
             << "Options_SectionsListWidth" << "Options_SelectedItem";
    // CurrentLanguage may already be in the earlier list, so the doubled name is removed before
    // the list is sorted by the rule of StoredOptionNames.
    expected.removeDuplicates();
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(StoredOptionNames(), expected);
    EXPECT_EQ(ReadInteger("Options", "Options_SelectedItem", 0), TForm_Options::PageProxyFirewall);
    EXPECT_EQ(ReadInteger("Options", "ConfigurationFormWidth", 0), 820);
    EXPECT_EQ(ReadInteger("Options", "ConfigurationFormHeight", 0), 610);

    // the next time it opens as it was left
    auto d = Open();
    d->show();
    EXPECT_EQ(d->CurrentPage(), TForm_Options::PageProxyFirewall);
    EXPECT_EQ(d->Panel_HeadLine->text(), "Proxy/Firewall");
    EXPECT_EQ(d->size(), QSize(820, 610));
    // Compared with the stored width and not with 140, because a splitter may adjust the sizes it
    // is given to the room it has.
    EXPECT_EQ(d->Splitter->sizes().value(0), ReadInteger("Options", "Options_SectionsListWidth", 0));
    // Enter in any field confirms
    QTest::keyClick(d->Memo_Extensions, Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(ReadString("Options", "Extensions", ""), BuiltInExtensions);
    // The page's name is stored beside its number, but only by OK: the list of names after Cancel
    // above does not have this key.
    EXPECT_EQ(ReadString("Options", "Configuration_ActivePage", ""), "Proxy/Firewall");
}

// Bad values must not keep the window from opening, and OK replaces them with what the window
// showed. The theme list has no entry 7 and the time lists end at 47, so each of these falls back
// to entry 0.
TEST_F(OptionsDialogTest, StoredValuesOfTheWrongKindShowTheirDefaults) {
    WriteInteger("Options", "ColorTheme", 7);
    WriteInteger("Options", "ScheduledStartTime", 99);
    WriteInteger("Options", "ScheduledEndTime", -2);
    WriteInteger("Options", "Options_SelectedItem", 42);
    WriteInteger("Options", "Date1", 3); // an integer where a word belongs
    // A divider that is not offered selects the first entry, "none". This differs from an absent
    // key, which shows "-".
    WriteString("Options", "DateDivider1", "/");
    // An unknown type does not lose the speed stored next to it: 64 stays, and becomes editable
    // under "Other".
    WriteString("Options", "ConnectionType", "carrier pigeon");
    WriteInteger("Options", "ConnectionSpeed", 64);
    // A string where a switch belongs is ignored, and the switch shows its default, which is off
    // without a system proxy.
    WriteString("Options", "UseHTTPProxy", "yes");
    WriteString("Options", "CurrentLanguage", "Klingon");
    WriteInteger("Options", "ConfigurationFormWidth", -40);
    WriteInteger("Options", "ConfigurationFormHeight", 100000);
    // Opened after all the bad values are in place, since the window takes them up while it is
    // built.
    auto d = Open();
    EXPECT_EQ(d->ComboBox_Theme->currentIndex(), 0);
    EXPECT_EQ(d->ComboBox_StartTime->currentIndex(), 0);
    EXPECT_EQ(d->ComboBox_EndTime->currentIndex(), 0);
    EXPECT_EQ(d->CurrentPage(), 0);
    EXPECT_EQ(d->ComboBox_Date[0]->currentText(), "Month");
    EXPECT_EQ(d->ComboBox_DateDivider[0]->currentIndex(), 0);
    // an unknown connection type is "Other" with its speed, typed by the user
    EXPECT_EQ(d->ComboBox_ConnectionType->currentText(), "Other");
    EXPECT_EQ(d->Edit_Bps->text(), "64");
    EXPECT_FALSE(d->Edit_Bps->isReadOnly());
    EXPECT_FALSE(d->CheckBox_UseHTTPProxy->isChecked());
    EXPECT_EQ(d->ComboBox_Language->currentText(), kEnglishDefault);
    d->show();
    // The stored width of -40 must not be used; the window keeps a workable width instead.
    EXPECT_GE(d->width(), 300);
    d->Button_OKClick();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    // The fallback -1 is no valid theme, so reading 0 shows that the 7 was overwritten.
    EXPECT_EQ(ReadInteger("Options", "ColorTheme", -1), 0);
    EXPECT_EQ(ReadInteger("Options", "ScheduledStartTime", -1), 0);
    EXPECT_EQ(ReadString("Options", "Date1", ""), "Month");
    EXPECT_EQ(ReadString("Options", "DateDivider1", ""), "none");
    EXPECT_EQ(ReadString("Options", "ConnectionType", ""), "Other");
    EXPECT_EQ(ReadInteger("Options", "ConnectionSpeed", -1), 64);
    // Read with the fallback true, so false can only come from a switch that OK wrote in place of
    // the string.
    EXPECT_FALSE(ReadBool("Options", "UseHTTPProxy", true));
}

TEST_F(OptionsDialogTest, AFieldWithoutANumberKeepsTheWindowOpen) {
    auto d = Open();
    // an emptied Performance field gets its number back when it loses the focus
    QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
    // Sent straight to the field, so the focus handling runs without a visible window or real
    // keyboard focus.
    QApplication::sendEvent(d->Edit_RetryTimes, &in);
    d->Edit_RetryTimes->setText("");
    QApplication::sendEvent(d->Edit_RetryTimes, &out);
    EXPECT_EQ(messages, QStringList({"You have to enter a number."}));
    // The field held the default 10 before it was emptied, and the same number returns after the
    // message.
    EXPECT_EQ(d->Edit_RetryTimes->text(), "10");
    // only digits can be typed
    d->Edit_SplitParts->clear();
    // The minus and the x are refused one by one while the digits pass, which leaves 72. The field
    // is cleared first because its default 4 would otherwise stay in front.
    QTest::keyClicks(d->Edit_SplitParts, "-7x2");
    EXPECT_EQ(d->Edit_SplitParts->text(), "72");

    // the speed of "Other" left empty: what comes before it is stored, the rest is not
    d->ComboBox_ConnectionType->setCurrentIndex(d->ComboBox_ConnectionType->count() - 1);
    d->Edit_Bps->clear();
    d->CheckBox_DateFolders->setChecked(true);
    d->CheckBox_MonitorClipboard->setChecked(true);
    // OK writes as it goes and stops at the first field it cannot use. DateFolders comes before
    // the speed and is stored; MonitorClipboard comes after it and is not. A refused OK is
    // therefore not undone, and the order of the writes matters.
    d->Button_OKClick();
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(ReadBool("Options", "DateFolders", false));
    EXPECT_FALSE(ReadBool("Options", "MonitorClipboard", false));
    d->Edit_Bps->setText("1000000");
    // The same window takes a second OK once the speed is filled in, and now the rest is stored
    // too.
    d->Button_OKClick();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(ReadInteger("Options", "ConnectionSpeed", 0), 1000000);
    EXPECT_EQ(ReadInteger("Options", "SplitParts", 0), 72);
    EXPECT_TRUE(ReadBool("Options", "MonitorClipboard", false));
}

TEST_F(OptionsDialogTest, FoldersDateFoldersAndExtensionsAsStored) {
    // Dividers belong to positions, not to the parts beside them. Year, then the stored "_", then
    // no second part, then the default "-" and Day give 2026_-05 for 5 March 2026: both dividers
    // stay although the middle part is missing.
    WriteString("Options", "Date1", "Year");
    WriteString("Options", "Date2", "none");
    WriteString("Options", "Date3", "Day");
    WriteString("Options", "DateDivider1", "_");
    WriteString("Options", "Extensions", "ZIP Rar");
    auto d = Open();
    // Stored extensions are shown in lower case.
    EXPECT_EQ(d->Memo_Extensions->toPlainText(), "zip rar");
    const QDate today = QDate::currentDate();
    EXPECT_TRUE(d->Label_DateFolderPreview->text().endsWith(today.toString("yyyy_-dd")))
        << d->Label_DateFolderPreview->text().toStdString();
    // With Month in the middle and the second divider set to "none", the same day reads 2026_0305.
    // The preview follows each change without OK.
    d->ComboBox_Date[1]->setCurrentIndex(2); // Month
    d->ComboBox_DateDivider[1]->setCurrentIndex(0);
    EXPECT_TRUE(d->Label_DateFolderPreview->text().endsWith(today.toString("yyyy_MMdd")));
    // OK trims the ends, reduces runs of spaces to one and lowers the case, so this is stored as
    // "zip exe".
    d->Memo_Extensions->setPlainText("  ZIP   exe ");
    d->Button_DefaultDownloadDirectory->click(); // cancelled chooser: no change
    d->ChooseFolder = [this](const QString& start) {
        // The chooser starts in the folder shown in the field. That it still is the original one
        // also proves that the cancelled chooser before it changed nothing.
        EXPECT_EQ(start, home.DownloadDir());
        return QString("/srv/files");
    };
    d->Button_DefaultDownloadDirectory->click();
    EXPECT_EQ(d->Edit_DefaultDownloadDirectory->text(), "/srv/files");
    d->Button_OKClick();
    EXPECT_EQ(ReadString("Options", "Extensions", ""), "zip exe");
    EXPECT_EQ(ReadString("Options", "Date2", ""), "Month");
    EXPECT_EQ(ReadString("Options", "DateDivider2", ""), "none");
    EXPECT_EQ(ReadString("Options", "DefaultDownloadDirectory", ""), "/srv/files");
    // The name used for real folders is built from the stored parts and has to agree with the
    // preview.
    EXPECT_EQ(GetDateFolderName(), today.toString("yyyy_MMdd"));

    auto again = Open();
    again->Button_DefaultExtensions->click();
    EXPECT_EQ(again->Memo_Extensions->toPlainText(), BuiltInExtensions);
}

TEST_F(OptionsDialogTest, ThemesColoursAndReset) {
    // One stored colour makes the second theme differ from its defaults. The Error colour is slot
    // 4, so the expected set is the defaults with that slot replaced.
    WriteInteger("Options", "Zarvo_Color_Error", 0x00FF00);
    auto d = Open();
    d->ComboBox_Theme->setCurrentIndex(1);
    TThemeColors zarvo = DefaultThemeColors(1);
    zarvo[4] = 0x00FF00;
    EXPECT_EQ(d->Colors(), zarvo);
    EXPECT_TRUE(d->Button_ResetColors->isEnabled());
    // Reset changes only the colours in the window. The stored green is untouched and comes back
    // below when the theme is chosen again.
    d->Button_ResetColors->click();
    EXPECT_EQ(d->Colors(), DefaultThemeColors(1));
    EXPECT_FALSE(d->Button_ResetColors->isEnabled());
    chosenColor = QColor(0x12, 0x34, 0x56);
    d->ColorButtons[1]->click();
    // Red 0x12 ends up in the lowest byte and blue 0x56 in the highest of the three, hence
    // 0x563412.
    EXPECT_EQ(d->Colors()[1], 0x563412u); // stored as 0x00BBGGRR
    EXPECT_TRUE(d->Button_ResetColors->isEnabled());
    // Custom never offers Reset
    d->ComboBox_Theme->setCurrentIndex(2);
    EXPECT_FALSE(d->Button_ResetColors->isEnabled());
    // Changes a Custom colour, which is then given up by switching themes; the loop at the end
    // checks that it was not stored.
    d->ColorButtons[0]->click();
    EXPECT_FALSE(d->Button_ResetColors->isEnabled());
    // Choosing a theme reads its colours from the settings, so both the reset and the colour
    // picked for slot 1 are lost.
    d->ComboBox_Theme->setCurrentIndex(1); // back: the stored colours again
    EXPECT_EQ(d->Colors(), zarvo);
    // chosenColor still holds the earlier colour, so slot 1 gets 0x563412 again, this time
    // followed by OK.
    d->ColorButtons[1]->click();
    d->Button_OKClick();
    EXPECT_EQ(ReadInteger("Options", "ColorTheme", -1), 1);
    EXPECT_EQ(ReadInteger("Options", "Zarvo_Color_Downloading", 0), 0x563412);
    EXPECT_EQ(ReadInteger("Options", "Zarvo_Color_Error", 0), 0x00FF00);
    // only the chosen theme's colours are stored
    for (const char* slot : kColorSlots) {
        // No colour is negative, so -1 means that the key is absent.
        EXPECT_EQ(ReadInteger("Options", QString("Custom_Color_") + slot, -1), -1);
        EXPECT_EQ(ReadInteger("Options", QString("Standard_Color_") + slot, -1), -1);
    }
}

TEST_F(OptionsDialogTest, ConnectionModeAndDialUpEntries) {
    // Tells an entry that was set to an empty name from one that was never set.
    QString watcherEntry = "unset";
    services.DialUpEntries = [] { return QStringList{"Modem", "Mobile 4G", "DSL (PPPoE)"}; };
    services.SetDialUpEntry = [&](const QString& entry) { watcherEntry = entry; };
    WriteString("Options", "ModemConnectionEntry", "Mobile 4G");
    WriteBool("Options", "AlwaysConnect", false);
    WriteBool("Options", "ConnectUsingDialUp", true);
    {
        auto d = Open();
        // Both testers watch the live models through the selection and OK, and abort at the first
        // broken model rule. They are declared after the window, so they are destroyed before the
        // models they watch.
        QAbstractItemModelTester tester(d->ListBox_DialUpEntries->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester treeTester(d->TreeView1->model(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_TRUE(d->RadioButton_ConnectUsingDialUp->isChecked());
        EXPECT_TRUE(d->ListBox_DialUpEntries->isEnabled());
        EXPECT_EQ(d->ListBox_DialUpEntries->currentItem()->text(), "Mobile 4G");
        // The name is taken whole, with its space and brackets.
        d->ListBox_DialUpEntries->setCurrentRow(2);
        d->Button_OKClick();
    }
    EXPECT_EQ(watcherEntry, "DSL (PPPoE)");
    EXPECT_EQ(ReadString("Options", "ModemConnectionEntry", ""), "DSL (PPPoE)");
    EXPECT_FALSE(ReadBool("Options", "AlwaysConnect", true));
    EXPECT_TRUE(ReadBool("Options", "ConnectUsingDialUp", false));

    // a stored entry the machine no longer has: the first one is taken
    WriteString("Options", "ModemConnectionEntry", "gone");
    {
        auto d = Open();
        // The list shows no selection for the missing entry. The first one is taken only on OK, so
        // the user is not shown a choice that was never made.
        EXPECT_EQ(d->ListBox_DialUpEntries->currentItem(), nullptr);
        // The entry is still stored and passed on when dial-up is not the chosen mode and its
        // controls are disabled.
        d->RadioButton_AlwaysConnect->setChecked(true);
        EXPECT_FALSE(d->CheckBox_AlwaysDownloadWhenConnected->isEnabled());
        d->Button_OKClick();
    }
    EXPECT_EQ(watcherEntry, "Modem");
    EXPECT_TRUE(ReadBool("Options", "AlwaysConnect", false));
    // The two modes are separate keys and OK writes both, so the one that was left becomes false.
    EXPECT_FALSE(ReadBool("Options", "ConnectUsingDialUp", true));

    // none at all: the entry is emptied
    services.DialUpEntries = [] { return QStringList{}; };
    auto d = Open();
    d->Button_OKClick();
    // With no entries the setter is still called, with an empty name, so the old entry does not
    // stay in use.
    EXPECT_EQ(watcherEntry, "");
    EXPECT_EQ(ReadString("Options", "ModemConnectionEntry", "none"), "none"); // stored empty
}

TEST_F(OptionsDialogTest, SchedulerPageStoresTimesDaysAndDates) {
    {
        auto d = Open();
        d->CheckBox_UseSchedule->setChecked(true);
        EXPECT_FALSE(d->Panel_Schedule->isHidden());
        // The index counts half hours from midnight: 17 times 30 minutes is 510, or 08:30, and 44
        // times 30 is 1320, or 22:00.
        d->ComboBox_StartTime->setCurrentIndex(17); // 08:30
        d->ComboBox_EndTime->setCurrentIndex(44);   // 22:00
        // The days start with Sunday at 0.
        d->CheckBox_Days[1]->setChecked(true);      // Monday
        d->DateEdit_RecurrenceStart->setDate(QDate(2026, 12, 1));
        d->RadioButton_EndBy->setChecked(true);
        // The end date can be chosen only while the schedule has one, so the radio button comes
        // before the date.
        EXPECT_TRUE(d->DateEdit_RecurrenceEnd->isEnabled());
        d->DateEdit_RecurrenceEnd->setDate(QDate(2027, 1, 31));
        d->Button_OKClick();
    }
    EXPECT_TRUE(ReadBool("Options", "UseSchedule", false));
    EXPECT_EQ(ReadInteger("Options", "ScheduledStartTime", 0), 17);
    EXPECT_EQ(ReadInteger("Options", "ScheduledEndTime", 0), 44);
    // Each time is stored twice, as a list index and as a date-time. Only the time of day counts
    // in the second, so its date is not compared.
    EXPECT_EQ(FromDateTime(ReadDateTime("Options", "StartTime", 0)).time(), QTime(8, 30));
    EXPECT_EQ(FromDateTime(ReadDateTime("Options", "EndTime", 0)).time(), QTime(22, 0));
    EXPECT_TRUE(ReadBool("Options", "ScheduledWeekly_Mon", false));
    // The fallback true shows that days left unticked are written too, as false.
    EXPECT_FALSE(ReadBool("Options", "ScheduledWeekly_Sun", true));
    EXPECT_EQ(FromDateTime(ReadDateTime("Options", "ScheduledRecurrence_StartTime", 0)).date(),
              QDate(2026, 12, 1));
    EXPECT_EQ(FromDateTime(ReadDateTime("Options", "ScheduledRecurrence_EndTime", 0)).date(),
              QDate(2027, 1, 31));
    // Both radio buttons have their own key, and exactly one of them is true after OK.
    EXPECT_FALSE(ReadBool("Options", "ScheduledRecurrence_NoEnd", true));
    EXPECT_TRUE(ReadBool("Options", "ScheduledRecurrence_EndBy", false));

    auto d = Open();
    EXPECT_EQ(d->ComboBox_StartTime->currentIndex(), 17);
    EXPECT_TRUE(d->RadioButton_EndBy->isChecked());
    EXPECT_EQ(d->DateEdit_RecurrenceEnd->date(), QDate(2027, 1, 31));
}

// The choice is checked when the program is picked, not on OK. A refused one gives an error and
// leaves both the path and the switch as they were.
TEST_F(OptionsDialogTest, TheAntivirusProgramMustBeRunnable) {
    const QString text = home.Path() + "/readme.txt";
    WriteTestFile(text, "not a program");
    const QString scanner = home.Path() + "/bin/scan";
    WriteTestFile(scanner, "#!/bin/sh\nexit 0\n");
    // The right to execute is what sets this file apart from the text file above.
    QFile::setPermissions(scanner, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto d = Open();
    chosenProgram = text;
    d->Button_AntivirusPath->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(text));
    EXPECT_EQ(kinds[0], TMessageKind::Error);
    EXPECT_EQ(d->Edit_AntivirusPath->text(), "");
    EXPECT_FALSE(d->CheckBox_VirusChecking->isChecked());
    // A folder normally has its execute bit set as well, so looking at that bit alone would let it
    // through.
    chosenProgram = home.Path(); // a folder
    d->Button_AntivirusPath->click();
    EXPECT_EQ(messages.size(), 2);
    chosenProgram = scanner;
    d->Button_AntivirusPath->click();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(d->Edit_AntivirusPath->text(), scanner);
    // An accepted program also ticks the switch, and the switch in turn unlocks the parameters.
    EXPECT_TRUE(d->CheckBox_VirusChecking->isChecked());
    EXPECT_FALSE(d->Edit_AntivirusParameters->isReadOnly());
    d->Button_OKClick();
    EXPECT_EQ(ReadString("Options", "AntivirusExecutablePath", ""), scanner);
    EXPECT_TRUE(ReadBool("Options", "VirusChecking", false));
}

// The button fills address and port and ticks the switch when a proxy is found. When there is
// none, the notice goes into the address field and not into a message box, the port is emptied and
// the switch stays off.
TEST_F(OptionsDialogTest, FindTakesTheSystemProxy) {
    struct Case {
        QByteArray env;
        QString httpAddress, httpPort;
        bool httpTicked;
    };
    const Case cases[] = {
        {"http://proxy.lan:3128/", "proxy.lan", "3128", true},
        {"", "Could not detect proxy settings, please enter manually", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.toStdString());
        // Set before the window is built, since the system proxy also decides how the switches
        // start.
        qputenv("http_proxy", c.env);
        auto d = Open();
        // A system proxy may have ticked the switch already, so it is cleared first and a tick
        // afterwards comes from the button.
        d->CheckBox_UseHTTPProxy->setChecked(false);
        d->Button_FindHTTPProxy->click();
        EXPECT_EQ(d->Edit_HTTPProxyAddress->text(), c.httpAddress);
        EXPECT_EQ(d->Edit_HTTPProxyPort->text(), c.httpPort);
        EXPECT_EQ(d->CheckBox_UseHTTPProxy->isChecked(), c.httpTicked);
        EXPECT_EQ(d->Edit_HTTPProxyAddress->isReadOnly(), !c.httpTicked);
        // The FTP button uses the same http_proxy variable, so it succeeds and fails together with
        // the HTTP one.
        d->Button_FindFTPProxy->click();
        EXPECT_EQ(d->CheckBox_UseFTPProxy->isChecked(), c.httpTicked);
    }
    // TearDown restores only a variable that had a value before, so the one set here has to be
    // removed by the test.
    qunsetenv("http_proxy");
}

// The switch stands for a file as well as a key: OK creates or deletes the entry, and Cancel
// leaves it alone.
TEST_F(OptionsDialogTest, LaunchOnStartupWritesAndRemovesTheAutostartEntry) {
    const QString entry = home.Path() + "/home/.config/autostart/zarvo.desktop";
    {
        auto d = Open();
        d->CheckBox_LaunchOnStartup->setChecked(true);
        d->Button_OKClick();
    }
    ASSERT_TRUE(QFileInfo::exists(entry));
    // The path follows an opening quote, so a program folder with spaces still works. The closing
    // part is left out of the comparison, as arguments may follow.
    EXPECT_TRUE(ReadTestFile(entry).contains("Exec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath())));
    {
        auto d = Open();
        EXPECT_TRUE(d->CheckBox_LaunchOnStartup->isChecked());
        d->Button_Cancel->click();
    }
    EXPECT_TRUE(QFileInfo::exists(entry));
    auto d = Open();
    d->CheckBox_LaunchOnStartup->setChecked(false);
    d->Button_OKClick();
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(OptionsDialogTest, TheLanguageIsTakenAtOnceAndKeptOnCancel) {
    const QString folder = home.ProgramDir() + "/Translations";
    // The file starts with key=value lines about the translation, up to the marker line. After it
    // the lines come in pairs, the English text and then its translation.
    WriteTestFile(folder + "/de.zvt",
                  "language=Deutsch\nauthor=Hans\nemail=hans@example.org\ndate=2026-12-01\n"
                  "comment=Probe\n# FILE INFO END\nOptions\nOptionen\nIntegration\nEinbindung\n");
    // Has to be in place before the window opens, because the language list is filled from this
    // translator: English and the one file make two entries.
    SetTranslator(std::make_unique<TTranslator>(folder));
    {
        auto d = Open();
        EXPECT_EQ(d->ComboBox_Language->count(), 2);
        d->ComboBox_Language->setCurrentIndex(1);
        Q_EMIT d->ComboBox_Language->activated(1);
        // The window is still open and OK was not pressed, so picking the language is enough to
        // change it.
        EXPECT_EQ(Translate("Options"), "Optionen");
        EXPECT_EQ(d->Edit_LanguageAuthor->text(), "Hans");
        EXPECT_EQ(d->Edit_LanguageDate->text(), "2026-12-01");
        EXPECT_TRUE(d->Label_LanguageEmail->text().contains("mailto:hans@example.org"));
        EXPECT_EQ(d->Memo_LanguageComment->toPlainText(), "Probe");
        d->reject();
    }
    // The language and the file it came from are stored although the window was rejected.
    EXPECT_EQ(ReadString("Options", "CurrentLanguage", ""), "Deutsch");
    EXPECT_EQ(ReadString("Options", "TranslationFile", ""), "de.zvt");
    EXPECT_EQ(Translate("Options"), "Optionen");
    {
        // opened in the chosen language
        auto d = Open();
        EXPECT_EQ(d->windowTitle(), "Optionen");
        EXPECT_EQ(d->TreeView1->topLevelItem(0)->text(0), "Einbindung");
        EXPECT_EQ(d->ComboBox_Language->currentText(), "Deutsch");
        d->ComboBox_Language->setCurrentIndex(0);
        Q_EMIT d->ComboBox_Language->activated(0);
        EXPECT_EQ(Translate("Options"), "Options");
        EXPECT_EQ(d->Edit_LanguageAuthor->text(), "Zarvo");
        // English is built in and has no file to take a date from, so the field left by the German
        // entry must be cleared.
        EXPECT_TRUE(d->Edit_LanguageDate->text().isEmpty());
    }
    // This window was destroyed with neither OK nor Cancel, and the language was stored all the
    // same.
    EXPECT_EQ(ReadString("Options", "CurrentLanguage", ""), kEnglishDefault);
}

TEST_F(OptionsDialogTest, PartialDownloadsMoveOnlyWhenAskedAndNothingRuns) {
    const QString oldFolder = DefaultPartialDownloadsFolder();
    const QString newFolder = home.Path() + "/parts";
    WriteTestFile(oldFolder + "/R1.dat", "record");
    WriteTestFile(oldFolder + "/R1.0", "part");
    // The service reads this variable through a reference, so the test can end the download while
    // the window stays open.
    int running = 1;
    services.RunningDownloads = [&] { return running; };

    // Yes while a download runs: refused, the old folder back, the window stays open
    auto d = Open();
    d->Edit_PartialDownloadsDirectory->setText(newFolder);
    d->Button_OKClick();
    EXPECT_NE(d->result(), QDialog::Accepted);
    // The question comes first and the refusal only after Yes, so there are two messages for one
    // OK.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].startsWith("You have changed Partial Downloads Directory.\n"));
    EXPECT_EQ(kinds[0], TMessageKind::WarningQuestion);
    EXPECT_EQ(messages[1], "You have downloads in progress. Pause them first!");
    EXPECT_EQ(d->Edit_PartialDownloadsDirectory->text(), oldFolder);
    // The refused folder must not reach the settings, or running downloads and new ones would use
    // different folders.
    EXPECT_EQ(ReadString("Options", "PartialDownloadsDirectory", ""), oldFolder);
    EXPECT_TRUE(QFileInfo::exists(oldFolder + "/R1.0"));

    // Yes with nothing running: the files follow
    running = 0;
    // The refusal put the old folder back in the field, so the new one has to be entered again.
    d->Edit_PartialDownloadsDirectory->setText(newFolder);
    d->Button_OKClick();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(ReadString("Options", "PartialDownloadsDirectory", ""), newFolder);
    EXPECT_EQ(ReadTestFile(newFolder + "/R1.0"), "part");
    EXPECT_FALSE(QFileInfo::exists(oldFolder + "/R1.dat"));

    // No: the new folder stands, nothing moves
    answer = false;
    messages.clear();
    auto again = Open();
    // The roles are now reversed: the stored folder is the new one, and going back to the old one
    // is the change that brings the question.
    again->Edit_PartialDownloadsDirectory->setText(oldFolder);
    again->Button_OKClick();
    EXPECT_EQ(again->result(), QDialog::Accepted);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(ReadString("Options", "PartialDownloadsDirectory", ""), oldFolder);
    // After No the records stay where they were while the setting points to the other folder.
    EXPECT_TRUE(QFileInfo::exists(newFolder + "/R1.dat"));
}

TEST_F(OptionsDialogTest, TheTrayIconSwitchSaysWhenTheDesktopHasNoTray) {
    services.TrayIconsAvailable = false;
    auto d = Open();
    EXPECT_FALSE(d->Label_NoTray->isHidden());
    services.TrayIconsAvailable = true;
    // The first window is still open and was built without a tray, so a second one is opened to
    // take up the changed service. It lives until the end of this statement.
    EXPECT_TRUE(Open()->Label_NoTray->isHidden());
}

} // namespace

// The eleven pages of the options window: their controls and layout. The rules behind the
// controls live in options/OptionRules; values are filled and stored in OptionsValues.cpp.
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Translator.h"
#include "platform/ShellOpen.h"
#include "ui/Colors.h"
#include "ui/Unit_Options.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Builds the pages of the options dialog, one method per page, each returning a new widget and
// leaving its controls in TForm_Options members. Controls start without a parent and pass to the
// page when its layout takes them. Small helpers make the captions, check boxes and fields that
// the pages share. Combo boxes get their items before their change signals are connected, so
// building a page does not run the change handlers while later controls are still missing.
QLabel* Caption(const QString& text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text);
    if (buddy) label->setBuddy(buddy);
    return label;
}

// A page: its controls from the top, the rest of the height left empty.
QVBoxLayout* PageLayout(QWidget* page) {
    // The layout belongs to the page it is built on. The empty rest is up to the callers: they end
    // with addStretch(1) or give one item the spare height.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 0, 0, 0);
    return layout;
}

QLineEdit* LineEdit(const char* objectName) {
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    return edit;
}

} // namespace

// Read-only fields show the button face behind their text.
void TForm_Options::SetEditable(QLineEdit* edit, bool editable) {
    // Read-only rather than disabled: the text can still be selected and copied.
    edit->setReadOnly(!editable);
    QPalette pal = edit->palette();
    // The colour is taken from the application's palette, not from the field's own, which an
    // earlier call may have changed. That way editable = true brings back the normal background.
    pal.setColor(QPalette::Base, QApplication::palette().color(editable ? QPalette::Base : QPalette::Button));
    edit->setPalette(pal);
}

// The caption is the English text that Translate looks up. Captions joined from several pieces,
// such as the one with the program's name, are put together by the callers instead.
QCheckBox* TForm_Options::Check(const char* caption, const char* objectName) {
    auto* box = new QCheckBox(Translate(caption));
    box->setObjectName(objectName);
    return box;
}

QLineEdit* TForm_Options::NumberEdit(const char* objectName) {
    QLineEdit* edit = LineEdit(objectName);
    // digits only; an emptied field is refused when it loses the focus (eventFilter)
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    // This limits the width to about twelve digits, not the number of digits that can be typed.
    edit->setMaximumWidth(fontMetrics().horizontalAdvance(QString(12, '0')));
    return edit;
}

// The button keeps a pointer to the field it fills, so the field must be created before this is
// called, as CreateFoldersPage does.
QPushButton* TForm_Options::BrowseButton(QLineEdit* edit, const char* objectName) {
    auto* button = new QPushButton("...");
    button->setObjectName(objectName);
    // In a dialog, push buttons are auto-default and would take Enter from the default button
    // while they have the focus.
    button->setAutoDefault(false);
    button->setFixedWidth(fontMetrics().horizontalAdvance("...") + 24);
    connect(button, &QPushButton::clicked, this, [this, edit] {
        // The chooser starts from the field's present text. With no chooser set, or an empty
        // answer, the path in the field stays as it is.
        const QString chosen = ChooseFolder ? ChooseFolder(edit->text()) : QString();
        if (!chosen.isEmpty()) edit->setText(chosen);
    });
    return button;
}

QWidget* TForm_Options::CreateIntegrationPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    // Only the words around the program's name are translated; the name itself stays the same in
    // each language.
    CheckBox_LaunchOnStartup = new QCheckBox(Translate("Launch") + " " + "Zarvo Free" + " " +
                                             Translate("on startup"));
    CheckBox_LaunchOnStartup->setObjectName("CheckBox_LaunchOnStartup");
    CheckBox_MonitorClipboard = Check("Monitor URLs in clipboard", "CheckBox_MonitorClipboard");
    CheckBox_EnableBrowserIntegration =
        Check("Enable Browser Integration", "CheckBox_EnableBrowserIntegration");
    // The three switches keep their keys; here they name the browser families that get the
    // program's browser extension.
    CheckBox_IntegrateWithInternetExplorer = new QCheckBox(
        Translate("Integrate with") + " " +
        Translate("Chromium family (Chromium, Chrome, Brave, Vivaldi, Edge)"));
    CheckBox_IntegrateWithInternetExplorer->setObjectName("CheckBox_IntegrateWithInternetExplorer");
    CheckBox_IntegrateWithNetscape =
        new QCheckBox(Translate("Integrate with") + " " + Translate("Firefox family"));
    CheckBox_IntegrateWithNetscape->setObjectName("CheckBox_IntegrateWithNetscape");
    CheckBox_IntegrateWithOpera = new QCheckBox(Translate("Integrate with") + " Opera");
    CheckBox_IntegrateWithOpera->setObjectName("CheckBox_IntegrateWithOpera");
    Memo_Extensions = new QPlainTextEdit;
    Memo_Extensions->setObjectName("Memo_Extensions");
    // Tab moves on to the next control instead of putting a tab character into the extension list.
    Memo_Extensions->setTabChangesFocus(true);
    Button_DefaultExtensions = new QPushButton;
    Button_DefaultExtensions->setObjectName("Button_DefaultExtensions");
    Button_DefaultExtensions->setAutoDefault(false);
    Button_DefaultExtensions->setText(Translate("Set to default"));

    layout->addWidget(CheckBox_LaunchOnStartup);
    layout->addWidget(CheckBox_MonitorClipboard);
    layout->addSpacing(6);
    layout->addWidget(CheckBox_EnableBrowserIntegration);
    // The three browser switches are indented by 20 to show that they depend on the check box
    // above. Their order on the page is set here and differs from the order in which they are
    // created.
    auto* browsers = new QVBoxLayout;
    browsers->setContentsMargins(20, 0, 0, 0);
    browsers->addWidget(CheckBox_IntegrateWithNetscape);
    browsers->addWidget(CheckBox_IntegrateWithInternetExplorer);
    browsers->addWidget(CheckBox_IntegrateWithOpera);
    layout->addLayout(browsers);
    layout->addSpacing(6);
    layout->addWidget(Caption(Translate("Let") + " " + "Zarvo Free" + " " +
                                  Translate("handle the following extensions:"),
                              Memo_Extensions));
    // The memo takes all the spare height, so this page needs no stretch at its end.
    layout->addWidget(Memo_Extensions, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Button_DefaultExtensions);
    layout->addLayout(row);

    connect(CheckBox_EnableBrowserIntegration, &QCheckBox::toggled, this,
            [this] { BrowserIntegrationChanged(); });
    // Replaces the whole text of the memo, the user's own entries included.
    connect(Button_DefaultExtensions, &QPushButton::clicked, this,
            [this] { Memo_Extensions->setPlainText(BuiltInExtensions); });
    return page;
}

QWidget* TForm_Options::CreateFoldersPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    Edit_DefaultDownloadDirectory = LineEdit("Edit_DefaultDownloadDirectory");
    Button_DefaultDownloadDirectory =
        BrowseButton(Edit_DefaultDownloadDirectory, "Button_DefaultDownloadDirectory");
    Edit_PartialDownloadsDirectory = LineEdit("Edit_PartialDownloadsDirectory");
    Button_PartialDownloadsDirectory =
        BrowseButton(Edit_PartialDownloadsDirectory, "Button_PartialDownloadsDirectory");
    // Puts the caption on a line of its own, with the field and its button below. The field has
    // the only stretch, so it grows with the window while the button keeps its width.
    const auto folderRow = [&](const char* caption, QLineEdit* edit, QPushButton* button) {
        layout->addWidget(Caption(Translate(caption), edit));
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(button);
        layout->addLayout(row);
    };
    folderRow("Default download folder:", Edit_DefaultDownloadDirectory,
              Button_DefaultDownloadDirectory);
    folderRow("Partial downloads folder (used by program, invisible to user):",
              Edit_PartialDownloadsDirectory, Button_PartialDownloadsDirectory);
    layout->addSpacing(8);

    CheckBox_DateFolders = Check("Create date folders and automatically add downloads without save dialog",
                                 "CheckBox_DateFolders");
    layout->addWidget(CheckBox_DateFolders);
    auto* parts = new QHBoxLayout;
    parts->setContentsMargins(20, 0, 0, 0);
    // Lays out part, divider, part, divider, part, for example Year - Month - Day. The arrays
    // count from 0 but the object names from 1, so ComboBox_Date[0] is named "ComboBox_Date1".
    for (int i = 0; i < 3; ++i) {
        auto* box = new QComboBox;
        box->setObjectName(QString("ComboBox_Date%1").arg(i + 1));
        // The empty first item lets a part be left out. Positions are fixed whatever the language:
        // 0 empty, 1 year, 2 month, 3 day.
        box->addItems({QString(), Translate("Year"), Translate("Month"), Translate("Day")});
        ComboBox_Date[i] = box;
        parts->addWidget(box);
        // Two dividers are enough for three parts; the last part has none after it.
        if (i < 2) {
            auto* divider = new QComboBox;
            divider->setObjectName(QString("ComboBox_DateDivider%1").arg(i + 1));
            divider->addItems({QString(), "-", "_"});
            ComboBox_DateDivider[i] = divider;
            parts->addWidget(divider);
        }
    }
    parts->addStretch(1);
    layout->addLayout(parts);
    Label_DateFolderPreview = new QLabel;
    Label_DateFolderPreview->setObjectName("Label_DateFolderPreview");
    Label_DateFolderPreview->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(Label_DateFolderPreview);
    layout->addStretch(1);

    // Connected only now: adding items to an empty combo box moves its index from -1 to 0 and
    // emits the signal. In the loop above that would have called DatePartsChanged before the other
    // boxes and the preview label existed.
    for (QComboBox* box : ComboBox_Date)
        connect(box, &QComboBox::currentIndexChanged, this, [this] { DatePartsChanged(); });
    for (QComboBox* box : ComboBox_DateDivider)
        connect(box, &QComboBox::currentIndexChanged, this, [this] { DatePartsChanged(); });
    connect(CheckBox_DateFolders, &QCheckBox::toggled, this, [this] { DatePartsChanged(); });
    return page;
}

QWidget* TForm_Options::CreateDownloadListPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    CheckBox_DrawProgressBars = Check("Show progress bars in status column", "CheckBox_DrawProgressBars");
    CheckBox_GridLines = Check("Show grid lines", "CheckBox_GridLines");
    CheckBox_RemoveUnexistingFiles =
        Check("Remove files, at startup, from list that are no longer stored on your computer",
              "CheckBox_RemoveUnexistingFiles");
    CheckBox_RemoveSuccessfulDownloads =
        Check("Remove successful downloads from list", "CheckBox_RemoveSuccessfulDownloads");
    for (QCheckBox* box : {CheckBox_DrawProgressBars, CheckBox_GridLines,
                           CheckBox_RemoveUnexistingFiles, CheckBox_RemoveSuccessfulDownloads})
        layout->addWidget(box);
    layout->addSpacing(8);

    ComboBox_Theme = new QComboBox;
    ComboBox_Theme->setObjectName("ComboBox_Theme");
    // Themes are told apart by position, since the texts change with the language: 0 Standard, 1
    // Zarvo, 2 Custom.
    ComboBox_Theme->addItems({Translate("Standard"), Translate("Zarvo"), Translate("Custom")});
    auto* themeRow = new QHBoxLayout;
    themeRow->addWidget(Caption(Translate("Theme:"), ComboBox_Theme));
    themeRow->addWidget(ComboBox_Theme);
    themeRow->addStretch(1);
    layout->addLayout(themeRow);

    auto* colors = new QGridLayout;
    colors->setContentsMargins(20, 0, 0, 0);
    // One index ties together the captions, kColorSlots, ColorButtons and Colors_. A change of
    // order here has to be made in kColorSlots and Colors_ as well, or a button would edit another
    // caption's colour.
    const std::array<const char*, 6> captions = {"Background:", "Downloading:", "Paused:",
                                                 "Done:",       "Error:",       "Other:"};
    for (int i = 0; i < 6; ++i) {
        auto* button = new QPushButton;
        button->setObjectName(QString("ColorButton_%1").arg(kColorSlots[i]));
        button->setAutoDefault(false);
        button->setFixedSize(48, fontMetrics().height() + 8);
        ColorButtons[i] = button;
        // Fills two blocks of three rows, each a caption column and a button column. For i = 4,
        // "Error:", the row is 4 % 3 = 1 and the columns are 4 / 3 * 2 = 2 for the caption and 3
        // for the button.
        colors->addWidget(Caption(Translate(captions[i]), button), i % 3, i / 3 * 2);
        colors->addWidget(button, i % 3, i / 3 * 2 + 1);
        // The index is captured by value, because each button must keep its own after the loop has
        // moved on.
        connect(button, &QPushButton::clicked, this, [this, i] {
            // With no chooser set the colour is invalid, and an invalid colour leaves the slot
            // unchanged.
            const QColor chosen = ChooseColor ? ChooseColor(ToQColor(Colors_[i])) : QColor();
            // TColor holds red in the lowest byte, the reverse of Qt's RGB order. Red 255, green
            // 128, blue 0 gives 255 + 128 * 256 = 33023, or 0x0080FF.
            if (chosen.isValid())
                SetColor(i, TColor(chosen.red() | chosen.green() << 8 | chosen.blue() << 16));
        });
    }
    colors->setColumnMinimumWidth(2, 16);
    // Column 4 holds nothing; it takes the spare width so that the colour buttons stay at the
    // left.
    colors->setColumnStretch(4, 1);
    layout->addLayout(colors);
    Button_ResetColors = new QPushButton(Translate("Reset"));
    Button_ResetColors->setObjectName("Button_ResetColors");
    Button_ResetColors->setAutoDefault(false);
    auto* resetRow = new QHBoxLayout;
    resetRow->setContentsMargins(20, 0, 0, 0);
    resetRow->addWidget(Button_ResetColors);
    resetRow->addStretch(1);
    layout->addLayout(resetRow);
    layout->addStretch(1);

    connect(ComboBox_Theme, &QComboBox::currentIndexChanged, this, [this] { ThemeChanged(); });
    connect(Button_ResetColors, &QPushButton::clicked, this, [this] { ResetColors(); });
    return page;
}

QWidget* TForm_Options::CreateConnectionPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);

    GroupBox_ConnectionType = new QGroupBox(Translate("Connection Type/Speed:"));
    GroupBox_ConnectionType->setObjectName("GroupBox_ConnectionType");
    ComboBox_ConnectionType = new QComboBox;
    ComboBox_ConnectionType->setObjectName("ComboBox_ConnectionType");
    // Items follow the order of ConnectionTypes(), so an item's position is also its index in that
    // table, whatever the translated name.
    for (const TConnectionType& type : ConnectionTypes())
        ComboBox_ConnectionType->addItem(Translate(type.Name));
    Edit_Bps = NumberEdit("Edit_Bps");
    auto* typeRow = new QHBoxLayout(GroupBox_ConnectionType);
    typeRow->addWidget(ComboBox_ConnectionType);
    typeRow->addWidget(Edit_Bps);
    typeRow->addWidget(new QLabel("bps"));
    typeRow->addStretch(1);
    // The group is hidden but still built and connected, so code that uses its combo box and
    // number field finds valid controls.
    GroupBox_ConnectionType->setVisible(false);
    layout->addWidget(GroupBox_ConnectionType);

    // The two radio buttons exclude each other because both become children of the page. Moving
    // one into a container widget of its own would end that.
    RadioButton_AlwaysConnect = new QRadioButton(Translate("Always connected to the Internet"));
    RadioButton_AlwaysConnect->setObjectName("RadioButton_AlwaysConnect");
    // The dial-up networking of this system is NetworkManager's modem, mobile broadband
    // and PPP connections.
    RadioButton_ConnectUsingDialUp = new QRadioButton(
        Translate("Connect using a dial-up connection of NetworkManager (modem, mobile, PPP):"));
    RadioButton_ConnectUsingDialUp->setObjectName("RadioButton_ConnectUsingDialUp");
    ListBox_DialUpEntries = new QListWidget;
    ListBox_DialUpEntries->setObjectName("ListBox_DialUpEntries");
    CheckBox_AlwaysDownloadWhenConnected = Check("Always start automatic downloading when connected",
                                                 "CheckBox_AlwaysDownloadWhenConnected");
    CheckBox_DisconnectAfterDownload =
        Check("Disconnect after downloading is completed", "CheckBox_DisconnectAfterDownload");
    layout->addWidget(RadioButton_AlwaysConnect);
    layout->addWidget(RadioButton_ConnectUsingDialUp);
    auto* dialUp = new QVBoxLayout;
    dialUp->setContentsMargins(20, 0, 0, 0);
    dialUp->addWidget(ListBox_DialUpEntries, 1);
    dialUp->addWidget(CheckBox_AlwaysDownloadWhenConnected);
    dialUp->addWidget(CheckBox_DisconnectAfterDownload);
    // The indented block gets the spare height and passes it on to the list of entries, its only
    // stretching item.
    layout->addLayout(dialUp, 1);

    connect(ComboBox_ConnectionType, &QComboBox::currentIndexChanged, this,
            [this] { ConnectionTypeChanged(); });
    // Watching one button of the pair is enough: choosing the other one switches this one off,
    // which emits toggled too.
    connect(RadioButton_ConnectUsingDialUp, &QRadioButton::toggled, this,
            [this] { ConnectionModeChanged(); });
    return page;
}

// Reads Services_ while building, so the services must be in place before this page is made. The
// three dialog switches are indented under their heading; the tray and notification switches stand
// apart from them.
QWidget* TForm_Options::CreateDialogsPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    layout->addWidget(Caption(Translate("Show the following dialogs:")));
    CheckBox_ShowSaveDialog = Check("Save As dialog", "CheckBox_ShowSaveDialog");
    CheckBox_ShowDownloadWindow = Check("Download window", "CheckBox_ShowDownloadWindow");
    CheckBox_ShowCompletedDialog = Check("Download Complete dialog", "CheckBox_ShowCompletedDialog");
    auto* dialogs = new QVBoxLayout;
    dialogs->setContentsMargins(20, 0, 0, 0);
    for (QCheckBox* box : {CheckBox_ShowSaveDialog, CheckBox_ShowDownloadWindow, CheckBox_ShowCompletedDialog})
        dialogs->addWidget(box);
    layout->addLayout(dialogs);
    layout->addSpacing(8);
    CheckBox_ShowSystemTrayIcons =
        Check("Show System Tray icons for downloads", "CheckBox_ShowSystemTrayIcons");
    layout->addWidget(CheckBox_ShowSystemTrayIcons);
    Label_NoTray = new QLabel(Translate("This desktop has no system tray: the icons cannot be shown."));
    Label_NoTray->setObjectName("Label_NoTray");
    Label_NoTray->setWordWrap(true);
    Label_NoTray->setContentsMargins(20, 0, 0, 0);
    Label_NoTray->setVisible(!Services_.TrayIconsAvailable);
    layout->addWidget(Label_NoTray);
    CheckBox_ShowDesktopNotifications = Check(
        "Tell the desktop when a download ends unseen (notification)", "CheckBox_ShowDesktopNotifications");
    layout->addWidget(CheckBox_ShowDesktopNotifications);
    layout->addStretch(1);
    return page;
}

QWidget* TForm_Options::CreateSchedulerPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    CheckBox_UseSchedule = Check("Enable scheduled downloads", "CheckBox_UseSchedule");
    layout->addWidget(CheckBox_UseSchedule);
    // Everything below the check box sits in this one panel, so it can be switched as a whole.
    Panel_Schedule = new QWidget;
    Panel_Schedule->setObjectName("Panel_Schedule");
    auto* panel = new QVBoxLayout(Panel_Schedule);
    panel->setContentsMargins(20, 0, 0, 0);

    // Times and dates are shown in the short format of the user's locale, so the same slot reads
    // differently on another system. Code should go by the item's position, not its text.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    const auto timePicker = [&](const char* objectName) {
        auto* box = new QComboBox;
        box->setObjectName(objectName);
        // Item i stands for ScheduleTime(i). Both boxes hold the same kScheduleTimes slots, so
        // their positions can be compared directly.
        for (int i = 0; i < kScheduleTimes; ++i) box->addItem(ScheduleTime(i).toString(format));
        return box;
    };
    ComboBox_StartTime = timePicker("ComboBox_StartTime");
    ComboBox_EndTime = timePicker("ComboBox_EndTime");
    auto* times = new QHBoxLayout;
    times->addWidget(Caption(Translate("Start:"), ComboBox_StartTime));
    times->addWidget(ComboBox_StartTime);
    times->addSpacing(12);
    times->addWidget(Caption(Translate("End:"), ComboBox_EndTime));
    times->addWidget(ComboBox_EndTime);
    times->addStretch(1);
    panel->addLayout(times);

    // The week starts with Sunday at index 0. Qt numbers Monday 1 to Sunday 7, so
    // QDate::dayOfWeek() % 7 gives the index here: Sunday 7 % 7 = 0, Saturday 6.
    const std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    auto* dayRow = new QHBoxLayout;
    for (int i = 0; i < 7; ++i) {
        CheckBox_Days[i] = Check(days[i], "");
        // The name is built from the English day, for example "CheckBox_ScheduledWeekly_Sun", and
        // so does not change with the caption's language.
        CheckBox_Days[i]->setObjectName(QString("CheckBox_ScheduledWeekly_") + days[i]);
        dayRow->addWidget(CheckBox_Days[i]);
    }
    dayRow->addStretch(1);
    panel->addSpacing(6);
    panel->addWidget(Caption(Translate("Days:")));
    panel->addLayout(dayRow);

    const auto datePicker = [&](const char* objectName) {
        auto* edit = new QDateEdit;
        edit->setObjectName(objectName);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        return edit;
    };
    DateEdit_RecurrenceStart = datePicker("DateEdit_RecurrenceStart");
    DateEdit_RecurrenceEnd = datePicker("DateEdit_RecurrenceEnd");
    // These two exclude each other as children of Panel_Schedule. The connection buttons on their
    // own page have another parent, so the two pairs do not affect one another.
    RadioButton_NoEnd = new QRadioButton(Translate("No end date"));
    RadioButton_NoEnd->setObjectName("RadioButton_NoEnd");
    RadioButton_EndBy = new QRadioButton(Translate("End by:"));
    RadioButton_EndBy->setObjectName("RadioButton_EndBy");
    auto* recurrence = new QGridLayout;
    recurrence->addWidget(Caption(Translate("Start date:"), DateEdit_RecurrenceStart), 0, 0);
    recurrence->addWidget(DateEdit_RecurrenceStart, 0, 1);
    // Spans both columns, since this choice has no date field; the "End by:" row below has its
    // date in the second column.
    recurrence->addWidget(RadioButton_NoEnd, 1, 0, 1, 2);
    recurrence->addWidget(RadioButton_EndBy, 2, 0);
    recurrence->addWidget(DateEdit_RecurrenceEnd, 2, 1);
    recurrence->setColumnStretch(2, 1);
    panel->addSpacing(6);
    panel->addLayout(recurrence);
    panel->addStretch(1);
    // The panel takes the page's spare height, and its own closing stretch keeps the controls at
    // the top.
    layout->addWidget(Panel_Schedule, 1);

    connect(CheckBox_UseSchedule, &QCheckBox::toggled, this, [this] { ScheduleChanged(); });
    // "No end date" needs no connection: choosing it switches "End by:" off, which emits toggled.
    connect(RadioButton_EndBy, &QRadioButton::toggled, this, [this] { ScheduleChanged(); });
    return page;
}

QWidget* TForm_Options::CreateAntiVirusPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    CheckBox_VirusChecking = Check("Virus check after download using:", "CheckBox_VirusChecking");
    layout->addWidget(CheckBox_VirusChecking);
    Edit_AntivirusPath = LineEdit("Edit_AntivirusPath");
    SetEditable(Edit_AntivirusPath, false); // chosen with the button only
    // Made by hand rather than with BrowseButton, which asks for a folder and writes it straight
    // into a field. Here the click goes to ChooseAntivirus.
    Button_AntivirusPath = new QPushButton("...");
    Button_AntivirusPath->setObjectName("Button_AntivirusPath");
    Button_AntivirusPath->setAutoDefault(false);
    Button_AntivirusPath->setFixedWidth(fontMetrics().horizontalAdvance("...") + 24);
    Edit_AntivirusParameters = LineEdit("Edit_AntivirusParameters");
    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 0, 0, 0);
    grid->addWidget(Caption(Translate("Anti-virus executable:"), Edit_AntivirusPath), 0, 0, 1, 2);
    grid->addWidget(Edit_AntivirusPath, 1, 0);
    grid->addWidget(Button_AntivirusPath, 1, 1);
    grid->addWidget(Caption(Translate("Parameters to executable:"), Edit_AntivirusParameters), 2, 0, 1, 2);
    // Stays in column 0, so it lines up with the path field and leaves the place under the button
    // empty.
    grid->addWidget(Edit_AntivirusParameters, 3, 0);
    grid->setColumnStretch(0, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    connect(CheckBox_VirusChecking, &QCheckBox::toggled, this, [this] { VirusCheckingChanged(); });
    connect(Button_AntivirusPath, &QPushButton::clicked, this, [this] { ChooseAntivirus(); });
    return page;
}

QWidget* TForm_Options::CreateProxyPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    // Makes a "Find" button that never takes Enter from the dialog's default button; each caller
    // connects it further down.
    const auto findButton = [&](const char* objectName) {
        auto* button = new QPushButton(Translate("Find"));
        button->setObjectName(objectName);
        button->setAutoDefault(false);
        return button;
    };

    CheckBox_UseHTTPProxy = Check("Use HTTP Proxy", "CheckBox_UseHTTPProxy");
    Edit_HTTPProxyAddress = LineEdit("Edit_HTTPProxyAddress");
    Edit_HTTPProxyPort = LineEdit("Edit_HTTPProxyPort");
    Edit_HTTPProxyUser = LineEdit("Edit_HTTPProxyUser");
    Edit_HTTPProxyPass = LineEdit("Edit_HTTPProxyPass");
    Edit_HTTPProxyPass->setEchoMode(QLineEdit::Password);
    // Asks input methods, such as an on-screen keyboard, to keep the text hidden, not to store it
    // and not to suggest words. The echo mode alone only masks the field itself.
    Edit_HTTPProxyPass->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                            Qt::ImhNoPredictiveText);
    Button_FindHTTPProxy = findButton("Button_FindHTTPProxy");
    auto* http = new QGridLayout;
    http->setContentsMargins(20, 0, 0, 0);
    http->addWidget(Caption(Translate("Address:"), Edit_HTTPProxyAddress), 0, 0);
    http->addWidget(Edit_HTTPProxyAddress, 0, 1);
    http->addWidget(Caption(Translate("Port:"), Edit_HTTPProxyPort), 0, 2);
    http->addWidget(Edit_HTTPProxyPort, 0, 3);
    http->addWidget(Caption(Translate("User:"), Edit_HTTPProxyUser), 1, 0);
    http->addWidget(Edit_HTTPProxyUser, 1, 1);
    http->addWidget(Caption(Translate("Pass:"), Edit_HTTPProxyPass), 1, 2);
    http->addWidget(Edit_HTTPProxyPass, 1, 3);
    http->addWidget(Button_FindHTTPProxy, 0, 4);
    // The address and port columns share the width about 3 to 2. The user and password fields sit
    // in the same columns and so follow the same widths.
    http->setColumnStretch(1, 3);
    http->setColumnStretch(3, 2);
    layout->addWidget(CheckBox_UseHTTPProxy);
    layout->addLayout(http);
    layout->addSpacing(8);

    CheckBox_UseFTPProxy = Check("Use FTP Proxy", "CheckBox_UseFTPProxy");
    Edit_FTPProxyAddress = LineEdit("Edit_FTPProxyAddress");
    Edit_FTPProxyPort = LineEdit("Edit_FTPProxyPort");
    Button_FindFTPProxy = findButton("Button_FindFTPProxy");
    // Uses the columns of the HTTP grid with the same stretch, so both blocks look alike. This one
    // has no second row, as there are no user and password fields for FTP.
    auto* ftp = new QGridLayout;
    ftp->setContentsMargins(20, 0, 0, 0);
    ftp->addWidget(Caption(Translate("Address:"), Edit_FTPProxyAddress), 0, 0);
    ftp->addWidget(Edit_FTPProxyAddress, 0, 1);
    ftp->addWidget(Caption(Translate("Port:"), Edit_FTPProxyPort), 0, 2);
    ftp->addWidget(Edit_FTPProxyPort, 0, 3);
    ftp->addWidget(Button_FindFTPProxy, 0, 4);
    ftp->setColumnStretch(1, 3);
    ftp->setColumnStretch(3, 2);
    layout->addWidget(CheckBox_UseFTPProxy);
    layout->addLayout(ftp);
    layout->addSpacing(8);
    CheckBox_PassiveMode = Check("Passive mode (sometimes required behind firewalls)", "CheckBox_PassiveMode");
    layout->addWidget(CheckBox_PassiveMode);
    layout->addStretch(1);

    // Both check boxes lead to one handler, which therefore has to look at the state of both
    // blocks.
    connect(CheckBox_UseHTTPProxy, &QCheckBox::toggled, this, [this] { ProxyChanged(); });
    connect(CheckBox_UseFTPProxy, &QCheckBox::toggled, this, [this] { ProxyChanged(); });
    // The flag tells which block to fill: false for HTTP, true for FTP.
    connect(Button_FindHTTPProxy, &QPushButton::clicked, this, [this] { FindProxy(false); });
    connect(Button_FindFTPProxy, &QPushButton::clicked, this, [this] { FindProxy(true); });
    return page;
}

QWidget* TForm_Options::CreatePerformancePage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    auto* grid = new QGridLayout;
    // Takes the member pointer by reference, because it creates the field and stores it there.
    const auto number = [&](QLineEdit*& edit, const char* objectName, const char* caption) {
        edit = NumberEdit(objectName);
        // Marks the fields of this page so that shared code can tell them from other number
        // fields. Edit_Bps also comes from NumberEdit but lacks the mark.
        edit->setProperty("performanceNumber", true);
        // Read once before anything is added: placing the label raises rowCount, and the field
        // would land one row below its caption. A new grid already counts one row, so the fields
        // take rows 1 to 7 and row 0 stays empty.
        const int row = grid->rowCount();
        auto* label = Caption(Translate(caption), edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
    };
    number(Edit_MaxSimultaneousDownloads, "Edit_MaxSimultaneousDownloads",
           "Maximum number of simultaneous downloads:");
    number(Edit_SplitParts, "Edit_SplitParts", "Number of parts to split each file into:");
    number(Edit_SmallestSplitSize, "Edit_SmallestSplitSize",
           "Do not split files smaller than this size (kilobyte):");
    number(Edit_TimeOut, "Edit_TimeOut", "Timeout (seconds):");
    number(Edit_RetryDelay, "Edit_RetryDelay", "Retry delay (seconds):");
    number(Edit_RetryTimes, "Edit_RetryTimes", "Retry times:");
    number(Edit_MaxDownloadSpeed, "Edit_MaxDownloadSpeed",
           "Maximum download speed (kilobyte/s, 0 for no limit):");
    // The empty third column takes the spare width and keeps the numbers next to their captions.
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    layout->addSpacing(8);
    CheckBox_TryLocalMirrorlist = Check("Search for mirrors in local mirror list (recommended)",
                                        "CheckBox_TryLocalMirrorlist");
    layout->addWidget(CheckBox_TryLocalMirrorlist);
    CheckBox_SelectBestSites = Check("Automatically try to select the best download sites",
                                     "CheckBox_SelectBestSites");
    CheckBox_SearchEngines = Check("Automatically search for files in mirror search engines",
                                   "CheckBox_SearchEngines");
    // Both boxes exist and belong to the page but are not shown. An explicit hide stays in force
    // when the page itself is shown, so code can still set and read them.
    for (QCheckBox* hidden : {CheckBox_SelectBestSites, CheckBox_SearchEngines}) {
        hidden->setVisible(false);
        layout->addWidget(hidden);
    }
    layout->addStretch(1);
    return page;
}

// Independent switches only: none of them changes another control here, so the page makes no
// connections.
QWidget* TForm_Options::CreateGeneralPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    CheckBox_StartMinimized = Check("Start program minimized", "CheckBox_StartMinimized");
    CheckBox_ShowDisabledIcon = Check("Show disabled icon in tray when not using browser integration",
                                      "CheckBox_ShowDisabledIcon");
    CheckBox_MinimizeToTray = Check("Minimize main window to tray when closing", "CheckBox_MinimizeToTray");
    CheckBox_CheckForUpdates = Check("Check for program updates on startup", "CheckBox_CheckForUpdates");
    CheckBox_AutoCloseAfterDownloads =
        Check("Auto close program when downloads finish", "CheckBox_AutoCloseAfterDownloads");
    for (QCheckBox* box : {CheckBox_StartMinimized, CheckBox_ShowDisabledIcon, CheckBox_MinimizeToTray,
                           CheckBox_CheckForUpdates, CheckBox_AutoCloseAfterDownloads})
        layout->addWidget(box);
    layout->addStretch(1);
    return page;
}

QWidget* TForm_Options::CreateLanguagePage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page);
    Label_LanguageIntro = new QLabel;
    Label_LanguageIntro->setObjectName("Label_LanguageIntro");
    Label_LanguageIntro->setWordWrap(true);
    Label_WebSite = new QLabel;
    Label_WebSite->setObjectName("Label_WebSite");
    Label_WebSite->setTextFormat(Qt::RichText);
    // Both %1 marks are replaced by the one argument. Escaping is needed because the address goes
    // into an attribute as well as the text: an & becomes &amp; and a quote cannot end the href.
    Label_WebSite->setText(QString("<a href=\"%1\">%1</a>").arg(WebSiteAddress().toHtmlEscaped()));
    // With this off, the label emits linkActivated and the click goes through OpenWithSystem
    // below. Turned on, Qt would open the link itself and not emit the signal.
    Label_WebSite->setOpenExternalLinks(false);
    ComboBox_Language = new QComboBox;
    ComboBox_Language->setObjectName("ComboBox_Language");
    Edit_LanguageDate = LineEdit("Edit_LanguageDate");
    Edit_LanguageAuthor = LineEdit("Edit_LanguageAuthor");
    // These fields only describe the selected language, so they get the read-only look from the
    // start.
    for (QLineEdit* edit : {Edit_LanguageDate, Edit_LanguageAuthor}) SetEditable(edit, false);
    Label_LanguageEmail = new QLabel;
    Label_LanguageEmail->setObjectName("Label_LanguageEmail");
    // Rich text is set before there is any content, so a link put in later is shown as a link and
    // not as markup.
    Label_LanguageEmail->setTextFormat(Qt::RichText);
    Memo_LanguageComment = new QPlainTextEdit;
    Memo_LanguageComment->setObjectName("Memo_LanguageComment");
    Memo_LanguageComment->setReadOnly(true);
    Memo_LanguageComment->setTabChangesFocus(true);

    layout->addWidget(Label_LanguageIntro);
    layout->addWidget(Label_WebSite);
    layout->addSpacing(8);
    auto* grid = new QGridLayout;
    grid->addWidget(Caption(Translate("Current Language:"), ComboBox_Language), 0, 0);
    grid->addWidget(ComboBox_Language, 0, 1);
    grid->addWidget(Caption(Translate("Date:")), 1, 0);
    grid->addWidget(Edit_LanguageDate, 1, 1);
    grid->addWidget(Caption(Translate("Author:")), 2, 0);
    grid->addWidget(Edit_LanguageAuthor, 2, 1);
    grid->addWidget(Caption(Translate("E-mail:")), 3, 0);
    grid->addWidget(Label_LanguageEmail, 3, 1);
    // Without the alignment the caption would be centred beside the tall memo.
    grid->addWidget(Caption(Translate("Comment:")), 4, 0, Qt::AlignTop);
    grid->addWidget(Memo_LanguageComment, 4, 1);
    grid->setColumnStretch(1, 1);
    // Row 4 holds the memo, which takes the spare height while the one-line rows above keep
    // theirs.
    grid->setRowStretch(4, 1);
    layout->addLayout(grid, 1);

    // Uses activated, which only a choice by the user emits. Setting the index from code does not
    // call LanguageSelected, while picking the same language again does.
    connect(ComboBox_Language, &QComboBox::activated, this, [this] { LanguageSelected(); });
    connect(Label_WebSite, &QLabel::linkActivated, this, [](const QString& link) { OpenWithSystem(link); });
    connect(Label_LanguageEmail, &QLabel::linkActivated, this,
            [](const QString& link) { OpenWithSystem(link); });
    return page;
}

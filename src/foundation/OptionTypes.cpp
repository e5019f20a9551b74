/*
 * Tells which type an option key has and which keys exist, both from one hash that is built on
 * first use and not changed afterwards. Plain keys come from one list per type, while colour and
 * column keys are put together from their parts. The hash is keyed by the lower-case name and its
 * value keeps the stored spelling, so OptionType can ignore case and OptionKeys can still return
 * the names as written.
 */
#include "foundation/OptionTypes.h"

#include <QHash>

#include <algorithm>

namespace {

struct TKey {
    QString name; // as the settings store spells it
    TOptionType type;
};

// Every key of section "Options", looked up by its name in lower case.
const QHash<QString, TKey>& Table() {
    using T = TOptionType;
    // The lambda runs once, at the first call. C++ makes the initialisation of a local static
    // thread-safe, and later calls only read the table.
    static const QHash<QString, TKey> table = [] {
        QHash<QString, TKey> t;
        // A name listed twice, even in different case, would keep only the later type, because
        // insert replaces the value under an equal key.
        const auto add = [&t](std::initializer_list<const char*> keys, T type) {
            for (const char* k : keys) t.insert(QString(k).toLower(), {QString(k), type});
        };
        add({"AfterDownloadsCompleted", "AlwaysConnect", "AlwaysDownloadWhenConnected",
             "AutoCloseAfterDownloads", "ButtonsVisible", "CheckForUpdates", "ConnectUsingDialUp",
             "DateFolders", "DisconnectAfterDownload", "DownloadBasket", "DrawProgressBars",
             "EnableBrowserIntegration", "GridLines", "IntegrateWithInternetExplorer",
             "IntegrateWithNetscape", "IntegrateWithOpera", "LargeButtons", "LaunchOnStartup",
             "MinimizeToTray", "MonitorClipboard", "PassiveMode",
             "RemoveSuccessfulDownloadFromList", "RemoveUnexistingFilesFromList",
             "ScheduledRecurrence_EndBy", "ScheduledRecurrence_NoEnd", "ScheduledWeekly_Mon",
             "ScheduledWeekly_Tue", "ScheduledWeekly_Wed", "ScheduledWeekly_Thu",
             "ScheduledWeekly_Fri", "ScheduledWeekly_Sat", "ScheduledWeekly_Sun", "SearchMirrors",
             "ShowCategories", "ShowCompletedDialog", "ShowDesktopNotifications",
             "ShowDisabledIcon", "ShowDownloadWindow", "ShowSaveDialog", "ShowSystemTrayIcons",
             "StartMinimized", "TryLocalMirrorlist", "UseFTPProxy", "UseHTTPProxy", "UseSchedule",
             "VDT_Downloads_SortDirectionAscending", "VirusChecking"},
            T::Bool);
        add({"CategoriesPanelWidth", "ChoosenCategory", "ColorTheme", "ConfigurationFormHeight",
             "ConfigurationFormWidth", "ConnectionSpeed", "DownloadCompleteFormHeight",
             "DownloadCompleteFormWidth", "LastCheckedForUpdate", "MaxDownloadSpeed", "MaxSimultaneousDownloads",
             "MirrorTimeOutTime", "Options_SectionsListWidth", "Options_SelectedItem",
             "PropertiesFormHeight", "PropertiesFormWidth", "RetryDelay", "RetryTimes",
             "ScheduledEndTime", "ScheduledStartTime", "SmallestSplitSize", "SplitParts",
             "TimeOutTime", "VDT_Downloads_SortByColumn"},
            T::Integer);
        add({"AntivirusExecutableParameters", "AntivirusExecutablePath", "Configuration_ActivePage",
             "ConnectionType", "CurrentLanguage", "Date1", "Date2", "Date3", "DateDivider1",
             "DateDivider2", "DefaultDownloadDirectory", "Extensions", "FTPProxyAddress",
             "FTPProxyPort", "HTTPProxyAddress", "HTTPProxyPass", "HTTPProxyPort", "HTTPProxyUser",
             "LatestCheckedVersion", "ModemConnectionEntry", "PartialDownloadsDirectory",
             "TranslationFile", "TrustedCAFile", "WebSiteHost", "AnonymousFTPPassword"},
            T::String);
        add({"EndTime", "StartTime", "ScheduledRecurrence_EndTime",
             "ScheduledRecurrence_StartTime"},
            T::DateTime);
        // the six list colours of each theme
        for (const char* theme : {"Standard", "Zarvo", "Custom"})
            for (const char* slot : {"Background", "Downloading", "Paused", "Done", "Error", "Other"}) {
                // Theme "Custom" and slot "Done" give "Custom_Color_Done", found under
                // "custom_color_done".
                const QString k = QString(theme) + "_Color_" + slot;
                t.insert(k.toLower(), {k, T::Integer});
            }
        // width, position and visibility of each column of the download list
        for (const char* column : {"FileName", "Status", "Completed", "Total", "TimeLeft", "kbps",
                                   "TimeAdded", "SavePath", "Description"}) {
            // The %1 stays in the text until arg fills it below: column "Status" yields
            // "VDT_Downloads_ColWidth_Status", "VDT_Downloads_ColPos_Status" and
            // "VDT_Downloads_ColVisible_Status".
            const QString k = QString("VDT_Downloads_Col%1_") + column;
            for (const auto& [what, type] : {std::pair{"Width", T::Integer},
                                             std::pair{"Pos", T::Integer},
                                             std::pair{"Visible", T::Bool}})
                t.insert(k.arg(what).toLower(), {k.arg(what), type});
        }
        return t;
    }();
    return table;
}

} // namespace

TOptionType OptionType(const QString& key) {
    // Lower-casing here has to match the way the table's keys were made; "gridlines" and
    // "GridLines" both give Bool.
    const auto it = Table().constFind(key.toLower());
    return it == Table().constEnd() ? TOptionType::Unknown : it->type;
}

QStringList OptionKeys() {
    QStringList keys;
    for (const TKey& k : Table())
        keys.append(k.name);
    // QHash iterates in no defined order, so the sort is what makes the result repeatable. QString
    // compares by character code, which puts capitals before small letters:
    // "VDT_Downloads_ColPos_Total" comes before "VDT_Downloads_ColPos_kbps".
    std::sort(keys.begin(), keys.end());
    return keys;
}

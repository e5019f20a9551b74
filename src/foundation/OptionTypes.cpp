#include "foundation/OptionTypes.h"

#include <QHash>
#include <QRegularExpression>

namespace {

const QHash<QString, TOptionType>& Table() {
    using T = TOptionType;
    static const QHash<QString, TOptionType> table = [] {
        QHash<QString, TOptionType> t;
        const auto add = [&t](std::initializer_list<const char*> keys, T type) {
            for (const char* k : keys) t.insert(QString(k).toLower(), type);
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
             "ShowCategories", "ShowCompletedDialog", "ShowDisabledIcon", "ShowDownloadWindow",
             "ShowSaveDialog", "ShowSystemTrayIcons", "StartMinimized", "TryLocalMirrorlist",
             "UseFTPProxy", "UseHTTPProxy", "UseSchedule", "VDT_Downloads_SortDirectionAscending",
             "VirusChecking"},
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
        return t;
    }();
    return table;
}

} // namespace

TOptionType OptionType(const QString& key) {
    const QString k = key.toLower();
    if (const auto it = Table().constFind(k); it != Table().constEnd()) return *it;
    static const QRegularExpression color("^(standard|zarvo|custom)_color_"
                                          "(background|downloading|paused|done|error|other)$");
    static const QRegularExpression column(
        "^vdt_downloads_col(width|pos|visible)_(filename|status|completed|total|timeleft|kbps|"
        "timeadded|savepath|description)$");
    if (color.match(k).hasMatch()) return TOptionType::Integer;
    if (const auto m = column.match(k); m.hasMatch())
        return m.captured(1) == "visible" ? TOptionType::Bool : TOptionType::Integer;
    return TOptionType::Unknown;
}

/*
 * Turns what the options window shows into stored settings and back, and checks that a value is
 * usable on the way. Ranged integers go through one table: reading replaces an unusable value by
 * its default, while a typed value is moved to the nearest limit. A corrected number is just
 * returned, so storing it is left to the caller, whereas theme colours are both read and written
 * here. Date parts and dividers are stored as words, and each pair of index and word functions
 * shares one list, so that the two directions agree.
 */
#include "options/OptionRules.h"

#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

const QString kOptions = "Options";

// Each default has to lie inside its own range, because ReadNumberOption returns it without a
// further check. A key missing from this table makes NumberOption throw.
constexpr std::array<TNumberOption, 13> kNumbers{{
    {"MaxDownloadSpeed", 0, 0, INT_MAX}, // kB/s, 0 for no limit
    {"MaxSimultaneousDownloads", 3, 1, INT_MAX},
    {"SplitParts", 4, 1, INT_MAX},
    {"SmallestSplitSize", 100, 0, INT_MAX},
    // whole seconds, at least one, that still fit when multiplied by 1000
    {"TimeOutTime", 30000, 1000, INT_MAX / 1000 * 1000},
    {"RetryDelay", 30, 0, INT_MAX},
    {"RetryTimes", 10, 0, INT_MAX},
    {"ConnectionSpeed", 0, 0, INT_MAX},
    {"ColorTheme", 0, 0, 2},
    {"ScheduledStartTime", 0, 0, kScheduleTimes - 1},
    {"ScheduledEndTime", 0, 0, kScheduleTimes - 1},
    {"Options_SelectedItem", 0, 0, 10},
    {"Options_SectionsListWidth", 100, 20, 2000},
}};

// "Other" has to stay last: ConnectionTypeIndex uses the last position as its answer for an
// unknown name.
constexpr std::array<TConnectionType, 11> kConnectionTypes{{
    {"14.4k", 14400},
    {"28.8k", 28800},
    {"33.6k", 33600},
    {"56.6k", 56600},
    {"ISDN 64k", 64000},
    {"ISDN 128k", 128000},
    {"256k Cable/DSL", 256000},
    {"300k Cable/DSL", 300000},
    {"512k Cable/DSL", 512000},
    {"T1", 1500000},
    {"Other", 0},
}};

// The position is the picker index and the word is what gets stored, so reordering entries changes
// what a picker choice means.
const std::array<QString, 4> kDateParts = {"none", "Year", "Month", "Day"};
const std::array<QString, 3> kDividers = {"none", "-", "_"};

} // namespace

// The result refers into the constant table and stays valid for the whole run. Keys match in any
// letter case.
const TNumberOption& NumberOption(const QString& key) {
    for (const TNumberOption& option : kNumbers)
        if (key.compare(QLatin1String(option.Key), Qt::CaseInsensitive) == 0) return option;
    throw std::invalid_argument("not a number option: " + key.toStdString());
}

int ReadNumberOption(const QString& key) {
    const TNumberOption& option = NumberOption(key);
    const int value = ReadInteger(kOptions, option.Key, option.Default);
    // Out of range means the default here, not the nearest limit: a stored
    // MaxSimultaneousDownloads of 0 reads as 3, while CorrectedNumber turns a typed 0 into 1.
    return value < option.Minimum || value > option.Maximum ? option.Default : value;
}

int CorrectedNumber(const QString& key, qint64 value) {
    const TNumberOption& option = NumberOption(key);
    // Clamping happens in 64 bits, so the narrowing to int cannot lose anything.
    return int(std::clamp<qint64>(value, option.Minimum, option.Maximum));
}

int TimeoutSecondsShown() {
    // Whole division drops a started second: 30500 ms shows as 30.
    return ReadNumberOption("TimeOutTime") / 1000;
}

// Zero or negative seconds become 0 ms, which CorrectedNumber then raises to the minimum of 1000.
int TimeoutMillisecondsFromSeconds(qint64 seconds) {
    // clamped first: a huge number of seconds must not overflow when multiplied
    return CorrectedNumber("TimeOutTime",
                           std::clamp<qint64>(seconds, 0, INT_MAX / 1000) * 1000);
}

QString UsablePort(const QString& text) {
    const QString t = text.trimmed();
    static const QRegularExpression digits("^[0-9]{1,5}$");
    // At most five digits get through, so toInt cannot overflow.
    if (!digits.match(t).hasMatch()) return {};
    const int port = t.toInt();
    // Going through the number drops leading zeros: "00080" becomes "80".
    return port >= 1 && port <= 65535 ? QString::number(port) : QString();
}

int DatePartIndex(const QString& stored) {
    for (int i = 1; i < int(kDateParts.size()); ++i)
        if (stored == kDateParts[i]) return i;
    return 0;
}

QString DatePartWord(int index) {
    return index > 0 && index < int(kDateParts.size()) ? kDateParts[index] : kDateParts[0];
}

int DividerIndex(const QString& stored) {
    for (int i = 1; i < int(kDividers.size()); ++i)
        if (stored == kDividers[i]) return i;
    return 0;
}

QString DividerWord(int index) {
    return index > 0 && index < int(kDividers.size()) ? kDividers[index] : kDividers[0];
}

QString DateFolderPreview(const QDate& date, const std::array<int, 3>& parts,
                          const std::array<int, 2>& dividers) {
    if (!date.isValid()) return "Invalid Date!";
    // An index outside a picker's list counts as "none", so the arrays need no check beforehand.
    return DateFolderName(date, {DatePartWord(parts[0]), DatePartWord(parts[1]), DatePartWord(parts[2])},
                          {DividerWord(dividers[0]), DividerWord(dividers[1])});
}

QString NormalizeExtensions(const QString& text) {
    return text.simplified().toLower();
}

const std::array<TConnectionType, 11>& ConnectionTypes() {
    return kConnectionTypes;
}

int ConnectionTypeIndex(const QString& text) {
    // The loop leaves out the last entry, since that is the result when nothing matches.
    for (int i = 0; i < int(kConnectionTypes.size()) - 1; ++i)
        if (text == QLatin1String(kConnectionTypes[i].Name)) return i;
    return int(kConnectionTypes.size()) - 1;
}

TProxyFound FindProxy(const QString& proxyServer, const QString& marker) {
    QString found;
    const qsizetype at = proxyServer.toLower().indexOf(marker.toLower());
    // With "http=a:1;ftp=b:2" and "ftp=", the marker is found at 9 and the text from 13 on is
    // "b:2".
    if (at >= 0) {
        found = proxyServer.mid(at + marker.size());
        // only this protocol's entry: everything from the next ";" goes
        const qsizetype end = found.indexOf(u';');
        if (end >= 0) found.truncate(end);
    } else if (!proxyServer.contains(u'=')) {
        // Without "=" the text names no protocol, so all of it is used. With "=" but without this
        // marker, found stays empty and Found() is false.
        found = proxyServer;
    }
    const qsizetype colon = found.indexOf(u':');
    if (colon < 0) return {QString(), found};
    return {found.left(colon), found.mid(colon + 1)};
}

TThemeColors DefaultThemeColors(int theme) {
    const TColorTheme d = DefaultColorTheme(theme);
    // This order has to match kColorSlots, whose positions choose the key each colour is stored
    // under.
    return {d.Background, d.Downloading, d.Paused, d.Done, d.Error, d.Other};
}

TThemeColors ReadThemeColors(int theme) {
    const QString name = ColorThemeName(theme);
    // Starting from the defaults gives each slot its own fallback when its key is missing.
    TThemeColors colors = DefaultThemeColors(theme);
    for (size_t i = 0; i < kColorSlots.size(); ++i)
        colors[i] = TColor(ReadInteger(kOptions, name + "_Color_" + kColorSlots[i], int(colors[i])));
    return colors;
}

void WriteThemeColors(int theme, const TThemeColors& colors) {
    const QString name = ColorThemeName(theme);
    for (size_t i = 0; i < kColorSlots.size(); ++i)
        WriteInteger(kOptions, name + "_Color_" + kColorSlots[i], int(colors[i]));
}

bool ThemeCanReset(int theme, const TThemeColors& colors) {
    return theme != 2 && colors != DefaultThemeColors(theme);
}

QTime ScheduleTime(int index) {
    if (index < 0 || index >= kScheduleTimes) return QTime(0, 0);
    // Two entries per hour: index 35 gives hour 17 and minute 30.
    return QTime(index / 2, index % 2 * 30);
}

bool IsExecutableProgram(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    // Both tests are needed, as a directory usually carries the execute permission too.
    return info.isFile() && info.isExecutable();
}

QString TranslationFileOf(const QStringList& translations, const QString& name) {
    for (const QString& line : translations)
        if (line.contains(name)) return line.section(u'\t', 1);
    return {};
}

QStringList TranslationNames(const QStringList& translations) {
    QStringList names;
    for (const QString& line : translations) {
        const QString name = line.section(u'\t', 0, 0);
        // Duplicates are compared with letter case, so names differing just in case both stay
        // although the sort ignores case.
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

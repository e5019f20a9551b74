#pragma once

#include "foundation/Unit_Constants.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <optional>

// The rules behind the options window that are not display: which stored values are
// usable, how texts of the window become stored values and back.

// --- whole numbers of section "Options"

// A number the options edit, with the range a usable value lies in.
struct TNumberOption {
    const char* Key;
    int Default;
    int Minimum;
    int Maximum;
};

// The numbers of the Performance page and the other ranged integers of the window.
// TimeOutTime is held in milliseconds; the window shows and takes seconds.
const TNumberOption& NumberOption(const QString& key);

// The stored number, or its default when it is missing, of another type or out of range.
int ReadNumberOption(const QString& key);
// A typed value brought into the key's range.
int CorrectedNumber(const QString& key, qint64 value);

// The timeout as the window shows it (seconds) and as it is stored (milliseconds).
int TimeoutSecondsShown();
int TimeoutMillisecondsFromSeconds(qint64 seconds);

// A proxy port as text: kept when it is a number from 1 to 65535 (surrounding spaces
// dropped), otherwise empty.
QString UsablePort(const QString& text);

// --- date folders

// The word stored for each date part picker entry: index 0 is no part ("none").
int DatePartIndex(const QString& stored);   // "Year" 1, "Month" 2, "Day" 3, else 0
QString DatePartWord(int index);            // "none", "Year", "Month", "Day"
int DividerIndex(const QString& stored);    // "-" 1, "_" 2, else 0
QString DividerWord(int index);             // "none", "-", "_"
// The folder name a date gives with the chosen picker entries (the preview under them).
QString DateFolderPreview(const QDate& date, const std::array<int, 3>& parts,
                          const std::array<int, 2>& dividers);

// --- extensions

// The extensions text as stored: runs of white space become one space, trimmed, lower case.
QString NormalizeExtensions(const QString& text);

// --- connection type

struct TConnectionType {
    const char* Name;
    int Bps; // 0 for "Other": the user types it
};
const std::array<TConnectionType, 11>& ConnectionTypes();
// The entry whose name equals text; the last one ("Other") when none does.
int ConnectionTypeIndex(const QString& text);

// --- proxy

struct TProxyFound {
    QString Address;
    QString Port;
    bool Found() const { return !Address.isEmpty() || !Port.isEmpty(); }
};
// The address and port of one protocol in a system proxy text: marker is "http=" or
// "ftp="; "http=a:1;ftp=b:2" gives a/1 for "http=", a text without "=" serves both.
TProxyFound FindProxy(const QString& proxyServer, const QString& marker);

// --- colour themes

inline constexpr std::array<const char*, 6> kColorSlots = {
    "Background", "Downloading", "Paused", "Done", "Error", "Other"};
using TThemeColors = std::array<TColor, 6>;
TThemeColors DefaultThemeColors(int theme);
// The six stored colours of a theme (0 Standard, 1 Zarvo, 2 Custom), defaults filling gaps.
TThemeColors ReadThemeColors(int theme);
void WriteThemeColors(int theme, const TThemeColors& colors);
// Whether "Reset" applies: never for Custom, for the others when a colour is not its default.
bool ThemeCanReset(int theme, const TThemeColors& colors);

// --- scheduler

inline constexpr int kScheduleTimes = 48; // 00:00 to 23:30 in steps of 30 minutes
QTime ScheduleTime(int index);            // index out of range gives 00:00

// --- anti-virus

// Whether path names a regular file this user may run.
bool IsExecutableProgram(const QString& path);

// --- language

inline const QString kEnglishDefault = "English <default>";
// The file of the first installed translation ("name TAB file" lines) whose line contains
// name; empty when none does.
QString TranslationFileOf(const QStringList& translations, const QString& name);
// The display names of the installed translations, sorted, without duplicates.
QStringList TranslationNames(const QStringList& translations);

#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// Formatting of sizes and times, temporary names, the date folder, the extension filter and
// small text helpers shared by the whole program. None of them fails towards its caller.

// A byte count as the list shows it: "Unknown" (translated) for -1, else "n B", "n kB"
// (rounded, halves to even), "n.nn MB" or "n.nn GB" with the user's decimal separator.
// Every threshold is strict: 1024 is "1024 B", 1025 is "1 kB".
QString BytesToPresentableString(qint64 n);

// Seconds as HH:MM:SS; hours take more digits when needed. Negative: "Number out of range".
QString SecondsToTimeString(qint64 Number);
// The inverse, for exactly "HH?MM?SS" (separators not checked); anything else gives 0.
qint64 TimeStringToSeconds(const QString& TimeString);
// A transfer rate text ("123.4", "123,4") as a number of kB/s; "N/A", blank or anything
// else that is no number counts as 0.
double TransferRateValue(const QString& text);

// number in decimal with leading "0"s up to width characters (after the sign, if any).
QString PadNumber(qint64 number, int width);

// A random number in 0 .. range - 1 (0 when range < 1) from the program's one generator.
int RandomInteger(int range);
// NumberOfAlphaNums characters from "0"-"9" and "A"-"Y", "A"-"G" twice as likely.
QString GenerateRandomAlphaNums(int NumberOfAlphaNums);

// A new base name in TempDir that no entry of the folder uses, with any extension or none:
// TempDir + "/" + eight random characters. The folder is created (with its parents) when
// missing; a folder that cannot be created still yields a name in it. Empty for an empty
// TempDir. The second form takes the candidate names from NewName instead.
QString GetTempFileName(const QString& TempDir);
QString GetTempFileName(const QString& TempDir, const std::function<QString()>& NewName);

// The name of the date folder for today (or for date), built from the options Date1..Date3
// ("Year", "Month", "Day" or anything else for nothing) and DateDivider1..2 ("none" for no
// text). "Invalid Date!" when it cannot be built.
QString GetDateFolderName();
QString GetDateFolderName(const QDate& date);
// The same name from given parts and dividers instead of the stored ones.
QString DateFolderName(const QDate& date, const std::array<QString, 3>& parts,
                       const std::array<QString, 2>& dividers);

// Whether the program takes over a file with extension Ext (no dot): Ext matches one of
// the space-separated masks of the option Extensions ("*" and "?" wildcards, any case).
bool ValidExtension(const QString& Ext);

// Whether the text after the first "." of name (the whole name when it has none) is only
// the digits 0-9, as in the part file "A7K2M9QX.1048576". True for an empty remainder.
bool IsPartFileName(const QString& name);

// Appends the lines of Stream (UTF-8) to list. A line ends at CR, LF or CR LF; empty lines
// between breaks are kept; a last line without a break runs to the end.
void LoadMemoFromMemoryStream(QStringList& list, const QByteArray& Stream);

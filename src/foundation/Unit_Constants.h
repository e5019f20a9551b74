#pragma once

#include <QString>

// The shared vocabulary: every status and common word the program shows, translated once
// at start-up (TranslateVocabulary) and held for the whole run. Statuses are compared
// against these texts everywhere; a download record holds its status in this form.
struct TVocabulary {
    // download statuses
    QString Idle, Downloading, Done, CombiningFiles, Paused, Scheduled, Queued, ContactingHost,
        GettingFileInfo, Timeout, FileNotFound, ResumeNotSupported, FilesizeMismatch,
        CouldntConnect, LostConnection, CouldntLogin;
    // other words
    QString Yes, No, Unknown, All, Categories, Status, History, Today, Hours24, Days7, Days30;
    QString Greeting;       // "Thank you for using Zarvo Free!"
    QString Recommendation; // the mailto: text that recommends the program
    QString KnownBugsUrl, PlannedFeaturesUrl;
};

// The vocabulary in its current form: English until TranslateVocabulary has run.
const TVocabulary& Vocabulary();
void TranslateVocabulary();

// The sixteen statuses in English, as stored in record files.
namespace Status {
inline const QString Idle = "Idle";
inline const QString Downloading = "Downloading";
inline const QString Done = "Done";
inline const QString CombiningFiles = "Combining files";
inline const QString Paused = "Paused";
inline const QString Scheduled = "Scheduled";
inline const QString Queued = "Queued";
inline const QString ContactingHost = "Contacting host";
inline const QString GettingFileInfo = "Getting file info";
inline const QString Timeout = "Timeout";
inline const QString FileNotFound = "File not found";
inline const QString ResumeNotSupported = "Resume is not supported";
inline const QString FilesizeMismatch = "Filesize mismatch";
inline const QString CouldntConnect = "Couldn't connect to host";
inline const QString LostConnection = "Lost connection to server";
inline const QString CouldntLogin = "Couldn't login";
} // namespace Status

// Maps a translated status back to its English text; empty when it is none of the sixteen.
QString StatusToEnglish(const QString& status);
// Icon number of a status: 10, 6, 8, 12 as the status groups say; 10 for anything else.
int StatusImageIndex(const QString& status);

// Icon numbers a download record carries.
namespace ImageIndex {
constexpr int Contacting = 0;
constexpr int Transferring = 6;
constexpr int Done = 8;
constexpr int Failed = 10;
constexpr int Paused = 12;
constexpr int Scheduled = 13;
constexpr int Queued = 14;
} // namespace ImageIndex

// A colour in the stored encoding: 0x00BBGGRR, or 0xFF0000nn for system colour nn.
using TColor = quint32;

// The six colours of the active colour theme of the download list.
struct TColorTheme {
    TColor Background, Downloading, Paused, Done, Error, Other;
};
// The default colours of a theme: 0 Standard, 1 Zarvo, 2 Custom.
TColorTheme DefaultColorTheme(int theme);
QString ColorThemeName(int theme); // "Standard", "Zarvo", "Custom"
// Reads the theme chosen by ColorTheme from the options into the active theme.
void LoadColorTheme();
const TColorTheme& ActiveColorTheme();
void SetActiveColorTheme(const TColorTheme& theme);
TColor StatusColor(int imageIndex);

// Fixed names below the program folder.
QString HelpFileName();            // program folder + "zarvo.chm"
QString CategoryFileName();        // program folder + "cat.dat"
QString DefaultPartialDownloadsFolder(); // program folder + "Partial Downloads"
QString TranslationsFolder();      // program folder + "Translations"

// The default of the Extensions option.
inline const QString BuiltInExtensions =
    "exe arj rar lzh z gz gzip zip tar bin mp3 avi mpg mpeg qt plj asf mov wma wmv r0* r1* "
    "a0* a1* tif tiff ogg";

// The product's web site, used in texts, addresses and the update check: the setting
// WebSiteHost, by default www.zarvo.org (or the environment's ZARVO_WEBSITE_HOST).
QString WebSiteAddress();

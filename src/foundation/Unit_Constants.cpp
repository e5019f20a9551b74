/*
 * Keeps the program's word list and colour theme for the whole process and answers look-ups from
 * them: status text to English or icon number, icon number to colour. The vocabulary is built in
 * English on first use, and TranslateVocabulary later replaces its texts in place. Status look-ups
 * compare with the texts held at that moment, so a status text copied before the translation may
 * no longer match after it. Neither slot has a lock, so replacing one must not overlap with reads
 * on another thread.
 */
#include "foundation/Unit_Constants.h"

#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/Paths.h"

#include <array>

namespace {

TVocabulary EnglishVocabulary();

// Built on the first call rather than at program load, because building reads the Status strings
// and, through WebSiteAddress, the settings.
TVocabulary& CurrentVocabulary() {
    static TVocabulary vocabulary = EnglishVocabulary();
    return vocabulary;
}

// Builds the vocabulary through tr (identity for English, Translate after start-up).
template <typename Tr> TVocabulary BuildVocabulary(Tr tr) {
    // tr receives both QString constants and plain literals, so its parameter must be a type both
    // convert to.
    TVocabulary v;
    v.Idle = tr(Status::Idle);
    v.Downloading = tr(Status::Downloading);
    v.Done = tr(Status::Done);
    v.CombiningFiles = tr(Status::CombiningFiles);
    v.Paused = tr(Status::Paused);
    v.Scheduled = tr(Status::Scheduled);
    v.Queued = tr(Status::Queued);
    v.ContactingHost = tr(Status::ContactingHost);
    v.GettingFileInfo = tr(Status::GettingFileInfo);
    v.Timeout = tr(Status::Timeout);
    v.FileNotFound = tr(Status::FileNotFound);
    v.ResumeNotSupported = tr(Status::ResumeNotSupported);
    v.FilesizeMismatch = tr(Status::FilesizeMismatch);
    v.CouldntConnect = tr(Status::CouldntConnect);
    v.LostConnection = tr(Status::LostConnection);
    v.CouldntLogin = tr(Status::CouldntLogin);
    v.Yes = tr("Yes");
    v.No = tr("No");
    v.Unknown = tr("Unknown");
    v.All = tr("All");
    v.Categories = tr("Categories");
    v.Status = tr("Status");
    v.History = tr("History");
    v.Today = tr("Today");
    v.Hours24 = tr("24 Hours");
    v.Days7 = tr("7 Days");
    v.Days30 = tr("30 Days");
    v.Greeting = tr("Thank you for using") + " Zarvo Free!";
    v.Recommendation = "mailto:?subject=Zarvo Free&body=Zarvo Free, " +
                       tr("a free download manager that's really good! You can find it at:") +
                       " " + WebSiteAddress();
    // The host is read while the vocabulary is built; a later change of WebSiteHost reaches these
    // addresses only when it is built again.
    v.KnownBugsUrl = WebSiteAddress() + "/knownbugs.php";
    v.PlannedFeaturesUrl = WebSiteAddress() + "/plannedfeatures.php";
    return v;
}

TVocabulary EnglishVocabulary() {
    return BuildVocabulary([](const QString& s) { return s; });
}

// Each translated status with its English form and icon number, in the order of the table.
std::array<std::pair<const QString*, int>, 16> StatusTable(const TVocabulary& v) {
    // The rows point into v, so v must outlive the table. Row order must match kEnglishStatuses,
    // since StatusToEnglish pairs the two by position. Scheduled and Queued give 12 like Paused,
    // so 13 and 14 never come from here.
    return {{{&v.Idle, 10},
             {&v.Downloading, 6},
             {&v.Done, 8},
             {&v.CombiningFiles, 8},
             {&v.Paused, 12},
             {&v.Scheduled, 12},
             {&v.Queued, 12},
             {&v.ContactingHost, 6},
             {&v.GettingFileInfo, 6},
             {&v.Timeout, 10},
             {&v.FileNotFound, 10},
             {&v.ResumeNotSupported, 10},
             {&v.FilesizeMismatch, 10},
             {&v.CouldntConnect, 10},
             {&v.LostConnection, 10},
             {&v.CouldntLogin, 10}}};
}

// Holds addresses, not copies, so it does not depend on the Status strings being constructed
// first.
const std::array<const QString*, 16> kEnglishStatuses = {
    &Status::Idle,           &Status::Downloading,     &Status::Done,
    &Status::CombiningFiles, &Status::Paused,          &Status::Scheduled,
    &Status::Queued,         &Status::ContactingHost,  &Status::GettingFileInfo,
    &Status::Timeout,        &Status::FileNotFound,    &Status::ResumeNotSupported,
    &Status::FilesizeMismatch, &Status::CouldntConnect, &Status::LostConnection,
    &Status::CouldntLogin};

TColorTheme& ThemeSlot() {
    static TColorTheme theme = DefaultColorTheme(0);
    return theme;
}

} // namespace

const TVocabulary& Vocabulary() { return CurrentVocabulary(); }

// Starts again from the English constants, not from the current texts, so a second run does not
// translate a translation. References from Vocabulary() stay valid and show the new texts.
void TranslateVocabulary() {
    CurrentVocabulary() = BuildVocabulary([](const QString& s) { return Translate(s); });
}

// If Done is currently shown as "Fertig", row 2 matches "Fertig" and Status::Done comes back. The
// comparison is exact, case included; should two statuses share one translation, the earlier row
// wins.
QString StatusToEnglish(const QString& status) {
    const auto table = StatusTable(Vocabulary());
    for (size_t i = 0; i < table.size(); ++i)
        if (*table[i].first == status) return *kEnglishStatuses[i];
    return {};
}

int StatusImageIndex(const QString& status) {
    for (const auto& [text, index] : StatusTable(Vocabulary()))
        if (*text == status) return index;
    return ImageIndex::Failed;
}

// Values follow the field order Background, Downloading, Paused, Done, Error, Other. Any number
// but 1 gets the Standard colours, so Custom starts from those too.
TColorTheme DefaultColorTheme(int theme) {
    if (theme == 1) return {0xF0FBFF, 0x800000, 0xFF000011, 0x8000, 0x80, 0};
    return {0xFF000005, 0xFF0000, 0x8080, 0x8000, 0xFF, 0};
}

// The names become part of the settings keys in LoadColorTheme, so they stay untranslated;
// renaming one would lose the colours saved under it.
QString ColorThemeName(int theme) {
    switch (theme) {
    case 1: return "Zarvo";
    case 2: return "Custom";
    default: return "Standard";
    }
}

void LoadColorTheme() {
    const int theme = ReadInteger("Options", "ColorTheme", 0);
    const QString name = ColorThemeName(theme);
    const TColorTheme d = DefaultColorTheme(theme);
    // For theme 1 and slot "Paused" the key is "Zarvo_Color_Paused". System colours pass through
    // int as negative numbers and return unchanged: 0xFF000005 becomes -16777211 and converts back
    // to 0xFF000005.
    const auto read = [&](const char* slot, TColor fallback) {
        return TColor(ReadInteger("Options", name + "_Color_" + slot, int(fallback)));
    };
    SetActiveColorTheme({read("Background", d.Background), read("Downloading", d.Downloading),
                         read("Paused", d.Paused), read("Done", d.Done), read("Error", d.Error),
                         read("Other", d.Other)});
}

const TColorTheme& ActiveColorTheme() { return ThemeSlot(); }
void SetActiveColorTheme(const TColorTheme& theme) { ThemeSlot() = theme; }

// Works from the icon number, not the status, so Idle, whose icon is 10, is drawn in the Error
// colour too.
TColor StatusColor(int imageIndex) {
    const TColorTheme& t = ActiveColorTheme();
    switch (imageIndex) {
    case 0:
    case 6: return t.Downloading;
    case 8: return t.Done;
    case 10: return t.Error;
    case 12:
    case 13:
    case 14: return t.Paused;
    default: return t.Other;
    }
}

// The names are appended without a separator, so these four paths rely on ProgramFolder() ending
// in one.
QString HelpFileName() { return ProgramFolder() + "zarvo.chm"; }
QString CategoryFileName() { return ProgramFolder() + "cat.dat"; }
QString DefaultPartialDownloadsFolder() { return ProgramFolder() + "Partial Downloads"; }
QString TranslationsFolder() { return ProgramFolder() + "Translations"; }

QString WebSiteAddress() {
    // ZARVO_WEBSITE_HOST replaces the built-in host (a stored WebSiteHost still wins): the
    // tests keep every program they start on a closed loopback port this way.
    const QString builtIn = qEnvironmentVariable("ZARVO_WEBSITE_HOST", "www.zarvo.org");
    // ReadString treats an empty stored host as missing, so clearing the setting brings back the
    // default host.
    return "http://" + ReadString("Options", "WebSiteHost", builtIn);
}

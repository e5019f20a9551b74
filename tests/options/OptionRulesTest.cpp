// The rules behind the options window: usable stored numbers and ports, the date folder
// preview, extensions, the system proxy text, theme colours, the autostart entry and the
// move of partial downloads.
#include "foundation/Unit_Registry.h"
#include "options/Autostart.h"
#include "options/OptionRules.h"
#include "options/PartialFolderMove.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class OptionRulesTest : public TempHomeTest {};

// One row: what is put into the settings under a key, and the number that must be read back.
struct StoredNumberCase {
    const char* key;
    std::optional<int> stored; // nothing: absent
    const char* storedText;    // a text value of the wrong type instead, when set
    int shown;
};

// A stored number out of range is replaced by the default, not moved to the nearest limit: a
// TimeOutTime of 999 reads as 30000. Whether 0 is allowed depends on the key: SmallestSplitSize
// keeps it, SplitParts falls back to 4.
TEST_F(OptionRulesTest, StoredNumbersOutsideTheirRangeShowTheDefault) {
    const StoredNumberCase cases[] = {
        {"SplitParts", std::nullopt, nullptr, 4},
        {"SplitParts", 8, nullptr, 8},
        {"SplitParts", -3, nullptr, 4},
        {"SplitParts", 0, nullptr, 4},
        {"MaxSimultaneousDownloads", 0, nullptr, 3},
        {"MaxSimultaneousDownloads", std::nullopt, "five", 3},
        {"SmallestSplitSize", 0, nullptr, 0},
        {"SmallestSplitSize", -1, nullptr, 100},
        {"TimeOutTime", 999, nullptr, 30000},
        {"TimeOutTime", 45000, nullptr, 45000},
        {"RetryTimes", -10, nullptr, 10},
        {"ColorTheme", 3, nullptr, 0},
        {"ColorTheme", 2, nullptr, 2},
        {"ScheduledStartTime", 48, nullptr, 0},
        {"ScheduledEndTime", 47, nullptr, 47},
        {"Options_SelectedItem", 11, nullptr, 0},
        {"Options_SelectedItem", -1, nullptr, 0},
    };
    // The rows share one settings store and nothing is cleared between them. The SplitParts row
    // with nothing stored therefore has to stay first, or it would read a number written by an
    // earlier row.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.stored ? std::to_string(*c.stored) : "text"));
        if (c.stored) WriteInteger("Options", c.key, *c.stored);
        if (c.storedText) WriteString("Options", c.key, c.storedText);
        EXPECT_EQ(ReadNumberOption(c.key), c.shown);
    }
}

// Unlike a stored number, a typed one is moved to the nearest limit: 0 split parts become 1, and
// 99999999999 downloads become INT_MAX.
TEST_F(OptionRulesTest, TypedNumbersAreBroughtIntoRangeAndTheTimeoutIsKeptInMilliseconds) {
    EXPECT_EQ(CorrectedNumber("SplitParts", 0), 1);
    EXPECT_EQ(CorrectedNumber("SplitParts", 10), 10);
    EXPECT_EQ(CorrectedNumber("MaxSimultaneousDownloads", 99999999999LL), INT_MAX);
    EXPECT_EQ(CorrectedNumber("RetryDelay", 0), 0);
    // Nothing is stored yet, so this is the default of 30000 milliseconds.
    EXPECT_EQ(TimeoutSecondsShown(), 30);
    WriteInteger("Options", "TimeOutTime", 45500);
    // Part seconds are dropped, not rounded: 45500 milliseconds show as 45.
    EXPECT_EQ(TimeoutSecondsShown(), 45);
    EXPECT_EQ(TimeoutMillisecondsFromSeconds(45), 45000);
    // Zero seconds are raised to one second.
    EXPECT_EQ(TimeoutMillisecondsFromSeconds(0), 1000);
    // no overflow for a number of seconds that does not fit in milliseconds
    EXPECT_EQ(TimeoutMillisecondsFromSeconds(3'000'000), INT_MAX / 1000 * 1000);
    // INT_MAX / 1000 * 1000 is 2147483000, the longest time in whole seconds that fits an int of
    // milliseconds. The 3000000 seconds above would need 3000000000, so both inputs end at this
    // limit.
    EXPECT_EQ(TimeoutMillisecondsFromSeconds(99999999999LL), INT_MAX / 1000 * 1000);
    EXPECT_THROW(NumberOption("NoSuchKey"), std::invalid_argument);
}

// Blanks around the number and leading zeros are dropped, and 1 to 65535 is kept. Anything else
// gives an empty text, not a nearby port.
TEST(OptionRules, PortsAreKeptOnlyWhenTheyNameAPort) {
    const std::pair<QString, QString> cases[] = {
        {"8080", "8080"}, {" 3128 ", "3128"}, {"65535", "65535"}, {"1", "1"},
        {"0", ""},        {"65536", ""},      {"99999", ""},      {"-1", ""},
        {"80a", ""},      {"", ""},           {"123456", ""},     {"0080", "80"},
    };
    for (const auto& [text, kept] : cases) EXPECT_EQ(UsablePort(text), kept) << text.toStdString();
}

TEST_F(OptionRulesTest, DatePickersMapToStoredWordsAndThePreviewFollowsThem) {
    EXPECT_EQ(DatePartIndex("Year"), 1);
    EXPECT_EQ(DatePartIndex("Month"), 2);
    EXPECT_EQ(DatePartIndex("Day"), 3);
    EXPECT_EQ(DatePartIndex("none"), 0);
    EXPECT_EQ(DatePartIndex("year"), 0); // stored words are exact
    EXPECT_EQ(DividerIndex("-"), 1);
    EXPECT_EQ(DividerIndex("_"), 2);
    EXPECT_EQ(DividerIndex("/"), 0);
    // Each picker position must survive the way to its stored word and back, or a saved choice
    // would show as another one.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(DatePartIndex(DatePartWord(i)), i);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(DividerIndex(DividerWord(i)), i);
    // A position past the last picker entry gives the word for no part.
    EXPECT_EQ(DatePartWord(7), "none");

    const QDate date(2026, 3, 7);
    // The first list holds the positions of the three parts, the second those of the two dividers
    // between them. Here 2, 3, 1 is month, day, year and both dividers are "-".
    EXPECT_EQ(DateFolderPreview(date, {2, 3, 1}, {1, 1}), "03-07-2026");
    // Divider 0 puts nothing between its parts, so month and day run together.
    EXPECT_EQ(DateFolderPreview(date, {1, 2, 3}, {2, 0}), "2026_0307");
    // A part set to none leaves its place empty, but its divider stays.
    EXPECT_EQ(DateFolderPreview(date, {1, 0, 0}, {1, 1}), "2026--");
    EXPECT_EQ(DateFolderPreview(QDate(), {1, 2, 3}, {1, 1}), "Invalid Date!");
}

TEST(OptionRules, ExtensionsAreStoredInLowerCaseWithSingleSpaces) {
    EXPECT_EQ(NormalizeExtensions("  ZIP   exe "), "zip exe");
    // Line ends and tabs separate extensions just as blanks do, and the wildcard is kept.
    EXPECT_EQ(NormalizeExtensions("rar\nMP3\t r0*"), "rar mp3 r0*");
    EXPECT_EQ(NormalizeExtensions("   "), "");
}

TEST(OptionRules, ConnectionTypesAndOther) {
    EXPECT_EQ(ConnectionTypes()[ConnectionTypeIndex("56.6k")].Bps, 56600);
    EXPECT_EQ(ConnectionTypes()[ConnectionTypeIndex("T1")].Bps, 1500000);
    // A name that is not in the table still gives a usable index, that of the "Other" entry, so
    // the result can index the table without a check.
    EXPECT_STREQ(ConnectionTypes()[ConnectionTypeIndex("fibre")].Name, "Other");
    EXPECT_STREQ(ConnectionTypes()[ConnectionTypeIndex("")].Name, "Other");
}

TEST(OptionRules, ProxyFoundInTheSystemProxyText) {
    struct Case {
        QString text, marker, address, port;
    };
    // The marker is found wherever it stands and in either case. A text without protocol names
    // serves both markers, while "https=" is not taken for "http=".
    const Case cases[] = {
        {"http=proxy:8080;ftp=ftpproxy:21", "http=", "proxy", "8080"},
        {"http=proxy:8080;ftp=ftpproxy:21", "ftp=", "ftpproxy", "21"},
        {"ftp=ftpproxy:21;HTTP=proxy:8080", "http=", "proxy", "8080"},
        {"proxy:3128", "http=", "proxy", "3128"},
        {"proxy:3128", "ftp=", "proxy", "3128"},
        {"https=x:1", "http=", "", ""},
        {"proxyhost", "http=", "", "proxyhost"},
        {"", "http=", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text + " " + c.marker).toStdString());
        const TProxyFound found = FindProxy(c.text, c.marker);
        EXPECT_EQ(found.Address, c.address);
        EXPECT_EQ(found.Port, c.port);
        // One filled part is enough for the result to count as found.
        EXPECT_EQ(found.Found(), !c.address.isEmpty() || !c.port.isEmpty());
    }
}

TEST_F(OptionRulesTest, ThemeColoursAndWhetherResetApplies) {
    // With nothing stored a theme reads as its defaults.
    EXPECT_EQ(ReadThemeColors(0), DefaultThemeColors(0));
    EXPECT_EQ(DefaultThemeColors(1)[0], 0xF0FBFFu);
    EXPECT_EQ(DefaultThemeColors(1)[2], 0xFF000011u);
    EXPECT_FALSE(ThemeCanReset(0, ReadThemeColors(0)));
    EXPECT_FALSE(ThemeCanReset(2, ReadThemeColors(2)));

    TThemeColors zarvo = DefaultThemeColors(1);
    zarvo[3] = 0x123456;
    WriteThemeColors(1, zarvo);
    // Element 3 of the colours is the one kept under this key. Moving an element would attach
    // stored colours to other parts of the theme.
    EXPECT_EQ(ReadInteger("Options", "Zarvo_Color_Done", 0), 0x123456);
    // Element 2 is 0xFF000011, which is above INT_MAX, so this also shows that a colour with its
    // top bit set comes back unchanged.
    EXPECT_EQ(ReadThemeColors(1), zarvo);
    EXPECT_TRUE(ThemeCanReset(1, zarvo));
    EXPECT_EQ(ReadThemeColors(0), DefaultThemeColors(0)); // other themes untouched

    TThemeColors custom = DefaultThemeColors(2);
    custom[0] = 0;
    EXPECT_FALSE(ThemeCanReset(2, custom)); // Custom has no defaults to go back to
}

TEST(OptionRules, ScheduleTimesAreHalfHours) {
    // The index counts half hours from midnight: 17 is 8:30 and 47 is the last one, 23:30. An
    // index outside 0 to 47 gives midnight.
    EXPECT_EQ(ScheduleTime(0), QTime(0, 0));
    EXPECT_EQ(ScheduleTime(1), QTime(0, 30));
    EXPECT_EQ(ScheduleTime(17), QTime(8, 30));
    EXPECT_EQ(ScheduleTime(47), QTime(23, 30));
    EXPECT_EQ(ScheduleTime(48), QTime(0, 0));
    EXPECT_EQ(ScheduleTime(-1), QTime(0, 0));
}

TEST_F(OptionRulesTest, OnlyARunnableFileIsAProgram) {
    const QString script = home.Path() + "/scan.sh";
    WriteTestFile(script, "#!/bin/sh\nexit 0\n");
    // The script has content but no execute permission yet; the contents do not make it a program.
    EXPECT_FALSE(IsExecutableProgram(script));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(IsExecutableProgram(script));
    EXPECT_FALSE(IsExecutableProgram(home.Path())); // a folder can be entered, not run
    EXPECT_FALSE(IsExecutableProgram(home.Path() + "/missing"));
    EXPECT_FALSE(IsExecutableProgram(""));
}

TEST(OptionRules, TranslationNamesAndFiles) {
    // Each entry is a language name, a tab and a file name. The one without a name is left out,
    // and a name that occurs twice is listed once and leads to its first file.
    const QStringList installed = {"Deutsch\tGerman.zvt", "\tbroken.zvt", "Dansk\tDanish.zvt",
                                   "Deutsch\tGerman2.zvt"};
    EXPECT_EQ(TranslationNames(installed), QStringList({"Dansk", "Deutsch"}));
    EXPECT_EQ(TranslationFileOf(installed, "Deutsch"), "German.zvt");
    EXPECT_EQ(TranslationFileOf(installed, "Svenska"), "");
}

TEST_F(OptionRulesTest, TheAutostartEntryIsWrittenAndRemoved) {
    const QString config = home.Path() + "/xdg-config";
    // Moves the autostart folder into the temporary home. The path is asserted before the first
    // write, so a mismatch ends the test before an entry is written elsewhere.
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    const QString entry = config + "/autostart/zarvo.desktop";
    ASSERT_EQ(AutostartEntryPath(), entry);

    ASSERT_TRUE(SetLaunchOnStartup(true, "/opt/my apps/zarvo"));
    const QString text = QString::fromUtf8(ReadTestFile(entry));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/my apps/zarvo\"\n")) << text.toStdString();
    // written again: still one entry
    ASSERT_TRUE(SetLaunchOnStartup(true, "/opt/my apps/zarvo"));
    EXPECT_EQ(QDir(config + "/autostart").entryList(QDir::Files).size(), 1);

    ASSERT_TRUE(SetLaunchOnStartup(false, "/opt/my apps/zarvo"));
    EXPECT_FALSE(QFileInfo::exists(entry));
    // Switching off what is already off counts as success.
    EXPECT_TRUE(SetLaunchOnStartup(false, "/opt/my apps/zarvo")); // nothing to remove

    // the entry format's quoting: a path cannot run anything of its own
    ASSERT_TRUE(SetLaunchOnStartup(true, "/tmp/a\"b$c`d\\e%f"));
    // Two rules of the entry format add up. Inside quotes a backslash goes before a quote, dollar
    // sign, backquote or backslash; then, as in other text values, each backslash is doubled. In
    // the file a dollar sign thus has two backslashes before it and one backslash has become four.
    // The percent sign is doubled because a single one starts a field code.
    EXPECT_TRUE(QString::fromUtf8(ReadTestFile(entry)).contains(
        "\nExec=\"/tmp/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"\n"))
        << ReadTestFile(entry).toStdString();
    // A line end would start a new key in the entry, so such a path is refused.
    EXPECT_FALSE(SetLaunchOnStartup(true, "/tmp/a\nExec=rm"));

    // without XDG_CONFIG_HOME the entry goes below the home folder
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartEntryPath(), QDir::homePath() + "/.config/autostart/zarvo.desktop");
    EXPECT_TRUE(AutostartEntryPath().startsWith(home.Path()));
}

TEST(OptionRules, OnlyRecordsAndTheirPartFilesAreMoved) {
    // A numbered part is taken only when its record is listed too: "ZZZZ.3" has no "ZZZZ.dat" and
    // stays. "X.1a" does not end in a plain number. The backup of a record moves even without the
    // record.
    const QStringList listing = {"A1B2.dat", "A1B2.0", "A1B2.1", "ZZZZ.3", "notes.txt",
                                 "C3.dat.bak", "X.1a"};
    EXPECT_EQ(PartialFilesToMove(listing), QStringList({"A1B2.dat", "A1B2.0", "A1B2.1", "C3.dat.bak"}));
}

TEST_F(OptionRulesTest, PartialDownloadsMoveIntoANewFolderAndStopAtAClash) {
    // Neither level of the target exists yet, so the move has to create both.
    const QString from = home.Path() + "/old", to = home.Path() + "/new/deeper";
    WriteTestFile(from + "/K1.dat", "record");
    WriteTestFile(from + "/K1.0", "part0");
    WriteTestFile(from + "/K1.1", "part1");
    WriteTestFile(from + "/stray.7", "not ours");
    QString error;
    ASSERT_TRUE(MovePartialDownloads(from, to, error)) << error.toStdString();
    EXPECT_EQ(ReadTestFile(to + "/K1.1"), "part1");
    EXPECT_EQ(QDir(to).entryList(QDir::Files), QStringList({"K1.0", "K1.1", "K1.dat"}));
    // The part without a record stays behind, and the moved files are gone from here.
    EXPECT_EQ(QDir(from).entryList(QDir::Files), QStringList({"stray.7"}));

    // a file of the same name in the new folder is never overwritten
    WriteTestFile(from + "/K2.dat", "second record");
    WriteTestFile(to + "/K2.dat", "someone else's");
    EXPECT_FALSE(MovePartialDownloads(from, to, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadTestFile(to + "/K2.dat"), "someone else's");
    // After a clash both files are still whole, so the refused move loses nothing.
    EXPECT_EQ(ReadTestFile(from + "/K2.dat"), "second record");
}

} // namespace

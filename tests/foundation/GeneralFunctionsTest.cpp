/*
 * Pins the exact results of the general helpers: size and time texts, padded numbers, random and
 * temporary names, the date folder, the extension filter, part file names, line splitting and
 * transfer rates. Most tests walk a local table of inputs and expected results, and SCOPED_TRACE
 * names the row that failed. Tests that touch files or stored options build on TempHomeTest and
 * use its temporary home. The date and extension functions take only the date or extension as
 * argument and read the rest from the "Options" section, so those tests store the options before
 * the call.
 */
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <limits>
#include <map>

namespace {

constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
// Has no positive counterpart in qint64, so a function that negates its argument before formatting
// it would overflow here.
constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();

// Makes QLocale() (the user's locale as the program sees it) a given one for a while.
class ScopedLocale {
public:
    // saved_ is initialised before this body runs, so it holds the default that was current before
    // the change.
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(saved_); }
    // A copy would restore the old default a second time, at the end of its own life.
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    QLocale saved_;
};

// ---- sizes and times ------------------------------------------------------------------

TEST(BytesToPresentableStringTest, ThresholdsAreStrictAndEachUnitRoundsAsShown) {
    // Fixes "." as the decimal separator whatever the machine's locale. It has to be a named
    // object: an unnamed temporary would put the old default back at the end of this statement.
    const ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    // A unit is left only when the count is above its limit: 1048576 is still "1024 kB", and one
    // byte more is "1.00 MB". kB figures are whole, MB and GB have two decimals. 2147483647 /
    // 1073741824 is just under 2 and rounds to "2.00 GB"; 2^62 / 2^30 = 2^32 = 4294967296.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {-1, "Unknown"},
        {0, "0 B"},
        {1024, "1024 B"},
        {1025, "1 kB"},
        {1536, "2 kB"}, // 1.5: halves go to the even neighbour...
        {2560, "2 kB"}, // 2.5
        {3584, "4 kB"}, // 3.5
        {2559, "2 kB"},
        {1048575, "1024 kB"},
        {1048576, "1024 kB"},
        {1048577, "1.00 MB"},
        {1179648, "1.13 MB"}, // 1.125: ...while the two decimals round half up
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {2147483647, "2.00 GB"},
        // sizes over 2 GB are ordinary; no digit grouping in large figures
        {5368709120, "5.00 GB"},
        {5905580032, "5.50 GB"},
        {qint64(1) << 62, "4294967296.00 GB"},
        {(qint64(1) << 62) + 1, "4294967296.00 GB"},
        {kInt64Max, "8589934592.00 GB"}, // 8589934591.99999... carries into the whole part
        // negative counts other than -1 are shown as they are
        {-2, "-2 B"},
        {-1048577, "-1048577 B"},
        {kInt64Min, "-9223372036854775808 B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(BytesToPresentableString(c.bytes), QString(c.text));
    }
}

TEST(BytesToPresentableStringTest, UsesTheUsersDecimalSeparator) {
    const ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(BytesToPresentableString(1048577), "1,00 MB");
    EXPECT_EQ(BytesToPresentableString(5368709120), "5,00 GB");
    // German groups thousands with ".", so this row would show it if grouping were switched on.
    EXPECT_EQ(BytesToPresentableString(qint64(1) << 62), "4294967296,00 GB");
    EXPECT_EQ(BytesToPresentableString(1536), "2 kB");
}

TEST(TimeStringTest, SecondsToTimeString) {
    // The hours take as many digits as they need, at least two: 360000 / 3600 = 100. For the
    // largest count, 2562047788015215 whole hours leave 1807 seconds, which is 30:07. Any negative
    // count gives the error text instead of a time.
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {3661, "01:01:01"},
        {86399, "23:59:59"},
        {359999, "99:59:59"},
        {360000, "100:00:00"},
        {kInt64Max, "2562047788015215:30:07"},
        {-1, "Number out of range"},
        {kInt64Min, "Number out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SecondsToTimeString(c.seconds), QString(c.text));
    }
}

TEST(TimeStringTest, TimeStringToSecondsReadsOnlyEightCharactersOfTwoDigitFields) {
    // The text must have exactly eight characters, with ASCII digits in the first, middle and last
    // pair. Fields are simply added up, so "00:99:99" is 99 * 60 + 99 = 6039. Everything else
    // gives 0, which the caller cannot tell from a real "00:00:00".
    const struct {
        const char16_t* text;
        qint64 seconds;
    } cases[] = {
        {u"01:01:01", 3661},
        {u"99:59:59", 359999},
        {u"00-01.02", 62},   // separators are not checked
        {u"00:99:99", 6039}, // nor the ranges of the fields
        {u"1:01:01", 0},
        {u"001:01:01", 0},
        {u"100:00:00", 0}, // so times of 100 hours and more do not come back
        {u"", 0},
        {u"0a:00:00", 0},
        {u"01:01:0x", 0},
        {u"+1:00:00", 0},
        {u"-1:00:00", 0},
        {u" 1:00:00", 0},
        {u"\u0661\u0662:00:00", 0}, // digits of another script are not read as numbers
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(TimeStringToSeconds(text), c.seconds);
    }
}

TEST(TimeStringTest, EveryTimeBelowOneHundredHoursRoundTrips) {
    // 7 shares no factor with 60, so the steps pass through every value of the seconds field while
    // the loop stays at about 51000 rounds.
    for (qint64 n = 0; n < 360000; n += 7)
        ASSERT_EQ(TimeStringToSeconds(SecondsToTimeString(n)), n) << n;
    // The loop ends at 359996, so the last time that fits in eight characters is checked on its
    // own.
    EXPECT_EQ(TimeStringToSeconds(SecondsToTimeString(359999)), 359999);
}

TEST(PadNumberTest, LeadingZerosUpToTheWidth) {
    // The sign counts towards the width: -5 in width 3 is "-05". A number that is already wider is
    // never cut, and a width of zero or less adds nothing.
    const struct {
        qint64 number;
        int width;
        const char* text;
    } cases[] = {
        {5, 2, "05"},   {12, 2, "12"},   {123, 2, "123"},   {0, 4, "0000"},
        {7, 0, "7"},    {7, -3, "7"},    {-5, 3, "-05"},    {-123, 2, "-123"},
        {kInt64Min, 2, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(PadNumber(c.number, c.width), QString(c.text));
    }
}

// ---- random names ---------------------------------------------------------------------

TEST(GenerateRandomAlphaNumsTest, DrawsDigitsAndAToYWithAToGTwiceAsLikely) {
    // The shares add up as 10 digits, 18 single letters and 7 doubled ones: 10 + 18 + 14 = 42, so
    // the text has 84000 characters.
    constexpr int kPerShare = 2000; // 42 shares: "0"-"9" and "H"-"Y" one each, "A"-"G" two
    const QString text = GenerateRandomAlphaNums(42 * kPerShare);
    ASSERT_EQ(text.size(), 42 * kPerShare);
    std::map<char16_t, int> counts;
    for (QChar c : text) ++counts[c.unicode()];
    for (const auto& [c, count] : counts) {
        SCOPED_TRACE(std::string(1, char(c)));
        const bool digit = c >= u'0' && c <= u'9';
        const bool doubled = c >= u'A' && c <= u'G';
        ASSERT_TRUE(digit || doubled || (c >= u'H' && c <= u'Y'));
        // about seven standard deviations either side: never fails by chance
        const int expected = doubled ? 2 * kPerShare : kPerShare;
        // The standard deviation is about sqrt(2000 * 41/42) = 44 for a single share and sqrt(4000
        // * 40/42) = 62 for a double one, hence 300 and 450. A change of kPerShare needs new
        // limits.
        EXPECT_NEAR(count, expected, doubled ? 450 : 300);
    }
    // A character that was never drawn has no entry in the map and so escapes the loop above; only
    // this count of 10 digits and 25 letters shows it.
    EXPECT_EQ(counts.size(), 35u);
    EXPECT_EQ(GenerateRandomAlphaNums(0), "");
    EXPECT_EQ(GenerateRandomAlphaNums(-4), "");
}

TEST(GenerateRandomAlphaNumsTest, CallsInQuickSuccessionGiveDifferentNames) {
    // A generator re-seeded from the clock would repeat itself within one tick.
    QSet<QString> names;
    // The set drops duplicates, so its size falls short of 1000 as soon as one name repeats. With
    // eight characters that happens by chance about once in two million runs.
    for (int i = 0; i < 1000; ++i) names.insert(GenerateRandomAlphaNums(8));
    EXPECT_EQ(names.size(), 1000);
}

TEST(RandomIntegerTest, StaysInItsRangeAndReachesEveryValue) {
    std::map<int, int> seen;
    for (int i = 0; i < 2000; ++i) ++seen[RandomInteger(5)];
    // Five different keys with 0 as the smallest and 4 as the largest leave no room for a gap. The
    // map is sorted, so its ends are the extremes.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.begin()->first, 0);
    EXPECT_EQ(seen.rbegin()->first, 4);
    // A range of 1 has 0 as its only value; zero and negative ranges give 0 as well.
    for (int range : {1, 0, -3}) EXPECT_EQ(RandomInteger(range), 0) << range;
}

class GetTempFileNameTest : public TempHomeTest {
protected:
    // Only builds the path. Whether the folder exists before the call is up to each test.
    QString Folder(const QString& name) const { return home.Path() + "/" + name; }
};

TEST_F(GetTempFileNameTest, SkipsEveryNameWhoseBaseIsTakenWithAnyExtension) {
    // A name is taken when a file or folder is called exactly that or has it before its first dot,
    // in either letter case. A mere common beginning or ending, as in "ABCDEFGHI.dat" or
    // "XABCDEFGH.dat", does not count.
    const struct {
        const char* what;
        QStringList files;   // made before the call
        QString folderEntry; // a subfolder made before the call
        bool taken;
    } cases[] = {
        {"record file", {"ABCDEFGH.dat"}, {}, true},
        {"first part", {"ABCDEFGH.0"}, {}, true},
        {"later part", {"ABCDEFGH.1048576"}, {}, true},
        {"no extension", {"ABCDEFGH"}, {}, true},
        {"bare dot", {"ABCDEFGH."}, {}, true},
        {"two extensions", {"ABCDEFGH.dat.bak"}, {}, true},
        {"other case", {"abcdefgh.dat"}, {}, true},
        {"folder", {}, "ABCDEFGH.old", true},
        {"longer base", {"ABCDEFGHI.dat"}, {}, false},
        {"shorter base", {"ABCDEFG.dat"}, {}, false},
        {"base inside another", {"XABCDEFGH.dat"}, {}, false},
        {"empty folder", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = Folder(c.what);
        QDir().mkpath(dir);
        for (const QString& file : c.files) WriteTestFile(dir + "/" + file, "x");
        if (!c.folderEntry.isEmpty()) QDir().mkpath(dir + "/" + c.folderEntry);

        // The second name is free in every row, so a taken first name costs exactly one more draw.
        // A third draw would run past the end of the list.
        QStringList candidates = {"ABCDEFGH", "FREENAME"};
        int asked = 0;
        const QString result = GetTempFileName(dir, [&] { return candidates[asked++]; });
        EXPECT_EQ(result, dir + "/" + (c.taken ? "FREENAME" : "ABCDEFGH"));
        EXPECT_EQ(asked, c.taken ? 2 : 1);
    }
}

TEST_F(GetTempFileNameTest, KeepsDrawingUntilANameIsFree) {
    const QString dir = Folder("Partial Downloads");
    const QStringList taken = {"AAAAAAAA.dat", "BBBBBBBB.0", "CCCCCCCC", "DDDDDDDD.524288"};
    for (const QString& file : taken) WriteTestFile(dir + "/" + file, "x");
    // The first four are taken, each by another kind of entry, so the fifth call must give the
    // result. Stopping early or drawing again after success would change the count.
    const QStringList candidates = {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE"};
    int asked = 0;
    EXPECT_EQ(GetTempFileName(dir, [&] { return candidates[asked++]; }), dir + "/EEEEEEEE");
    EXPECT_EQ(asked, 5);
}

TEST_F(GetTempFileNameTest, CreatesTheFolderAndGivesEightRandomCharactersInIt) {
    const QString dir = Folder("a/b/Partial Downloads");
    // Without a second argument the function draws the names itself.
    const QString result = GetTempFileName(dir);
    EXPECT_TRUE(QFileInfo(dir).isDir());
    ASSERT_TRUE(result.startsWith(dir + "/"));
    const QString name = result.mid(dir.size() + 1);
    EXPECT_EQ(name.size(), 8);
    // The range ends at "Y" because the names use the alphabet of GenerateRandomAlphaNums, which
    // has no "Z".
    for (QChar c : name) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Y'));
    EXPECT_FALSE(QFileInfo::exists(result)); // only a name; the caller makes the files

    // a final "/" is not doubled
    EXPECT_EQ(GetTempFileName(dir + "/").size(), dir.size() + 9);
}

TEST_F(GetTempFileNameTest, FailureResults) {
    // With no folder there is nothing to put the name in, and the empty result tells the caller
    // so.
    EXPECT_EQ(GetTempFileName(""), "");
    // a folder that cannot be created (a file is in the way) still gives a name in it
    WriteTestFile(Folder("plain file"), "x");
    const QString impossible = Folder("plain file/sub");
    const QString result = GetTempFileName(impossible);
    EXPECT_TRUE(result.startsWith(impossible + "/"));
    // One character for the "/" and eight for the name.
    EXPECT_EQ(result.size(), impossible.size() + 9);
}

// ---- date folder ----------------------------------------------------------------------

class DateFolderTest : public TempHomeTest {};

TEST_F(DateFolderTest, DefaultsGiveMonthDayYear) {
    EXPECT_EQ(GetDateFolderName(QDate(2026, 12, 14)), "12-14-2026");
    // The year is padded to four digits, so folder names keep one length.
    EXPECT_EQ(GetDateFolderName(QDate(987, 3, 5)), "03-05-0987");
    EXPECT_EQ(GetDateFolderName(QDate()), "Invalid Date!");
    EXPECT_FALSE(SectionExists("Options")); // reading created nothing
}

TEST_F(DateFolderTest, PartsAndDividersComeFromTheOptions) {
    // The fields stand in the order in which they are joined. "none" and an unknown part such as
    // "Weekday" add no text, and parts are matched without regard to case. In the fifth row
    // "2026", " ", "12", nothing and "14" give "2026 1214".
    const struct {
        const char *date1, *divider1, *date2, *divider2, *date3, *result;
    } cases[] = {
        {"Year", "none", "Month", "none", "Day", "20261214"},
        {"Day", ".", "Month", ".", "Year", "14.12.2026"},
        {"Year", "_", "none", "_", "Day", "2026__14"}, // an unused part keeps its dividers
        {"Year", "none", "Weekday", "none", "none", "2026"},
        {"year", " ", "MONTH", "none", "day", "2026 1214"},
        {"Year", "", "Month", "", "Day", "2026-12-14"}, // an empty text reads as the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        // Each row writes all five options, so nothing is left over from the row before.
        WriteString("Options", "Date1", c.date1);
        WriteString("Options", "DateDivider1", c.divider1);
        WriteString("Options", "Date2", c.date2);
        WriteString("Options", "DateDivider2", c.divider2);
        WriteString("Options", "Date3", c.date3);
        EXPECT_EQ(GetDateFolderName(QDate(2026, 12, 14)), QString(c.result));
    }
}

// ---- extension filter -----------------------------------------------------------------

class ValidExtensionTest : public TempHomeTest {};

TEST_F(ValidExtensionTest, NothingIsTakenOverWithoutMasks) {
    EXPECT_FALSE(ValidExtension("zip"));
    EXPECT_FALSE(ValidExtension(""));
}

TEST_F(ValidExtensionTest, BuiltInList) {
    // The filter reads its masks from this option, so the list has to be stored before the first
    // call.
    WriteString("Options", "Extensions", BuiltInExtensions);
    // A mask must cover the whole extension: "zip" passes, "zi" and "zipx" do not. The extension
    // is passed without its dot, so ".zip" fails.
    const struct {
        const char* ext;
        bool valid;
    } cases[] = {
        {"zip", true}, {"ZIP", true},  {"Zip", true},   {"r01", true},  {"R1X", true},
        {"a0", true},  {"tif", true},  {"tiff", true},  {"z", true},    {"gzip", true},
        {"ogg", true}, {"doc", false}, {"zipx", false}, {"zi", false},  {"r2", false},
        {"", false},   {"mp", false},  {".zip", false}, {"r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(ValidExtension(c.ext), c.valid);
    }
}

TEST_F(ValidExtensionTest, Masks) {
    // Masks are separated by spaces, and one match is enough. "?" stands for exactly one character
    // and "*" for any number, including none, while brackets are ordinary characters. Extra spaces
    // do not make an empty mask, which would accept the empty extension. "a*b*c" refuses "abcabd"
    // because the text has to end in "c".
    const struct {
        const char* masks;
        const char* ext;
        bool valid;
    } cases[] = {
        {"?ip", "zip", true},       {"?ip", "ip", false},        {"?ip", "zzip", false},
        {"*", "", true},            {"*", "anything", true},     {"a*b*c", "abc", true},
        {"a*b*c", "axxbyyc", true}, {"a*b*c", "acb", false},     {"a*b*c", "abcabd", false},
        {"**", "x", true},          {"*.gz", "tar.gz", true},    {"[ab]", "a", false},
        {"[ab]", "[AB]", true},     {"ZIP RAR", "rar", true},    {"zip  rar", "rar", true},
        {"zip  rar", "", false},    {" zip", "zip", true},       {"zip ", "", false},
        {"\u00c4*", "\u00e4rger", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.masks) + " / " + c.ext);
        // The last row has letters outside ASCII, so masks and extension are decoded as UTF-8. It
        // passes only if case is ignored for such letters too.
        WriteString("Options", "Extensions", QString::fromUtf8(c.masks));
        EXPECT_EQ(ValidExtension(QString::fromUtf8(c.ext)), c.valid);
    }
}

// ---- names and lines ------------------------------------------------------------------

TEST(IsPartFileNameTest, DigitsAfterTheFirstDot) {
    // The text after the first dot must consist of ASCII digits, and no text at all is accepted
    // too. In "A7K2M9QX.1.2" that text is "1.2", whose dot makes it fail. A name without a dot is
    // judged as a whole, so "1048576" passes and "A7K2M9QX" does not.
    const struct {
        const char16_t* name;
        bool part;
    } cases[] = {
        {u"A7K2M9QX.1048576", true}, {u"A7K2M9QX.0", true},    {u"A7K2M9QX.", true},
        {u"1048576", true},          {u"", true},              {u"A7K2M9QX.dat", false},
        {u"A7K2M9QX", false},        {u"A7K2M9QX.1.2", false}, {u"A7K2M9QX.-1", false},
        {u"A7K2M9QX.+1", false},     {u"A7K2M9QX.1 ", false},  {u"A7K2M9QX.\u0661", false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(IsPartFileName(name), c.part);
    }
}

TEST(LoadMemoFromMemoryStreamTest, SplitsAtEachKindOfLineBreak) {
    // A break ends a line and does not open a new one: "a\n" is one line, "a\n\n" two. CR LF is a
    // single break. In "a\r\n\rb" CR LF ends "a", the next CR ends an empty line, and "b" is left
    // over as the last line.
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"a\r\n\rb", {"a", "", "b"}},
        {"1.45", {"1.45"}},
        {"", {}},
        {"a\n", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\n", {""}},
        {"a\n\rb", {"a", "", "b"}}, // LF CR is two breaks
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"\xc3\xa4rger", {QString::fromUtf8("\xc3\xa4rger")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        // The list is not empty beforehand, so the comparison shows that lines are appended and
        // earlier ones kept.
        QStringList list = {"kept"};
        LoadMemoFromMemoryStream(list, c.bytes);
        EXPECT_EQ(list, QStringList{"kept"} + c.lines);
    }
}

} // namespace

TEST(TransferRateValueTest, ReadsBothDecimalSeparatorsAndCountsTheRestAsNothing) {
    // A comma counts as a decimal point and outer spaces are ignored. "1.234,5" has both
    // separators, is not a number and gives 0, so figures with digit grouping are not read.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"123.4", 123.4}, {"123,4", 123.4}, {" 12.0 ", 12.0}, {"N/A", 0},
                 {" ", 0},         {"", 0},         {"1.234,5", 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TransferRateValue(c.text), c.value) << c.text;
}

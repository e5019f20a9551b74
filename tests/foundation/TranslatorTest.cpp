/*
 * Pins how translation files are read, looked up and chosen at start-up. A file has header lines
 * such as "language=..." up to "# FILE INFO END"; after that an English line is followed by its
 * translation. Most tests give a TTranslator of their own a temporary folder. The last two go
 * through SetUpTranslator() and the shared translator behind Translate(), and call
 * TranslateVocabulary() after a change before they look at Vocabulary().
 */
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "support/TempHome.h"

#include <QDir>

namespace {

class TranslatorTest : public TempHomeTest {
protected:
    QString Folder() const { return home.Path() + "/tr"; }
    void Write(const QString& name, const QByteArray& text) { WriteTestFile(Folder() + "/" + name, text); }
};

// Holds the edge cases of the lookup: a translation with trailing spaces, a blank one for "Done",
// and "Queued" as the last line with nothing after it, not even a line break.
const QByteArray kGerman = "language=Deutsch\r\nAuthor=Jane\r\nemail=jane@example.com\r\n"
                           "Date=2026-12-16\r\ncomment=Test file\r\n# FILE INFO END\r\n"
                           "Paused\r\nAngehalten  \r\n"
                           "Done\r\n   \r\n"
                           "&File\r\n&Datei\r\n"
                           "Queued";

TEST_F(TranslatorTest, TranslatesWholeLinesWithoutCaseAndFallsBackToEnglish) {
    Write("de.zvt", kGerman);
    TTranslator translator(Folder());
    EXPECT_EQ(translator.Translate("Paused"), "Paused"); // nothing loaded yet
    ASSERT_TRUE(translator.SetLanguage("de.zvt"));
    // Header names are matched without regard to case: the file has both "language" and "Author".
    const TTranslation* t = translator.Translation();
    EXPECT_EQ(t->Language, "Deutsch");
    EXPECT_EQ(t->Author, "Jane");
    EXPECT_EQ(t->Email, "jane@example.com");
    EXPECT_EQ(t->Date, "2026-12-16");
    EXPECT_EQ(t->Comment, "Test file");

    // Spaces are trimmed from the translation in the file, not from the text asked for: "Paused "
    // finds nothing and comes back unchanged.
    const struct {
        const char* english;
        const char* expected;
    } cases[] = {
        {"PAUSED", "Angehalten"}, // case-insensitive, spaces trimmed
        {"Done", "Done"},         // blank translation
        {"&File", "&Datei"},      // accelerator marks are part of the text
        {"Queued", "Queued"},     // last line of the file has no translation
        {"Pause", "Pause"},       // whole lines only
        {"Paused ", "Paused "},
    };
    for (const auto& c : cases) EXPECT_EQ(translator.Translate(c.english), c.expected) << c.english;

    // Drops the loaded file, so lookups give the English text again.
    translator.SetDefaultLanguage();
    EXPECT_EQ(translator.Translate("Paused"), "Paused");
}

// A position found in the lower-cased line is not valid in the original. The two dotted letters
// before "Language=" become four characters, so the value would start two characters late and read
// "rkçe" instead of "Türkçe".
TEST_F(TranslatorTest, HeaderValuesAfterLettersThatLowerToTwo) {
    // "\u0130" (capital I with dot) lowers to two characters
    Write("tr.zvt", "\xC4\xB0\xC4\xB0 Language=T\xC3\xBCrk\xC3\xA7" "e\n"
                    "Author=\xC4\xB0smail \xC4\xB0nce\nDATE=\xC4\xB0 2026\n# FILE INFO END\n");
    TTranslator translator(Folder());
    ASSERT_TRUE(translator.SetLanguage("tr.zvt"));
    // The literal is split before "e" because a hex escape takes in every hex digit that follows,
    // and "e" is one.
    EXPECT_EQ(translator.Translation()->Language, QString::fromUtf8("T\xC3\xBCrk\xC3\xA7" "e"));
    EXPECT_EQ(translator.Translation()->Author, QString::fromUtf8("\xC4\xB0smail \xC4\xB0nce"));
    EXPECT_EQ(translator.Translation()->Date, QString::fromUtf8("\xC4\xB0 2026"));
}

TEST_F(TranslatorTest, FileWithoutHeaderEndIsAllEntries) {
    Write("plain.zvt", "language=Nope\nPaused\nPausiert\n");
    Write("de.zvt", kGerman);
    Write("ignored.txt", "language=X\n# FILE INFO END\n");
    TTranslator translator(Folder());
    QStringList list = translator.GetTranslations();
    // The order of the files in the folder is not part of the contract.
    list.sort();
    // Each entry is language, tab and file name. Without a header end there is no language, so the
    // first entry begins with the tab. The .txt file is left out although its header is complete.
    EXPECT_EQ(list, (QStringList{"\tplain.zvt", "Deutsch\tde.zvt"}));
    ASSERT_TRUE(translator.SetLanguage("plain.zvt"));
    // Lines are not split into fixed pairs. "Paused" is the translation of the line before it and
    // also an English line of its own, translated by the line after it.
    EXPECT_EQ(translator.Translate("language=Nope"), "Paused");
    EXPECT_EQ(translator.Translate("Paused"), "Pausiert");
}

TEST_F(TranslatorTest, MissingFileKeepsTheCurrentTranslation) {
    Write("de.zvt", kGerman);
    TTranslator translator(Folder());
    ASSERT_TRUE(translator.SetLanguage("de.zvt"));
    // A failed load returns false before it can disturb the loaded language, so a bad choice
    // leaves the program's texts as they were.
    EXPECT_FALSE(translator.SetLanguage("missing.zvt"));
    EXPECT_FALSE(translator.SetLanguage(""));
    EXPECT_EQ(translator.Translate("Paused"), "Angehalten");
}

TEST_F(TranslatorTest, CreatesItsFolderAndListsNothingWhenEmpty) {
    TTranslator translator(Folder() + "/sub");
    // No file was written first, so it is the constructor that makes the folder.
    EXPECT_TRUE(QDir(Folder() + "/sub").exists());
    EXPECT_TRUE(translator.GetTranslations().isEmpty());
}

TEST_F(TranslatorTest, StartUpLoadsTheChosenLanguageOnlyWhenNotEnglish) {
    WriteTestFile(TranslationsFolder() + "/de.zvt", kGerman);
    WriteString("Options", "TranslationFile", "de.zvt");
    SetUpTranslator();
    EXPECT_EQ(Translate("Paused"), "Paused"); // CurrentLanguage absent: English

    WriteString("Options", "CurrentLanguage", "Deutsch");
    // The options are read when the translator is set up, so a changed language takes effect only
    // with another call.
    SetUpTranslator();
    EXPECT_EQ(Translate("Paused"), "Angehalten");
    // The vocabulary holds its own texts, which have to be filled again after the translator
    // changes.
    TranslateVocabulary();
    EXPECT_EQ(Vocabulary().Paused, "Angehalten");
    // The way back from a shown status to its English name follows the loaded language too.
    EXPECT_EQ(StatusToEnglish("Angehalten"), "Paused");

    // Without a translator the vocabulary returns to English. This also clears the shared state
    // for the tests that run later in this process.
    SetTranslator(nullptr);
    TranslateVocabulary();
    EXPECT_EQ(Vocabulary().Paused, "Paused");
}

// The shipped German file must translate the whole status vocabulary.
TEST(ShippedTranslationTest, GermanCoversTheVocabulary) {
    TempHome home;
    SetUpTranslator(); // copies the shipped files into the program folder
    ASSERT_TRUE(Translator()->SetLanguage("German.zvt"));
    EXPECT_EQ(Translator()->Translation()->Language, "Deutsch");
    // The shared translator is no longer needed once the files are in place; the check below uses
    // its own object on the same folder.
    SetTranslator(nullptr);
    TTranslator german(TranslationsFolder());
    ASSERT_TRUE(german.SetLanguage("German.zvt"));
    for (const QString& english :
         {Status::Idle, Status::Downloading, Status::Done, Status::CombiningFiles, Status::Paused,
          Status::Scheduled, Status::Queued, Status::ContactingHost, Status::GettingFileInfo,
          Status::Timeout, Status::FileNotFound, Status::ResumeNotSupported,
          Status::FilesizeMismatch, Status::CouldntConnect, Status::LostConnection,
          Status::CouldntLogin, QString("Yes"), QString("No"), QString("Unknown"), QString("All"),
          QString("Categories"), QString("Status"), QString("History"), QString("Today"),
          QString("24 Hours"), QString("7 Days"), QString("30 Days"),
          QString("Thank you for using"),
          QString("a free download manager that's really good! You can find it at:"),
          QString("Download with Zarvo")}) {
        // A text with no translation comes back in English, so equality with the English text
        // reveals a gap in the file.
        const QString translated = german.Translate(english);
        EXPECT_FALSE(translated.isEmpty()) << english.toStdString();
        // "Status" is the same word in German; everything else must change
        if (english != "Status") {
            EXPECT_NE(translated, english) << english.toStdString();
        }
    }
}

} // namespace

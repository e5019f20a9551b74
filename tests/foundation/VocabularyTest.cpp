#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "support/TempHome.h"

#include <iterator>
#include <vector>

namespace {

const QString kStatuses[] = {
    Status::Idle,           Status::Downloading,      Status::Done,
    Status::CombiningFiles, Status::Paused,           Status::Scheduled,
    Status::Queued,         Status::ContactingHost,   Status::GettingFileInfo,
    Status::Timeout,        Status::FileNotFound,     Status::ResumeNotSupported,
    Status::FilesizeMismatch, Status::CouldntConnect, Status::LostConnection,
    Status::CouldntLogin};
const int kImageIndexes[] = {10, 6, 8, 8, 12, 12, 12, 6, 6, 10, 10, 10, 10, 10, 10, 10};

TEST(VocabularyTest, EnglishStatusesMapToThemselvesAndTheirIcons) {
    for (size_t i = 0; i < std::size(kStatuses); ++i) {
        SCOPED_TRACE(kStatuses[i]);
        EXPECT_EQ(StatusToEnglish(kStatuses[i]), kStatuses[i]);
        EXPECT_EQ(StatusImageIndex(kStatuses[i]), kImageIndexes[i]);
    }
    // exact comparison: anything else is no status
    for (const char* text : {"paused", "Paused ", "", "Stopped"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StatusToEnglish(text), "");
        EXPECT_EQ(StatusImageIndex(text), 10);
    }
}

// Loads a translation as the start-up does and puts everything back to English afterwards.
class TranslatedVocabularyTest : public TempHomeTest {
protected:
    void SetUp() override {
        const QString folder = home.Path() + "/Translations/";
        WriteTestFile(folder + "de.zvt", "language=Deutsch\r\n"
                                         "# FILE INFO END\r\n"
                                         "Paused\r\nAngehalten\r\n"
                                         "Queued\r\nWartend  \r\n"
                                         "Done\r\nFertig\r\n"
                                         "Unknown\r\nUnbekannt\r\n"
                                         "Thank you for using\r\nDanke f\xc3\xbcr\r\n");
        auto translator = std::make_unique<TTranslator>(folder);
        ASSERT_TRUE(translator->SetLanguage("de.zvt"));
        SetTranslator(std::move(translator));
        TranslateVocabulary();
    }
    void TearDown() override {
        SetTranslator(nullptr);
        TranslateVocabulary();
    }
};

TEST_F(TranslatedVocabularyTest, StatusesAreHeldAndComparedInTranslatedForm) {
    EXPECT_EQ(Vocabulary().Paused, "Angehalten");
    EXPECT_EQ(Vocabulary().Queued, "Wartend");
    EXPECT_EQ(Vocabulary().Downloading, "Downloading"); // no entry: stays English

    const struct {
        const char* status;
        const char* english;
        int imageIndex;
    } cases[] = {
        {"Angehalten", "Paused", 12},
        {"Wartend", "Queued", 12},
        {"Fertig", "Done", 8},
        {"Downloading", "Downloading", 6},
        {"Paused", "", 10}, // the English text of a translated status is no status any more
        {"angehalten", "", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(StatusToEnglish(c.status), QString(c.english));
        EXPECT_EQ(StatusImageIndex(c.status), c.imageIndex);
    }
}

TEST_F(TranslatedVocabularyTest, OtherWordsAndTheUnknownSizeAreTranslated) {
    EXPECT_EQ(Vocabulary().Greeting, QString::fromUtf8("Danke f\xc3\xbcr Zarvo Free!"));
    EXPECT_EQ(BytesToPresentableString(-1), "Unbekannt");
    EXPECT_EQ(Vocabulary().Yes, "Yes");
}

class StatusColorTest : public TempHomeTest {
protected:
    void TearDown() override { SetActiveColorTheme(DefaultColorTheme(0)); }

    // Colours of the image indexes 0, 6, 8, 10, 12, 13, 14 and of three others.
    static std::vector<TColor> ColorsByIndex() {
        std::vector<TColor> colors;
        for (int index : {0, 6, 8, 10, 12, 13, 14, 7, -1, 99}) colors.push_back(StatusColor(index));
        return colors;
    }
};

TEST_F(StatusColorTest, IndexesPickTheSlotsOfTheThemeChosenInTheOptions) {
    const struct {
        int theme;
        std::vector<TColor> colors;
    } cases[] = {
        {0, {0xFF0000, 0xFF0000, 0x8000, 0xFF, 0x8080, 0x8080, 0x8080, 0, 0, 0}},
        {1, {0x800000, 0x800000, 0x8000, 0x80, 0xFF000011, 0xFF000011, 0xFF000011, 0, 0, 0}},
        {2, {0xFF0000, 0xFF0000, 0x8000, 0xFF, 0x8080, 0x8080, 0x8080, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        WriteInteger("Options", "ColorTheme", c.theme);
        LoadColorTheme();
        EXPECT_EQ(ColorsByIndex(), c.colors);
    }
    EXPECT_EQ(ActiveColorTheme().Background, 0xFF000005u);
}

TEST_F(StatusColorTest, StoredColoursOfTheChosenThemeWin) {
    WriteInteger("Options", "ColorTheme", 2);
    WriteInteger("Options", "Custom_Color_Paused", 0x123456);
    WriteInteger("Options", "Custom_Color_Background", int(0xFF00000F)); // a system colour
    WriteInteger("Options", "Custom_Color_Other", 0x00FFFFFF);
    WriteInteger("Options", "Standard_Color_Done", 0x111111); // another theme's: not used
    LoadColorTheme();
    EXPECT_EQ(ColorsByIndex(), (std::vector<TColor>{0xFF0000, 0xFF0000, 0x8000, 0xFF, 0x123456,
                                                     0x123456, 0x123456, 0xFFFFFF, 0xFFFFFF,
                                                     0xFFFFFF}));
    EXPECT_EQ(ActiveColorTheme().Background, 0xFF00000Fu);
}

} // namespace

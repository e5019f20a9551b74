/*
 * Checks how a window's geometry and state are saved to the settings, loaded back and corrected
 * when they lie off the screen. A form's name without its numbered suffix names the settings
 * section, so SavePosition and LoadPosition meet there even when called for different copies of a
 * window. The tests read the stored values directly as well as through LoadPosition, because what
 * is stored and what is returned differ on purpose for maximised and minimised windows. The screen
 * check works on plain numbers and needs no settings.
 */
#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_Registry.h"
#include "support/TempHome.h"

#include <limits>

namespace {

constexpr int kAbsent = -12345; // a default no saved value has

// The cut is made at an underscore within the last four characters, whatever follows it: "_123"
// just fits, "_1234" does not, and "A_B" loses its letter too.
TEST(TrimFormNameTest, DropsANumberedSuffix) {
    const struct {
        const char* name;
        const char* trimmed;
    } cases[] = {
        {"Form_Download_2", "Form_Download"},
        {"Form_Download_12", "Form_Download"},
        {"Form_Download_123", "Form_Download"},
        {"Form_Download_1234", "Form_Download_1234"}, // the "_" is no longer in the last four
        {"Form_Main", "Form_Main"},
        {"Form_AddURL", "Form_AddURL"},
        {"Form_DragAndDropBox", "Form_DragAndDropBox"},
        {"A_B", "A"},
        {"_", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrimFormName(c.name), QString(c.trimmed));
    }
}

class FormPositionTest : public TempHomeTest {
protected:
    static int Saved(const char* key) {
        return ReadInteger("Form_Download Position", key, kAbsent);
    }
    static bool Flag(const char* key) {
        // both defaults: a flag that was not written shows as neither
        return ReadBool("Form_Download Position", key, false) &&
               ReadBool("Form_Download Position", key, true);
    }
    // A missing flag returns whichever default it is given, so the two reads disagree; a stored
    // one answers the same twice. Pair this with !Flag(), which alone cannot tell a stored false
    // from a missing value.
    static bool FlagWritten(const char* key) {
        return ReadBool("Form_Download Position", key, false) ==
               ReadBool("Form_Download Position", key, true);
    }

    // Differs from the saved geometry in every number, so a load that wrongly fell back to it
    // shows up.
    const TFormPosition design{100, 100, 400, 250, false, false};
};

TEST_F(FormPositionTest, NormalWindowRoundTripsThroughTheSettings) {
    EXPECT_FALSE(HasSavedPosition("Form_Download"));
    SavePosition("Form_Download_3", {10, 20, 300, 200, false, false});

    EXPECT_EQ(Saved("Left"), 10);
    EXPECT_EQ(Saved("Top"), 20);
    EXPECT_EQ(Saved("Width"), 300);
    EXPECT_EQ(Saved("Height"), 200);
    EXPECT_TRUE(FlagWritten("Maximized") && !Flag("Maximized"));
    EXPECT_TRUE(FlagWritten("Minimized") && !Flag("Minimized"));

    // every numbered copy of the window shares the one section
    EXPECT_TRUE(HasSavedPosition("Form_Download_7"));
    EXPECT_EQ(LoadPosition("Form_Download_7", design),
              (TFormPosition{10, 20, 300, 200, false, false}));
    EXPECT_FALSE(HasSavedPosition("Form_Main"));
}

TEST_F(FormPositionTest, MaximisedAndMinimisedWindowsKeepTheEarlierGeometry) {
    SavePosition("Form_Download", {10, 20, 300, 200, false, false});

    // Only the flags may change here. Storing 1920 by 1080 would lose the size the window returns
    // to when it is restored.
    SavePosition("Form_Download", {0, 0, 1920, 1080, true, false});
    EXPECT_EQ(Saved("Width"), 300);
    EXPECT_TRUE(Flag("Maximized"));
    EXPECT_TRUE(FlagWritten("Minimized") && !Flag("Minimized"));
    EXPECT_EQ(LoadPosition("Form_Download", design),
              (TFormPosition{10, 20, 300, 200, true, false}));

    // minimised from the maximised state: it comes back maximised
    SavePosition("Form_Download", {0, 0, 160, 28, true, true});
    EXPECT_TRUE(Flag("Maximized"));
    EXPECT_FALSE(Flag("Minimized"));

    // Were these coordinates stored, the window would next open out of sight.
    SavePosition("Form_Download", {-32000, -32000, 160, 28, false, true});
    EXPECT_EQ(Saved("Left"), 10);
    EXPECT_TRUE(Flag("Minimized"));
    EXPECT_TRUE(FlagWritten("Maximized") && !Flag("Maximized"));
    // a window never opens minimised
    EXPECT_EQ(LoadPosition("Form_Download", design),
              (TFormPosition{10, 20, 300, 200, false, false}));
}

TEST_F(FormPositionTest, OnlyEverSavedMaximisedMeansNoSavedPosition) {
    // The flags are written but no geometry is, and HasSavedPosition goes by the geometry.
    SavePosition("Form_Download", {0, 0, 1920, 1080, true, false});
    EXPECT_EQ(Saved("Height"), kAbsent);
    EXPECT_FALSE(HasSavedPosition("Form_Download"));
    // loaded anyway (as the main window does), it opens maximised at its design geometry
    EXPECT_EQ(LoadPosition("Form_Download", design),
              (TFormPosition{100, 100, 400, 250, true, false}));
}

TEST_F(FormPositionTest, MissingValuesFallBackToTheCurrentOnes) {
    WriteInteger("Form_Download Position", "Left", 33);
    WriteString("Form_Download Position", "Width", "wide"); // wrong type: as if missing
    // Top, Width and Height come from here, but the two true flags do not: a missing flag loads as
    // false.
    const TFormPosition current{5, 6, 7, 8, true, true};
    EXPECT_EQ(LoadPosition("Form_Download", current), (TFormPosition{33, 6, 7, 8, false, false}));
}

// A window stays if at least one pixel column and row are visible. At Left -399 a width of 400
// puts the right edge at 1, so it stays; at -400 the edge is 0 and it moves. An empty window at
// the origin has its edge at 0 as well, so it moves too.
TEST(MakeSureFormIsOnScreenTest, MovesOnlyWindowsEntirelyOffTheScreen) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const QSize screen(1920, 1080);
    const struct {
        TFormPosition window;
        bool stays;
    } cases[] = {
        {{100, 100, 400, 250}, true},
        {{1919, 1079, 400, 250}, true},
        {{1920, 100, 400, 250}, false},
        {{100, 1080, 400, 250}, false},
        {{-399, 100, 400, 250}, true},
        {{-400, 100, 400, 250}, false}, // right edge at 0
        {{100, -249, 400, 250}, true},
        {{100, -250, 400, 250}, false},
        {{-32000, -32000, 160, 28}, false},
        {{kMax - 10, 100, 400, 250}, false}, // its right edge must not wrap around
        {{kMin, kMin, kMax, kMax}, false},
        {{0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.Left << "," << c.window.Top);
        TFormPosition expected = c.window;
        // Only the corner moves, to 1,1. The whole struct is compared, so size and flags must come
        // back unchanged.
        if (!c.stays) expected.Left = expected.Top = 1;
        EXPECT_EQ(MakeSureFormIsOnScreen(c.window, screen), expected);
    }
}

} // namespace

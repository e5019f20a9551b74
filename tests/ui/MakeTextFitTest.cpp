// Captions shortened with "..." to a width, by the rule of the windows with fixed buttons.
#include "ui/WindowPosition.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

// The text stays whole only when it and the dots together are narrower than the width, so a
// caption that would fit by itself is still cut. With a text of 70 pixels and dots of 12, a width
// of 83 leaves it alone, while 82 and 70 both shorten it.
TEST(MakeTextFitTest, ShortensUntilTheTextAndTheDotsAreNarrowerThanTheWidth) {
    const QFontMetrics metrics(QFont("DejaVu Sans", 10));
    const QString caption = "Properties";
    const int whole = metrics.horizontalAdvance(caption);
    const int dots = metrics.horizontalAdvance("...");
    const struct {
        const char* name;
        QString text;
        int width;
        bool unchanged;
    } cases[] = {
        {"room for the text and the dots", caption, whole + dots + 1, true},
        {"room for exactly the text and the dots", caption, whole + dots, false},
        {"room for the text alone", caption, whole, false},
        {"room for nothing", caption, 0, false},
        {"no text", QString(), 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = MakeTextFit(c.text, c.width, metrics);
        if (c.unchanged) {
            EXPECT_EQ(fitted, c.text);
            continue;
        }
        // The assertion ends the test here because chopped(3) below gives the kept start only if
        // the last three characters are the dots.
        ASSERT_TRUE(fitted.endsWith("...")) << fitted.toStdString();
        const QString kept = fitted.chopped(3);
        EXPECT_TRUE(c.text.startsWith(kept));
        // At least one character must be gone, so left(kept.size() + 1) below is really a longer
        // start and not the same text again.
        EXPECT_LT(kept.size(), c.text.size());
        // At width 0 even the dots are too wide; then the dots alone are accepted, and the width
        // rule counts only when something was kept.
        EXPECT_TRUE(kept.isEmpty() || metrics.horizontalAdvance(kept) + dots < c.width);
        // the longest such start: one character more would not fit
        EXPECT_GE(metrics.horizontalAdvance(c.text.left(kept.size() + 1)) + dots, c.width);
    }
}

} // namespace

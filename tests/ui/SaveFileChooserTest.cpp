#include "foundation/Unit_Registry.h"
#include "support/TempHome.h"
#include "ui/SaveFileChooser.h"

#include <gtest/gtest.h>

namespace {

// Where the chooser starts, what it filters on and which suffix it adds, for a typed path
// and the address's file name; the chooser itself is stood in for.
TEST(SaveFileChooserTest, StartsAtTheTypedPathOrTheDefaultFolderAndFiltersOnTheExtension) {
    TempHome home;
    WriteString("Options", "DefaultDownloadDirectory", "/srv/downloads");
    struct Case {
        QString path, addressName, start, filter, suffix;
    };
    const Case cases[] = {
        {"/home/me/setup.exe", "other.zip", "/home/me/setup.exe",
         "(*.exe) (*.exe);;All files (*)", "exe"},
        {"/home/me/", "disk.iso", "/home/me/disk.iso", "(*.iso) (*.iso);;All files (*)", "iso"},
        {"notes", "", "/srv/downloads/notes", "", ""},
        {"", "archive.tar.gz", "/srv/downloads/archive.tar.gz", "(*.gz) (*.gz);;All files (*)",
         "gz"},
        {"/setup.exe", "", "/setup.exe", "(*.exe) (*.exe);;All files (*)", "exe"},
    };
    for (const Case& c : cases) {
        QString start, filter, suffix;
        const QString chosen = ChooseSaveFile(
            nullptr, c.path, c.addressName,
            [&](const QString& s, const QString& f, const QString& x) {
                start = s;
                filter = f;
                suffix = x;
                return QString("/picked/file");
            });
        EXPECT_EQ(chosen, "/picked/file");
        EXPECT_EQ(start, c.start) << c.path.toStdString();
        EXPECT_EQ(filter, c.filter) << c.path.toStdString();
        EXPECT_EQ(suffix, c.suffix) << c.path.toStdString();
    }
    // cancelled: nothing chosen
    EXPECT_EQ(ChooseSaveFile(nullptr, "/a/b.bin", "", [](auto&&...) { return QString(); }), "");
}

} // namespace

// The name a browser suggests for a download is outside input: only a plain name in the
// download folder may come of it, or nothing (then the address names the file).
#include "downloads/BrowserFileName.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(BrowserFileNameTest, OnlyAPlainUsableNameIsLeft) {
    const QString e = QString::fromUtf8("\xC3\xA9"); // é: two bytes of UTF-8
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xA6"); // four bytes, a surrogate pair
    struct Case {
        const char* name;
        QString suggested, usable;
    } cases[] = {
        {"a plain name", "report.pdf", "report.pdf"},
        {"spaces and other scripts", "Jahresbericht " + e + "t" + e + ".tar.gz",
         "Jahresbericht " + e + "t" + e + ".tar.gz"},
        {"Firefox's full path", "/home/u/Downloads/moved.zip", "moved.zip"},
        {"a Windows path", "C:\\Users\\u\\Downloads\\setup.exe", "setup.exe"},
        {"folders climbed in the name", "../../.bashrc", ".bashrc"},
        {"both slashes", "a/b\\..\\c.zip", "c.zip"},
        {"a hidden file stays one", ".config", ".config"},
        {"control characters dropped", QString("re\nport\r\t\x01.zip") + QChar(0) + QChar(0x7f) + QChar(0x9b),
         "report.zip"},
        {"control characters hiding a climb", QString(".\x01.") , ""},
        {"a name ending in a slash", "files/", ""},
        {"empty", "", ""},
        {"dot", ".", ""},
        {"dot dot", "..", ""},
        {"dot dot after a folder", "/tmp/..", ""},
        {"only dots and spaces", " . .. ", ""},
        {"only control characters", "\x01\x02", ""},
        {"255 bytes: kept", QString(251, 'a') + ".zip", QString(251, 'a') + ".zip"},
        {"too long: cut before the extension", QString(300, 'a') + ".zip", QString(251, 'a') + ".zip"},
        {"too long in two-byte characters: no character split",
         QString(200, e[0]) + ".zip", QString(125, e[0]) + ".zip"},
        {"too long in surrogate pairs: no pair split", emoji.repeated(100) + ".zip",
         emoji.repeated(62) + ".zip"},
        {"too long without an extension", QString(300, 'b'), QString(255, 'b')},
        {"an extension too long to keep", "a." + QString(300, 'x'), "a." + QString(253, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString usable = UsableBrowserFileName(c.suggested);
        EXPECT_EQ(usable, c.usable);
        EXPECT_LE(usable.toUtf8().size(), MaxFileNameBytes);
        EXPECT_FALSE(usable.contains('/') || usable.contains('\\'));
    }
}

} // namespace

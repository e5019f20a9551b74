// Which entry names may be written below the target folder, and where.
#include "archive/EntryPath.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The parts are the path below the target, one folder or file name each.
struct TPathCase {
    QString name;
    QStringList parts; // empty: refused
};

// Both slashes separate; empty and "." parts vanish. ".." takes back one part and is refused when
// none is left: a/../../x drops a, then has nothing to drop. A name left with no parts, such as
// a/.., is refused too. 1:/x passes because only a letter makes a drive.
TEST(SafeEntryPath, KeepsNamesInsideTheTarget) {
    const QList<TPathCase> cases = {
        {"readme.txt", {"readme.txt"}},
        {"docs/guide.txt", {"docs", "guide.txt"}},
        {"docs\\guide.txt", {"docs", "guide.txt"}},
        {"./a//b/./c", {"a", "b", "c"}},
        {"docs/", {"docs"}},
        {"a/b/../c", {"a", "c"}},
        {"..hidden/x..", {"..hidden", "x.."}},
        {"1:/x", {"1:", "x"}},
        {"../x", {}},
        {"a/../../x", {}},
        {"..\\x", {}},
        {"a\\..\\..\\x", {}},
        {"/etc/passwd", {}},
        {"\\\\server\\share\\x", {}},
        {"C:\\x", {}},
        {"c:x", {}},
        {"a/..", {}},
        {".", {}},
        {"", {}},
        {QString("a") + QChar(0) + "b", {}},
    };
    for (const TPathCase& c : cases)
        EXPECT_EQ(SafeEntryPath(c.name), c.parts) << c.name;
}

} // namespace

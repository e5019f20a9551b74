#include "mirrors/Unit_GetMirrorList.h"
#include "platform/Paths.h"
#include "support/TempHome.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

QStringList Addresses(const TMirrorList& list) {
    QStringList out;
    for (const auto& m : list)
        out.append(m->Url.Url + " " + m->Info1 + "/" + m->Info2);
    return out;
}

const QByteArray kList = "// servers that mirror each other\r\n"
                         "\r\n"
                         "a,b,7,http://one/pub/\r\n"
                         "c,d,7,ftp://two/mirror/pub/\r\n"
                         "e,f,9,http://three/\r\n"
                         "g, h, 7, http://five/\r\n"
                         "i,j,12,http://six/a,b/\r\n"
                         "http://seven/\r\n";

TEST(MirrorListTest, MatchingAddressGivesEveryServerOfItsGroup) {
    const struct {
        const char* url;
        QStringList expected;
    } cases[] = {
        {"http://one/pub/app/setup.exe",
         {"http://one/pub/app/setup.exe a/b", "ftp://two/mirror/pub/app/setup.exe c/d"}},
        {"http://four/x.zip", {}},
        {"http://five/x.zip", {}}, // its base address starts with a blank, its group is " 7"
        {"http://six/a,b/x.zip", {"http://six/a,b/x.zip i/j"}},
        {"http://seven/x.zip", {"http://seven/x.zip /"}},
        {"HTTP://ONE/pub/x.zip", {}}, // case-sensitive
    };
    for (const auto& c : cases) {
        QByteArray data = kList;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(Addresses(*GetMirrorsFrom(c.url, buffer)), c.expected) << c.url;
    }
}

TEST(MirrorListTest, BadLinesAreSkippedAndTheRestStillCounts) {
    // every file names the address looked up, so a parser that skipped too little or too
    // much would show it (the lists are only read: no address is contacted)
    const QByteArray huge(300 * 1024, 'x');
    const struct {
        const char* name;
        QByteArray data;
        QStringList expected;
    } cases[] = {
        // texts are taken as written, whatever their bytes
        {"binary texts", QByteArray("\x00\x01\x02,\xff\xfe,7,http://one/\n", 21), {"http://one/x"}},
        {"a line too long to be an entry", huge + "\na,b,7,http://one/\n", {"http://one/x"}},
        {"a long line that ends in an entry", huge + ",b,7,http://one/\n", {}},
        // an empty base address would be part of every address
        {"no base address", "a,b,7,\n", {}},
        {"only commas", ",,,\n", {}},
        {"no line end", "a,b,7,http://one/", {"http://one/x"}},
    };
    for (const auto& c : cases) {
        QByteArray data = c.data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QStringList got;
        const auto list = GetMirrorsFrom("http://one/x", buffer);
        for (const auto& m : *list)
            got.append(m->Url.Url);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(MirrorListTest, ReadsTheProgramFoldersFileAndToleratesItsAbsence) {
    TempHome home;
    EXPECT_EQ(GetMirrors("http://one/pub/x")->Count(), 0);
    WriteTestFile(ProgramFolder() + "mirrors.lst", kList);
    EXPECT_EQ(GetMirrors("http://one/pub/x")->Count(), 2);
}

TEST(MirrorListTest, AChangedFileIsReadAgain) {
    TempHome home;
    const QString path = ProgramFolder() + "mirrors.lst";
    const auto count = [] { return GetMirrors("http://one/pub/x")->Count(); };
    WriteTestFile(path, kList);
    ASSERT_EQ(count(), 2);
    ASSERT_EQ(count(), 2);
    // Each change the way a person or a program makes it; every file keeps its old
    // modification time, so that only what the change itself does tells it apart.
    const QDateTime stamp = QFileInfo(path).lastModified();
    struct Case {
        const char* name;
        QByteArray content;
        bool sameTime; // the modification time set back to the old one
        int expected;
    };
    const QByteArray longer = kList + "k,l,7,http://eight/\r\n";
    QByteArray sameSize = kList;
    sameSize.replace("c,d,7,ftp://two/", "c,d,9,ftp://two/"); // the second server leaves
    const Case cases[] = {
        {"a server added", longer, false, 3},
        {"same size, new time", sameSize, false, 1},
        {"the first list again, its old time put back", kList, true, 2},
        {"emptied", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTestFile(path, c.content);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QDateTime when = c.sameTime ? stamp : stamp.addSecs(60 + 60 * int(&c - cases));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        file.close();
        EXPECT_EQ(count(), c.expected);
    }
    // a list replaced by another file (a new copy put in place)
    const QString copy = path + ".new";
    WriteTestFile(copy, kList);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(copy, path));
    EXPECT_EQ(count(), 2);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(count(), 0);
}

TEST(MirrorListTest, InsertSortedAndLookups) {
    TMirrorList list;
    for (int ping : {40, 120, 9999}) {
        auto m = std::make_unique<TFileMirror>("http://host/" + QString::number(ping));
        m->PingTime = ping;
        list.Add(std::move(m));
    }
    auto m = std::make_unique<TFileMirror>("http://host/new");
    m->PingTime = 120;
    list.InsertSorted(std::move(m));
    EXPECT_EQ(list.Get(1)->Url.Url, "http://host/new");
    auto last = std::make_unique<TFileMirror>("http://host/last");
    last->PingTime = 10000;
    list.InsertSorted(std::move(last));
    EXPECT_EQ(list.Get(4)->Url.Url, "http://host/last");
    EXPECT_EQ(list.Get(5), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.GetMirror("http://HOST/new"), nullptr);
    EXPECT_EQ(list.GetMirror("http://host/new"), list.Get(1));
}

} // namespace

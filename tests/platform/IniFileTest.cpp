/*
 * Exercises TIniFile against one file in a temporary home folder. Values are written through one
 * object, pushed to disk with UpdateFile and read back through a second object, so the answers
 * come from the file and not from memory. Other tests plant raw bytes first, to see what the
 * parser accepts, or check one object without saving. Each read passes a default, which is the
 * result when the stored text does not convert to the asked type.
 */
#include "platform/IniFile.h"
#include "support/TempHome.h"

#include <QDir>

namespace {

class IniFileTest : public TempHomeTest {
protected:
    QString Path() const { return home.Path() + "/record.dat"; }
};

TEST_F(IniFileTest, ValuesRoundTripAndMatchWithoutCase) {
    {
        TIniFile ini(Path());
        ini.WriteString("Options", "URL", "http://host/a b.zip");
        ini.WriteInt64("Options", "FileSize", 5368709120LL);
        ini.WriteBool("Options", "Flag", true);
        // Ends in .5, which a double holds exactly, so the comparison after the round trip can
        // demand equality.
        ini.WriteFloat("Options", "Added", 46370.5);
        ini.WriteString("Options", "Multi", "one\r\ntwo");
        ASSERT_TRUE(ini.UpdateFile());
    }
    // Opened after the writer has gone out of scope, so nothing but the saved file links the two
    // objects.
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("OPTIONS", "url", ""), "http://host/a b.zip");
    EXPECT_EQ(ini.ReadInt64("options", "FILESIZE", 0), 5368709120LL);
    EXPECT_EQ(ini.ReadInteger("Options", "FileSize", -7), -7); // does not fit an int
    EXPECT_TRUE(ini.ReadBool("Options", "Flag", false));
    EXPECT_EQ(ini.ReadFloat("Options", "Added", 0), 46370.5);
    // Carriage return and line feed each become one space, hence two spaces here. A raw line break
    // would split the value over two lines of the file.
    EXPECT_EQ(ini.ReadString("Options", "Multi", ""), "one  two");
    EXPECT_EQ(ini.Keys("Options").first(), "URL");
    EXPECT_TRUE(ReadTestFile(Path()).startsWith("[Options]\r\nURL=http://host/a b.zip\r\n"));
}

TEST_F(IniFileTest, ValueWithNulKeepsTheFileReadable) {
    {
        TIniFile ini(Path());
        ini.WriteString("Options", "URL", "http://host/a.zip");
        ini.WriteString("Options", "Description", QString("a") + QChar(0) + "b");
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile ini(Path());
    EXPECT_FALSE(ini.WasUnreadable());
    EXPECT_EQ(ini.ReadString("Options", "URL", ""), "http://host/a.zip");
    EXPECT_EQ(ini.ReadString("Options", "Description", ""), "a b");
}

TEST_F(IniFileTest, ToleratesHandEditedAndForeignFiles) {
    WriteTestFile(Path(), "\xEF\xBB\xBF; comment\nstray line\nkey=before any section\n"
                          "[Options]\r\n  Size = 12 \r\nnot a pair\r\nSize=13\r\n"
                          "Float=1,5\r\nBad=12abc\r\n[options]\nExtra=x");
    // Size stands twice and the later 13 wins over 12. The section [options] is merged into
    // Options, so Extra is found there, while the pair before the first section belongs to no
    // section.
    TIniFile ini(Path());
    EXPECT_FALSE(ini.WasUnreadable());
    EXPECT_EQ(ini.Sections(), QStringList{"Options"});
    EXPECT_EQ(ini.ReadInteger("Options", "Size", 0), 13);
    // A decimal comma is accepted as well as a point: 1,5 reads as 1.5.
    EXPECT_EQ(ini.ReadFloat("Options", "Float", 0), 1.5);
    // Digits followed by letters are not cut down to 12; the whole value is refused and the
    // default 99 returned.
    EXPECT_EQ(ini.ReadInteger("Options", "Bad", 99), 99);
    EXPECT_EQ(ini.ReadString("Options", "Extra", ""), "x");
    EXPECT_FALSE(ini.ValueExists("Options", "key"));
}

TEST_F(IniFileTest, BinaryFileReadsEmptyAndIsSetAsideBeforeSaving) {
    // The explicit length keeps the leading NUL; without it the array would end before its first
    // byte.
    const QByteArray garbage("\x00\x01[Options]\nURL=x\xff", 17);
    WriteTestFile(Path(), garbage);
    TIniFile ini(Path());
    EXPECT_TRUE(ini.WasUnreadable());
    EXPECT_FALSE(ini.SectionExists("Options"));
    ini.WriteString("Options", "URL", "y");
    ASSERT_TRUE(ini.UpdateFile());
    const QStringList aside = QDir(home.Path()).entryList({"record.dat.bad-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadTestFile(home.Path() + "/" + aside[0]), garbage);
    EXPECT_EQ(TIniFile(Path()).ReadString("Options", "URL", ""), "y");
}

TEST_F(IniFileTest, EraseAndDelete) {
    TIniFile ini(Path());
    ini.WriteString("A", "k", "1");
    ini.WriteString("A", "j", "2");
    ini.WriteString("B", "k", "3");
    ini.DeleteKey("a", "K");
    ini.EraseSection("b");
    EXPECT_EQ(ini.Keys("A"), QStringList{"j"});
    EXPECT_FALSE(ini.SectionExists("B"));
}

} // namespace

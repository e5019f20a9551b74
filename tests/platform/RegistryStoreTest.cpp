/*
 * Checks RegistryStore, which keeps registry hives as text files in the format of regedit exports.
 * The tests write through one store and read through the same one, a second one or other
 * processes, which share nothing but the file. Further tests plant file contents by hand:
 * well-formed exports must be read, while damaged ones count as empty and are kept under another
 * name when the next write replaces them.
 */
#include "platform/RegistryStore.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kKey = "Software\\Zarvo\\Options";

class RegistryStoreTest : public TempHomeTest {
protected:
    RegistryStore store;
    // Asks the store for the path, so tests that read or plant the file use the same place as the
    // store itself.
    QString UserFile() const { return store.HiveFilePath(RegHive::CurrentUser); }
};

TEST_F(RegistryStoreTest, ValuesRoundTripThroughTheFileWithTheirTypes) {
    ASSERT_TRUE(store.WriteValue(RegHive::CurrentUser, kKey, "Count", RegValue::FromDword(7)));
    ASSERT_TRUE(store.WriteValue(RegHive::CurrentUser, kKey, "Text",
                                 RegValue::FromString("a \"quoted\" \\ päth")));
    ASSERT_TRUE(store.WriteValue(RegHive::CurrentUser, kKey, "Lines",
                                 RegValue::FromString("one\r\ntwo")));
    // The length is given because the first byte is NUL. The bytes 0xfe and 0xff are not valid
    // UTF-8, so this value can't pass as plain text.
    const QByteArray bytes("\x00\x01\xfe\xff", 4);
    ASSERT_TRUE(store.WriteValue(RegHive::CurrentUser, kKey, "Blob", RegValue::FromBinary(bytes)));

    RegistryStore other; // a second reader parses the file afresh
    EXPECT_EQ(other.ReadValue(RegHive::CurrentUser, kKey, "count")->AsDword(), 7u);
    EXPECT_EQ(other.ReadValue(RegHive::CurrentUser, kKey, "TEXT")->AsString(),
              QString("a \"quoted\" \\ päth"));
    EXPECT_EQ(other.ReadValue(RegHive::CurrentUser, kKey, "Lines")->AsString(),
              QString("one\r\ntwo"));
    EXPECT_EQ(other.ReadValue(RegHive::CurrentUser, kKey, "Blob")->data, bytes);
    // A value read as another type gives no result instead of a converted one; the same key in the
    // other hive, checked next, is not found at all.
    EXPECT_FALSE(other.ReadValue(RegHive::CurrentUser, kKey, "Text")->AsDword());
    EXPECT_FALSE(other.ReadValue(RegHive::LocalMachine, kKey, "Count"));

    const QByteArray text = ReadTestFile(UserFile());
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\r\n"));
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Zarvo\\Options]\r\n"));
    // A dword is written as eight hexadecimal digits with leading zeros, so 7 becomes 00000007.
    EXPECT_TRUE(text.contains("\"Count\"=dword:00000007\r\n"));
    EXPECT_TRUE(text.contains("\"Blob\"=hex:00,01,fe,ff\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(UserFile()).constData(), &st), 0);
    // Masking with 0777 drops the file type bits. What remains must let the owner read and write
    // and give group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    store.WriteValue(RegHive::CurrentUser, "Software\\Zarvo\\Form_Main Position", "Height",
                     RegValue::FromDword(1));
    store.WriteValue(RegHive::CurrentUser, "SOFTWARE\\ZARVO\\form_main position", "HEIGHT",
                     RegValue::FromDword(2));
    EXPECT_EQ(store.SubKeyNames(RegHive::CurrentUser, "software\\zarvo"),
              QStringList{"Form_Main Position"});
    EXPECT_EQ(store.ValueNames(RegHive::CurrentUser, "Software\\Zarvo\\Form_Main Position"),
              QStringList{"Height"});
    // Backslashes at the start and end of a path are ignored. The 2 shows that the second write
    // changed the existing value, although its key and name were spelled differently.
    EXPECT_EQ(store.ReadValue(RegHive::CurrentUser, "\\Software\\Zarvo\\Form_Main Position\\",
                              "height")->AsDword(), 2u);
}

TEST_F(RegistryStoreTest, DeletingAKeyTakesItsSubkeys) {
    store.WriteValue(RegHive::CurrentUser, "Software\\A\\B\\C", "v", RegValue::FromDword(1));
    // Software\AB begins with the same characters as Software\A but is its sibling. A delete that
    // compared prefixes without the separator would take it too.
    store.WriteValue(RegHive::CurrentUser, "Software\\AB", "v", RegValue::FromDword(1));
    EXPECT_TRUE(store.KeyExists(RegHive::CurrentUser, "Software\\A\\B"));
    EXPECT_TRUE(store.DeleteKey(RegHive::CurrentUser, "software\\a"));
    EXPECT_FALSE(store.KeyExists(RegHive::CurrentUser, "Software\\A\\B\\C"));
    EXPECT_TRUE(store.KeyExists(RegHive::CurrentUser, "Software\\AB"));
    // The key went with the first delete, and deleting a key that is not there reports false.
    EXPECT_FALSE(store.DeleteKey(RegHive::CurrentUser, "Software\\A"));
}

TEST_F(RegistryStoreTest, ChangesByAnotherWriterAreSeenAtTheNextRead) {
    store.WriteValue(RegHive::CurrentUser, kKey, "X", RegValue::FromDword(1));
    // This read gives the store a chance to hold the value in memory, so the last check fails if
    // it answers from an outdated copy.
    EXPECT_EQ(store.ReadValue(RegHive::CurrentUser, kKey, "X")->AsDword(), 1u);
    RegistryStore other;
    other.WriteValue(RegHive::CurrentUser, kKey, "X", RegValue::FromDword(2));
    EXPECT_EQ(store.ReadValue(RegHive::CurrentUser, kKey, "X")->AsDword(), 2u);
}

TEST_F(RegistryStoreTest, ConcurrentProcessesLoseNoValue) {
    // Four children with 25 writes each make 100 values. Their names, c0_0 to c3_24, are all
    // different, so a write lost between two processes shows up as a lower count.
    constexpr int kChildren = 4, kWrites = 25;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, which skips destructors and exit handlers, so it neither
        // runs the rest of the test program nor cleans up what belongs to the parent.
        if (pid == 0) {
            RegistryStore mine;
            for (int i = 0; i < kWrites; ++i)
                mine.WriteValue(RegHive::CurrentUser, kKey, QString("c%1_%2").arg(c).arg(i),
                                RegValue::FromDword(quint32(i)));
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Every child must have ended before the values are counted. The children do not report failed
    // writes, so a zero status only shows that they ran to their end.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(store.ValueNames(RegHive::CurrentUser, kKey).size(), kChildren * kWrites);
}

// Files that are not well-formed exports read as empty and are kept aside before a write.
struct BadFileCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    QByteArray content;
};

// GoogleTest finds this function by the argument's type and prints the name instead of the raw
// bytes of the content.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class RegistryBadFileTest : public RegistryStoreTest,
                            public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(RegistryBadFileTest, ReadsAsEmptyAndIsSetAsideBeforeTheNextWrite) {
    const QByteArray content = GetParam().content;
    WriteTestFile(UserFile(), content);
    EXPECT_FALSE(store.KeyExists(RegHive::CurrentUser, "Software\\Zarvo"));
    EXPECT_FALSE(store.ReadValue(RegHive::CurrentUser, kKey, "X"));

    // The first write after the bad file is found has two effects: the old bytes move to a
    // user.reg.bad- file, and a new file is started that holds only the new value.
    ASSERT_TRUE(store.WriteValue(RegHive::CurrentUser, kKey, "X", RegValue::FromDword(3)));
    EXPECT_EQ(store.ReadValue(RegHive::CurrentUser, kKey, "X")->AsDword(), 3u);
    const QStringList aside =
        QDir(QFileInfo(UserFile()).absolutePath()).entryList({"user.reg.bad-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadTestFile(QFileInfo(UserFile()).absolutePath() + "/" + aside[0]), content);
}

// Each case breaks one thing the parser insists on. BadDword, for example, has nine digits where
// 32 bits need at most eight, and HexRunsOffTheEnd closes with a backslash that promises a further
// line which never comes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryBadFileTest,
    ::testing::Values(
        BadFileCase{"NoHeader", "[HKEY_CURRENT_USER\\Software\\Zarvo]\r\n\"A\"=dword:1\r\n"},
        BadFileCase{"Truncated", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Soft"},
        BadFileCase{"OtherHive", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n"},
        BadFileCase{"ValueOutsideKey", "REGEDIT4\n\"A\"=dword:00000001\n"},
        BadFileCase{"BadDword", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"A\"=dword:123456789\n"},
        BadFileCase{"BadHex", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"A\"=hex:0g\n"},
        BadFileCase{"UnclosedString", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"A\"=\"abc\n"},
        BadFileCase{"HexRunsOffTheEnd", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"A\"=hex:01,\\"},
        BadFileCase{"Binary", QByteArray("\x00\xff\x13REGEDIT4", 11)},
        BadFileCase{"NotUtf8", "REGEDIT4\n[HKEY_CURRENT_USER\\S\xe9]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryStoreTest, ReadsRegeditExportsWithContinuationLinesAndComments) {
    WriteTestFile(UserFile(),
                  "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                  "; exported by hand\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Zarvo]\r\n"
                  "@=\"default\"\r\n"
                  "\"Bin\"=hex:01,02,\\\r\n  03,04\r\n"
                  "\"Wide\"=hex(1):41,00,42,00,00,00\r\n");
    EXPECT_EQ(store.ReadValue(RegHive::CurrentUser, "Software\\Zarvo", "")->AsString(),
              QString("default"));
    // The backslash at the end of the first line joins it to the next, whose indent is skipped,
    // giving 01 02 03 04 as one value.
    EXPECT_EQ(store.ReadValue(RegHive::CurrentUser, "Software\\Zarvo", "Bin")->data,
              QByteArray("\x01\x02\x03\x04"));
    // hex(1) marks a string stored as little-endian UTF-16 units: 41,00 is A, 42,00 is B, and the
    // closing 00,00 is the terminator, which is not part of the text.
    EXPECT_EQ(store.ReadValue(RegHive::CurrentUser, "Software\\Zarvo", "Wide")->AsString(),
              QString("AB"));
}

} // namespace

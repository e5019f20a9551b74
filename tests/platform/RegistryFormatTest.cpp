/*
 * Checks the limits of the text form in which registry data is kept. The fixture test goes through
 * RegistryStore and its file: names that would break the format must be refused before they are
 * written, and a second store then proves that the file still parses. The other test stays in
 * memory and passes a RegHiveData through Serialize and Parse.
 */
#include "platform/RegistryFormat.h"
#include "platform/RegistryStore.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kKey = "Software\\Zarvo\\Sites";

class RegistryNameTest : public TempHomeTest {
protected:
    // The base class is constructed first, so the temporary home exists before the store does.
    RegistryStore store;
};

// One such name written to the file would make the next start read every setting as empty.
TEST_F(RegistryNameTest, NamesTheFileCannotHoldAreRefusedAndTheRestStaysReadable) {
    ASSERT_TRUE(store.WriteValue(RegHive::CurrentUser, kKey, "Kept", RegValue::FromDword(1)));
    // A line feed would end the line early, and 0xD800 is half of a surrogate pair, which has no
    // UTF-8 form.
    const QString bad[] = {"line\nfeed", QString("nul") + QChar(0), QString(QChar(0xD800))};
    // Each name is tried as a value name, as a key that a write would create, and as a key created
    // directly, because all three would end up in the file.
    for (const QString& name : bad) {
        EXPECT_FALSE(store.WriteValue(RegHive::CurrentUser, kKey, name, RegValue::FromDword(2)));
        EXPECT_FALSE(store.WriteValue(RegHive::CurrentUser, kKey + "\\" + name, "V",
                                      RegValue::FromDword(2)));
        EXPECT_FALSE(store.CreateKey(RegHive::CurrentUser, kKey + "\\" + name));
    }
    // Carriage returns, quotes and brackets are fine inside a line.
    ASSERT_TRUE(store.WriteValue(RegHive::CurrentUser, kKey + "\\[x]\r", "\"q\"\r",
                                 RegValue::FromDword(3)));

    RegistryStore fresh;
    EXPECT_EQ(fresh.ReadValue(RegHive::CurrentUser, kKey, "Kept")->AsDword(), 1u);
    EXPECT_EQ(fresh.ReadValue(RegHive::CurrentUser, kKey + "\\[x]\r", "\"q\"\r")->AsDword(), 3u);
    // A file found unreadable is renamed with .bad- in its name, so an empty listing shows that
    // neither store met one.
    const QString folder = QFileInfo(store.HiveFilePath(RegHive::CurrentUser)).absolutePath();
    EXPECT_TRUE(QDir(folder).entryList({"*.bad-*"}).isEmpty());
}

TEST(RegistryFormat, TextWithoutAUtf8FormKeepsItsExactUnits) {
    RegHiveData hive;
    // 0xDC00 without its partner cannot be turned into UTF-8, so the text survives only if it is
    // stored as its UTF-16 units.
    const QString lone = QString("a") + QChar(0xDC00) + "b";
    ASSERT_TRUE(hive.CreateKey("K")->Set("V", RegValue::FromString(lone)));
    const auto parsed =
        RegHiveData::Parse(hive.Serialize(RegHive::CurrentUser), RegHive::CurrentUser);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->FindKey("K")->Find("V")->AsString(), lone);
}

} // namespace

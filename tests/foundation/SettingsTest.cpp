/*
 * Pins how settings are stored by type and read back with a default, how the proxy password is
 * protected in the store, and how the system proxy is taken from the environment. The tests work
 * on two levels: the Read and Write functions, and the RegistryStore beneath them, where raw
 * values are planted or inspected. A read gives the caller's default when the value is absent, has
 * another type or size, or can no longer be decrypted. ScopedEnv keeps changes to the environment
 * within one test or table row.
 */
#include "foundation/Unit_Registry.h"
#include "platform/RegistryStore.h"
#include "platform/SecretBox.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The place in the store where the section name "Options" ends up. The raw helpers bypass the Read
// and Write functions, so this path must stay the same as theirs.
const QString kOptions = "Software\\Zarvo\\Options";

class SettingsTest : public TempHomeTest {
protected:
    static RegistryStore& Store() { return RegistryStore::Default(); }
    static QString UserFile() { return Store().HiveFilePath(RegHive::CurrentUser); }
    // Plants a value of any type, even a malformed one that the Write functions would not produce.
    // A failed ASSERT leaves only this helper; the calling test goes on.
    static void WriteRawOption(const QString& key, const RegValue& value) {
        ASSERT_TRUE(Store().WriteValue(RegHive::CurrentUser, kOptions, key, value));
    }
    // Gives type and bytes as stored, without conversion or decryption, so a test can see what a
    // Write function really left behind.
    static std::optional<RegValue> RawOption(const QString& key) {
        return Store().ReadValue(RegHive::CurrentUser, kOptions, key);
    }
};

// The binary form in which a date is expected in the store. Copying the bytes keeps the sign of
// zero and the bits of a NaN.
QByteArray DoubleBytes(double value) {
    QByteArray bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8); // the build machines are little-endian
    return bytes;
}

TEST_F(SettingsTest, AFreshProfileGivesEveryDefaultAndReadingCreatesNothing) {
    EXPECT_EQ(ReadBool("Options", "AlwaysConnect", true), true);
    EXPECT_EQ(ReadBool("Options", "GridLines", false), false);
    EXPECT_EQ(ReadInteger("Options", "MaxSimultaneousDownloads", 3), 3);
    EXPECT_EQ(ReadString("Options", "DefaultDownloadDirectory", "C:\\Download"), "C:\\Download");
    EXPECT_EQ(ReadString("Options", "HTTPProxyPass", ""), "");
    EXPECT_EQ(ReadDateTime("Options", "StartTime", 46370.25), 46370.25);
    EXPECT_FALSE(SectionExists("Options"));
    // Reading must not even create the file behind the store; the first write below does that.
    EXPECT_FALSE(QFileInfo::exists(UserFile()));

    WriteInteger("Options", "SplitParts", 8);
    // Section and value names are looked up in another case than they were written in.
    EXPECT_TRUE(SectionExists("options"));
    EXPECT_EQ(ReadInteger("OPTIONS", "splitparts", 4), 8);
}

TEST_F(SettingsTest, AValueOfAnotherTypeReadsAsTheDefault) {
    // Each stored value is read by all four functions, and type and size both have to fit. Four
    // binary bytes are no integer, and text of four bytes is still text. A dword of all ones reads
    // as -1 because its 32 bits are taken as a signed number. Empty text counts as absent for
    // ReadString.
    const struct {
        const char* what;
        RegValue stored;
        int asInteger;       // ReadInteger(..., -7)
        bool asBool;         // ReadBool(..., false)
        const char* asText;  // ReadString(..., "default")
        double asDate;       // ReadDateTime(..., 1.5)
    } cases[] = {
        {"text", RegValue::FromString("5"), -7, false, "5", 1.5},
        {"empty text", RegValue::FromString(""), -7, false, "default", 1.5},
        {"dword 7", RegValue::FromDword(7), 7, true, "default", 1.5},
        {"dword 0", RegValue::FromDword(0), 0, false, "default", 1.5},
        {"dword all ones", RegValue::FromDword(0xFFFFFFFF), -1, true, "default", 1.5},
        {"4-byte binary", RegValue::FromBinary(QByteArray("\x01\0\0\0", 4)), -7, false,
         "default", 1.5},
        {"9-byte binary", RegValue::FromBinary(DoubleBytes(2.0) + 'x'), -7, false, "default",
         1.5},
        {"8-byte binary", RegValue::FromBinary(DoubleBytes(2.0)), -7, false, "default", 2.0},
        {"short dword", RegValue{RegType::Dword, QByteArray("\x01\x02", 2)}, -7, false,
         "default", 1.5},
        {"dword-sized text", RegValue{RegType::Sz, QByteArray("7\0\0\0", 4)}, -7, false, "7",
         1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows use the same name, so each one also replaces a value that may have had another
        // type.
        WriteRawOption("Value", c.stored);
        EXPECT_EQ(ReadInteger("Options", "Value", -7), c.asInteger);
        EXPECT_EQ(ReadBool("Options", "Value", false), c.asBool);
        EXPECT_EQ(ReadString("Options", "Value", "default"), QString(c.asText));
        EXPECT_EQ(ReadDateTime("Options", "Value", 1.5), c.asDate);
    }
}

TEST_F(SettingsTest, WritesStoreTheirOwnTypeReplacingAnyOther) {
    WriteString("Options", "Configuration_ActivePage", "Proxy");
    // This 0 is the default, since the stored value is text. The raw comparison below then shows
    // that the integer took its place.
    EXPECT_EQ(ReadInteger("Options", "Configuration_ActivePage", 0), 0);
    WriteInteger("Options", "Configuration_ActivePage", 3);
    EXPECT_EQ(RawOption("Configuration_ActivePage"), RegValue::FromDword(3));

    WriteBool("Options", "GridLines", true);
    EXPECT_EQ(RawOption("GridLines"), RegValue::FromDword(1));
    // The default is the opposite of the stored value here and below, so a read that fell back to
    // it would be noticed.
    EXPECT_TRUE(ReadBool("Options", "GridLines", false));
    WriteBool("Options", "GridLines", false);
    EXPECT_EQ(RawOption("GridLines"), RegValue::FromDword(0));
    EXPECT_FALSE(ReadBool("Options", "GridLines", true));

    // Negative numbers and both ends of the range must survive the way through an unsigned 32-bit
    // value.
    for (int value : {0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        WriteInteger("Options", "Colour", value);
        EXPECT_EQ(ReadInteger("Options", "Colour", 12345), value);
    }
}

TEST_F(SettingsTest, DateTimesComeBackBitForBit) {
    const double values[] = {46370.7312345678901, -1.25, 0.0, -0.0, 1e-310 /* subnormal */,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double value : values) {
        SCOPED_TRACE(value);
        WriteDateTime("Options", "StartTime", value);
        EXPECT_EQ(RawOption("StartTime"), RegValue::FromBinary(DoubleBytes(value)));
        const double back = ReadDateTime("Options", "StartTime", 99.0);
        // Compares bytes because == would call -0.0 and 0.0 equal and a NaN different from itself.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0);
    }
}

class ProxyPasswordTest : public SettingsTest {
protected:
    // Contains a letter outside ASCII, so a wrong text conversion on the way in or out would show.
    const QString clear = QString::fromUtf8("s3cret p\xc3\xa4ss");
    QByteArray HiveFile() const { return ReadTestFile(UserFile()); }
    // Looks for the ASCII beginning that the passwords here share. In little-endian UTF-16 "s3c"
    // is 73 00 33 00 63 00, which is the second pattern.
    bool FileHoldsClearText() const {
        const QByteArray file = HiveFile();
        // as text and as the hex form of UTF-16 the file could take
        return file.contains("s3cret") || file.contains("73,00,33,00,63,00");
    }
};

TEST_F(ProxyPasswordTest, IsStoredProtectedAndReadInClear) {
    WriteString("Options", "HTTPProxyPass", clear);
    EXPECT_EQ(ReadString("Options", "HTTPProxyPass", ""), clear);
    // Reading an empty optional would be undefined, so the test stops here if nothing was stored.
    ASSERT_TRUE(RawOption("HTTPProxyPass"));
    EXPECT_TRUE(IsProtectedText(*RawOption("HTTPProxyPass")->AsString()));
    EXPECT_FALSE(FileHoldsClearText());

    // the key and section are matched without regard to case here too
    WriteString("options", "httpproxypass", "s3cret two");
    EXPECT_FALSE(FileHoldsClearText());
    EXPECT_EQ(ReadString("Options", "HTTPProxyPass", ""), "s3cret two");

    // the other proxy fields are ordinary texts
    WriteString("Options", "HTTPProxyUser", "s3cret user");
    // This puts "s3cret" into the file in clear, so FileHoldsClearText() says nothing about the
    // password from here on.
    EXPECT_EQ(RawOption("HTTPProxyUser"), RegValue::FromString("s3cret user"));
}

TEST_F(ProxyPasswordTest, APlainStoredValueIsReadAndProtectedAtTheNextWrite) {
    // Written raw, since WriteString would protect the value at once.
    WriteRawOption("HTTPProxyPass", RegValue::FromString(clear));
    EXPECT_EQ(ReadString("Options", "HTTPProxyPass", ""), clear);
    WriteString("Options", "HTTPProxyPass", clear);
    EXPECT_FALSE(FileHoldsClearText());
    EXPECT_EQ(ReadString("Options", "HTTPProxyPass", ""), clear);
}

TEST_F(ProxyPasswordTest, AValueThatNoLongerDecryptsReadsAsTheDefault) {
    WriteString("Options", "HTTPProxyPass", clear);
    // Without the key the protected text is still in the store but cannot be turned back.
    ASSERT_TRUE(QFile::remove(home.ConfigDir() + "/secret.key")); // another user's file
    EXPECT_EQ(ReadString("Options", "HTTPProxyPass", "none"), "none");
    // and it can be stored again
    WriteString("Options", "HTTPProxyPass", clear);
    EXPECT_EQ(ReadString("Options", "HTTPProxyPass", "none"), clear);
}

// Sets or clears an environment variable for the object's lifetime.
class ScopedEnv {
public:
    // The old value is fetched in the initialiser list, before the body changes the variable. A
    // null value clears it.
    ScopedEnv(const char* name, const char* value) : name_(name), saved_(qgetenv(name)) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        // qgetenv() gives a null array for an unset variable, which is then removed again and not
        // left behind as an empty one.
        if (saved_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, saved_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    QByteArray saved_;
};

TEST_F(SettingsTest, TheSystemProxyComesFromTheEnvironment) {
    const struct {
        const char* lower;
        const char* upper;
        const char* proxy;
    } cases[] = {
        {nullptr, nullptr, ""},
        {"http://proxy.example:3128/", nullptr, "proxy.example:3128"},
        {nullptr, "proxy:8080", "proxy:8080"},
        {"http://lower:1", "http://upper:2", "lower:1"},
        {"   ", "upper:2", "upper:2"},
        {"http://user:pw@proxy:3128", nullptr, "proxy:3128"}, // credentials stay out
        {"proxy", nullptr, "proxy"},
        {"http://", nullptr, ""},
        {"::::", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lower ? c.lower : "-") << " "
                                        << (c.upper ? c.upper : "-"));
        // Both variables are set or cleared in every row, so a proxy configured on the machine
        // cannot influence the result.
        const ScopedEnv lower("http_proxy", c.lower);
        const ScopedEnv upper("HTTP_PROXY", c.upper);
        EXPECT_EQ(ReadProxySettings(), QString(c.proxy));
        EXPECT_EQ(UseProxySettings(), *c.proxy != '\0');
    }
}

TEST_F(SettingsTest, UseHTTPProxyDefaultsToTheSystemSwitch) {
    const ScopedEnv lower("http_proxy", "http://proxy:3128");
    const ScopedEnv upper("HTTP_PROXY", nullptr);
    EXPECT_TRUE(ReadBool("Options", "UseHTTPProxy", UseProxySettings()));
    WriteBool("Options", "UseHTTPProxy", false);
    // The environment still names a proxy, but once the option is stored its value wins over the
    // default.
    EXPECT_FALSE(ReadBool("Options", "UseHTTPProxy", UseProxySettings()));
}

} // namespace

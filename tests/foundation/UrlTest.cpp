#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Url.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <climits>

namespace {

// Stands for the translated "Unknown" in the tables.
const char* const U = "\x01unknown";
const char* const kAnonPassword = "zarvo@example.com";

struct ParseCase {
    const char* url;
    const char* protocol;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* dir;
    const char* fileName;
    const char* extension;
    const char* query;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.url << '"';
}

QString Expected(const char* text) {
    return text == U ? Vocabulary().Unknown : QString::fromUtf8(text);
}

// clang-format off
const ParseCase kParseCases[] = {
    // url                                 protocol user        password       host            port   dir        file           ext         query
    {"www.host/pub/a.zip",                 "http",  "",         "",            "www.host",        80, "/pub/",   "a.zip",       "zip",      ""},
    {"ftp.host/a.zip",                     "ftp",   "anonymous", kAnonPassword, "ftp.host",       21, "/",       "a.zip",       "zip",      ""},
    {"ftpmirror/x",                        "ftp",   "anonymous", kAnonPassword, "ftpmirror",      21, "/",       "x",           "",         ""},
    {"ftp://joe:pw@host:2121/x/y.bin",     "ftp",   "joe",      "pw",          "host",          2121, "/x/",     "y.bin",       "bin",      ""},
    {"ftp://joe@host/",                    "ftp",   "joe",      "",            "host",            21, "/",       "",            "",         ""},
    {"http://me@mail.org:s:e@cret@host/f", "http",  "me@mail.org", "s:e@cret", "host",            80, "/",       "f",           "",         ""},
    {"http://a@b@c@host/x",                "http",  "a@b@c",    "",            "host",            80, "/",       "x",           "",         ""},
    // an "@" after the host never makes the path or the query the host
    {"http://host/get.php?mail=a@b.c",     "http",  "",         "",            "host",            80, "/",       "get.php",     "c",        "?mail=a@b.c"},
    {"http://good/x?r=@evil/y",            "http",  "",         "",            "good",            80, "/x?r=@evil/", "y",       "",         ""},
    {"http://u:p@host?x=a@b",              "http",  "u",        "p",           "host",            80, "/",       "",            "",         "?x=a@b"},
    {"http://host?x=1",                    "http",  "",         "",            "host",            80, "/",       "",            "",         "?x=1"},
    {"http://@/",                          "http",  "",         "",            "",                80, "/",       "",            "",         ""},
    {"http://host",                        "http",  "",         "",            "host",            80, "/",       "",            "",         ""},
    {"http://host:8080",                   "http",  "",         "",            "host",          8080, "/",       "",            "",         ""},
    {"http://host/a:b.txt",                "http",  "",         "",            "host",            80, "/",       "a:b.txt",     "txt",      ""},
    {"http://host:abc/f",                  "http",  "",         "",            "host:abc",         0, "/",       "f",           "",         ""},
    {"http://host:/f",                     "http",  "",         "",            "host:",            0, "/",       "f",           "",         ""},
    {"http://host:-1/f",                   "http",  "",         "",            "host:-1",          0, "/",       "f",           "",         ""},
    {"http://host:0080/f",                 "http",  "",         "",            "host",            80, "/",       "f",           "",         ""},
    {"http://host:99999/f",                "http",  "",         "",            "host",         99999, "/",       "f",           "",         ""},
    {"http://host:2147483647/f",           "http",  "",         "",            "host",       INT_MAX, "/",       "f",           "",         ""},
    {"http://host:2147483648/f",           "http",  "",         "",            "host:2147483648",  0, "/",       "f",           "",         ""},
    {"http://host:99999999999999999999",   "http",  "",         "",            "host:99999999999999999999", 0, "/", "",       "",         ""},
    {"http://[::1]:8080/a.zip",            "http",  "",         "",            "[::1]",         8080, "/",       "a.zip",       "zip",      ""},
    {"https://[fe80::1%25eth0]/",          "https", "",         "",            "[fe80::1%25eth0]", 443, "/",     "",            "",         ""},
    {"http://[::1/x",                      "http",  "",         "",            "[::1",             0, "/",       "x",           "",         ""},
    {"http://host/get.php?id=5",           "http",  "",         "",            "host",            80, "/",       "get.php",     "php?id=5", "?id=5"},
    {"https://host/dl?f=setup.zip",        "https", "",         "",            "host",           443, "/",       "dl",          "zip",      "?f=setup.zip"},
    {"http://host/a?b=/c.zip",             "http",  "",         "",            "host",            80, "/a?b=/",  "c.zip",       "zip",      ""},
    {"ftp://host/a?b.zip",                 "ftp",   "anonymous", kAnonPassword, "host",           21, "/",       "a?b.zip",     "zip",      ""},
    {"HTTP://Host/Dir/File.ZIP",           "http",  "",         "",            "Host",            80, "/Dir/",   "File.ZIP",    "ZIP",      ""},
    {"HTTPS://host",                       "https", "",         "",            "host",           443, "/",       "",            "",         ""},
    {"gopher://host/x.txt",                "gopher", "",        "",            "host",             0, "/",       "x.txt",       "txt",      ""},
    {"gopher://host:70/",                  "gopher", "",        "",            "host",            70, "/",       "",            "",         ""},
    {"http://host/a.tar.gz",               "http",  "",         "",            "host",            80, "/",       "a.tar.gz",    "gz",       ""},
    {"http://host/.hidden",                "http",  "",         "",            "host",            80, "/",       ".hidden",     "hidden",   ""},
    {"http://host/trailing.",              "http",  "",         "",            "host",            80, "/",       "trailing.",   "",         ""},
    {"http://host/my file.zip",            "http",  "",         "",            "host",            80, "/",       "my file.zip", "zip",      ""},
    {" http://host/a",                     " http", "",         "",            "host",             0, "/",       "a",           "",         ""},
    {"http://ho\tst/a\x01" "b.zip",        "http",  "",         "",            "ho\tst",          80, "/",       "a\x01" "b.zip", "zip",    ""},
    {"http://bücher.de/Ärger/Öl.tar.gz",   "http",  "",         "",            "bücher.de",       80, "/Ärger/", "Öl.tar.gz",   "gz",       ""},
    {"://",                                "",      "",         "",            "",                 0, "/",       "",            "",         ""},
    {"://x:21",                            "",      "",         "",            "x",               21, "/",       "",            "",         ""},
    // No "://": nothing is taken from the text, whatever it looks like.
    {"",                                   U,       "",         "",            "",                 0, "",        "",            "",         ""},
    {"just some text.zip",                 U,       "",         "",            "",                 0, "",        "",            "",         ""},
    {"mailto:joe@host",                    U,       "",         "",            "",                 0, "",        "",            "",         ""},
    {"FTP.host/a.zip",                     U,       "",         "",            "",                 0, "",        "",            "",         ""},
    {"WWW.host/a.zip",                     U,       "",         "",            "",                 0, "",        "",            "",         ""},
    {"http:/host/a.zip",                   U,       "",         "",            "",                 0, "",        "",            "",         ""},
};
// clang-format on

class UrlParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTest, SplitsTheAddressIntoItsParts) {
    const ParseCase& c = GetParam();
    const TUrl url(QString::fromUtf8(c.url));
    EXPECT_EQ(url.Url, QString::fromUtf8(c.url));
    EXPECT_EQ(url.Protocol, Expected(c.protocol));
    EXPECT_EQ(url.User, Expected(c.user));
    EXPECT_EQ(url.Password, Expected(c.password));
    EXPECT_EQ(url.Host, Expected(c.host));
    EXPECT_EQ(url.Port, c.port);
    EXPECT_EQ(url.Dir, Expected(c.dir));
    EXPECT_EQ(url.FileName, Expected(c.fileName));
    EXPECT_EQ(url.Extension, Expected(c.extension));
    EXPECT_EQ(url.Query, Expected(c.query));
}

INSTANTIATE_TEST_SUITE_P(Addresses, UrlParseTest, ::testing::ValuesIn(kParseCases));

TEST(UrlParse, VeryLongAndRepetitiveTextIsSplitInOnePiece) {
    const QString host(200000, u'h');
    const QString ats(200000, u'@');
    const QString colons(200000, u':');
    const TUrl longHost("http://" + host + "/" + QString(200000, u'd') + "/f.zip");
    EXPECT_EQ(longHost.Host, host);
    EXPECT_EQ(longHost.Dir.size(), 200002);
    EXPECT_EQ(longHost.FileName, "f.zip");

    const TUrl manyAts("http://" + ats + "host/x");
    EXPECT_EQ(manyAts.User, QString(199999, u'@'));
    EXPECT_EQ(manyAts.Host, "host");

    const TUrl manyColons("ftp://" + colons + "/x");
    EXPECT_EQ(manyColons.Port, 0);
    EXPECT_EQ(manyColons.Host, colons);
}

class UrlSettingTest : public TempHomeTest {};

TEST_F(UrlSettingTest, AnonymousFtpLoginUsesThePasswordOption) {
    WriteString("Options", "AnonymousFTPPassword", "someone@example.org");
    const TUrl anonymous("ftp://host/a.zip");
    EXPECT_EQ(anonymous.User, "anonymous");
    EXPECT_EQ(anonymous.Password, "someone@example.org");
    // A password without a user still means an anonymous login.
    const TUrl passwordOnly("ftp://:secret@host/a.zip");
    EXPECT_EQ(passwordOnly.User, "anonymous");
    EXPECT_EQ(passwordOnly.Password, "someone@example.org");
    // http logins are never filled in.
    EXPECT_EQ(TUrl("http://host/a.zip").User, "");
}

struct ComposeCase {
    const char* url;
    const char* composed;
};

void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << '"' << c.url << '"';
}

// clang-format off
const ComposeCase kComposeCases[] = {
    {"http://host/get.php?id=5",          "http://host:80/get.php?id=5"},
    {"https://host/a/b/dl?x=1&y=2",       "https://host:443/a/b/dl?x=1&y=2"},
    {"http://host",                       "http://host:80/"},
    {"www.host/pub/a.zip",                "http://www.host:80/pub/a.zip"},
    {"ftp.host/a.zip",                    "ftp://anonymous:zarvo@example.com@ftp.host:21/a.zip"},
    {"ftp://joe:pw@host:2121/x/y.bin",    "ftp://joe:pw@host:2121/x/y.bin"},
    {"ftp://joe@host/a?b.zip",            "ftp://joe@host:21/a?b.zip"},
    {"http://me@mail.org:pw@host/f",      "http://me@mail.org:pw@host:80/f"},
    {"http://[::1]:8080/a.zip",           "http://[::1]:8080/a.zip"},
    {"HTTP://Host:0080/A%20B.zip",        "http://Host:80/A%20B.zip"},
};
// clang-format on

class UrlComposeTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(UrlComposeTest, RebuildsTheRequestAddressAndParsesBackTheSame) {
    TUrl url(QString::fromUtf8(GetParam().url));
    const QString composed = ComposeUrl(url);
    EXPECT_EQ(composed, QString::fromUtf8(GetParam().composed));

    // Slots hand the composed text to a new TUrl: it must describe the same resource.
    TUrl again(composed);
    EXPECT_EQ(ComposeUrl(again), composed);
    EXPECT_EQ(again.FileName, url.FileName);
    EXPECT_EQ(again.Extension, url.Extension);
}

INSTANTIATE_TEST_SUITE_P(Addresses, UrlComposeTest, ::testing::ValuesIn(kComposeCases));

TEST(UrlCompose, NormalisesTheDirectoryInTheObject) {
    TUrl url("http://host/a.zip");
    url.Dir = "pub";
    EXPECT_EQ(ComposeUrl(url), "http://host:80/pub/a.zip");
    EXPECT_EQ(url.Dir, "/pub/");
    url.Dir.clear();
    EXPECT_EQ(ComposeUrl(url), "http://host:80/a.zip");
    EXPECT_EQ(url.Dir, "/");
    url.Dir = "/x/y";
    EXPECT_EQ(ComposeUrl(url), "http://host:80/x/y/a.zip");
}

TEST(UrlCompose, LeavesOutAnEmptyPasswordAndAPasswordWithoutUser) {
    TUrl url("http://host/f");
    url.User = "joe";
    EXPECT_EQ(ComposeUrl(url), "http://joe@host:80/f");
    url.User.clear();
    url.Password = "pw";
    EXPECT_EQ(ComposeUrl(url), "http://host:80/f");
}

TEST(DecodeSpaces, DecodesOnlyTheSpaceEscape) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"my%20file%20.zip", "my file .zip"},
        {"%41%2F%3F", "%41%2F%3F"},
        {"%20%20", "  "},
        {"%2020", " 20"},
        {"%2520", "%2520"}, // the "%" escape itself is not decoded
        {"%%2020", "% 20"}, // a decoded space never forms a new escape
        {"%2", "%2"},
        {"%20", " "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeSpaces(c.in), QString(c.out)) << c.in;
}

class UniqueFileNameTest : public TempHomeTest {
protected:
    QString Folder() const { return home.Path() + "/dl"; }
    QString At(const QString& name) const { return Folder() + "/" + name; }
    void Create(const QString& name) { WriteTestFile(At(name), "x"); }

    // Stands in for the download list: local names compared without regard to case.
    QSet<QString> listed;
    TFileInUse InList() const {
        return [this](const QString& path) { return listed.contains(path.toCaseFolded()); };
    }
    void List(const QString& name) { listed.insert(At(name).toCaseFolded()); }
};

TEST_F(UniqueFileNameTest, KeepsAFreeName) {
    Create("a.zip");
    List("b.zip");
    EXPECT_EQ(UniqueFileName(At("c.zip"), InList()), At("c.zip"));
    EXPECT_EQ(UniqueFileName(At("c.zip")), At("c.zip"));
    EXPECT_EQ(UniqueFileName(home.Path() + "/missing/folder/a.zip"),
              home.Path() + "/missing/folder/a.zip");
}

TEST_F(UniqueFileNameTest, SkipsExistingFilesAndNamesOfTheList) {
    Create("a.zip");
    List("A(1).ZIP");
    EXPECT_EQ(UniqueFileName(At("a.zip"), InList()), At("a(2).zip"));

    List("b.zip"); // only listed, not on disk yet
    EXPECT_EQ(UniqueFileName(At("b.zip"), InList()), At("b(1).zip"));

    for (int n = 0; n < 12; ++n)
        Create(n ? QString("c(%1).iso").arg(n) : QString("c.iso"));
    EXPECT_EQ(UniqueFileName(At("c.iso")), At("c(12).iso"));
}

TEST_F(UniqueFileNameTest, NumbersBeforeTheLastExtensionOfTheNameOnly) {
    const struct {
        const char* existing;
        const char* expected;
    } cases[] = {
        // clang-format off
        {"readme", "readme(1)"},
        {"a.tar.gz", "a.tar(1).gz"},
        {"v1.2/readme", "v1.2/readme(1)"},
        {"v1.2/notes.txt", "v1.2/notes(1).txt"},
        {".config", ".config(1)"},
        {"name.", "name(1)."},
        // clang-format on
    };
    for (const auto& c : cases) {
        Create(c.existing);
        EXPECT_EQ(UniqueFileName(At(c.existing)), At(c.expected)) << c.existing;
    }
}

TEST_F(UniqueFileNameTest, AFolderOrADanglingLinkAlsoTakesTheName) {
    ASSERT_TRUE(QDir().mkpath(At("x.zip")));
    EXPECT_EQ(UniqueFileName(At("x.zip")), At("x(1).zip"));
    ASSERT_TRUE(QFile::link(At("nowhere"), At("y.zip")));
    EXPECT_EQ(UniqueFileName(At("y.zip")), At("y(1).zip"));
}

} // namespace

namespace {

TEST(UrlWithoutPassword, LeavesOutOnlyThePassword) {
    const struct {
        QString url, shown;
    } cases[] = {
        {"ftp://me:secret@host/f.zip", "ftp://me@host/f.zip"},
        {"http://me:s:e@c@host:8080/a?b=c@d", "http://me@host:8080/a?b=c@d"},
        {"http://me@host/f", "http://me@host/f"},
        {"http://host/a:b@c", "http://host/a:b@c"}, // an "@" in the path is no user part
        {"https://host:443/", "https://host:443/"},
        {"me:secret@host/f", "me@host/f"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlWithoutPassword(c.url), c.shown) << c.url.toStdString();
}

TEST(IsFetchableUrl, HttpHttpsAndFtpWithAHost) {
    EXPECT_TRUE(IsFetchableUrl(TUrl("http://h/f")));
    EXPECT_TRUE(IsFetchableUrl(TUrl("https://h/f")));
    EXPECT_TRUE(IsFetchableUrl(TUrl("ftp://h/f")));
    EXPECT_FALSE(IsFetchableUrl(TUrl("h/f")));
    EXPECT_FALSE(IsFetchableUrl(TUrl("gopher://h/f")));
    EXPECT_FALSE(IsFetchableUrl(TUrl("http:///f")));
}

} // namespace

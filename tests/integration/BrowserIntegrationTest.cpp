// The browser hand-off set-up in a temporary home: host manifests for the browsers of the
// switched-on families that this user has, the Firefox notice once per new browser, and a
// removal that takes the manifests and nothing else.
#include "ExtensionIds.h"
#include "foundation/Unit_Registry.h"
#include "integration/BrowserIntegration.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

const QString kHost = "/opt/zarvo/bin/zarvo-native-host";

// Every test drives the same path: plant profile folders or executables in the temporary home,
// write the option switches, call Update(), then compare the manifests on disk and what the three
// callbacks recorded. Nothing is shown or opened for real, because the callbacks only append to
// lists.
class BrowserIntegrationTest : public TempHomeTest {
protected:
    void SetUp() override {
        // PATH belongs to the whole process, so the old value has to be taken before it is
        // replaced below; TearDown puts it back for the tests that follow.
        savedPath_ = qgetenv("PATH");
        bin = home.Path() + "/bin";
        QDir().mkpath(bin);
        // With this one folder as the whole PATH, a browser installed on the machine cannot be
        // found through it; only what AddExecutable puts there can.
        qputenv("PATH", QFile::encodeName(bin));
        ui.ShowInformation = [this](const QString& text) { messages.append(text); };
        // Executable and page are joined by one blank, so an expected entry reads like
        // "<bin>/firefox <page>".
        ui.OpenPage = [this](const QString& exe, const QString& page) { opened.append(exe + " " + page); };
        ui.SetTrayPicture = [this](const QString& picture) { pictures.append(picture); };
    }
    void TearDown() override { qputenv("PATH", savedPath_); }

    QString Home() const { return home.Path() + "/home"; }
    QString Config() const { return Home() + "/.config"; }
    // A browser this user has started: its profile folder.
    void HaveProfile(const QString& folder) { QDir().mkpath(folder); }
    void HaveFirefox() { HaveProfile(Home() + "/.mozilla/firefox"); }
    void AddExecutable(const QString& name) {
        WriteTestFile(bin + "/" + name, "#!/bin/sh\nexit 0\n");
        // setPermissions replaces the whole set, so the owner's write permission goes too.
        // Deleting the file later still works, since that depends on the folder.
        QFile(bin + "/" + name).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    QString FirefoxManifest() const { return Home() + "/.mozilla/native-messaging-hosts/org.zarvo.native_host.json"; }
    QString ChromiumManifest() const { return Config() + "/chromium/NativeMessagingHosts/org.zarvo.native_host.json"; }
    QString ChromeManifest() const { return Config() + "/google-chrome/NativeMessagingHosts/org.zarvo.native_host.json"; }
    QString OperaManifest() const { return Config() + "/opera/NativeMessagingHosts/org.zarvo.native_host.json"; }
    // The names come back in the fixed order firefox, chromium, chrome, opera, whatever order the
    // files were written in, so callers compare with a literal list and need no sorting.
    QStringList ManifestsPresent() const {
        QStringList present;
        const std::pair<const char*, QString> all[] = {{"firefox", FirefoxManifest()},
                                                       {"chromium", ChromiumManifest()},
                                                       {"chrome", ChromeManifest()},
                                                       {"opera", OperaManifest()}};
        for (const auto& [name, path] : all)
            if (QFile::exists(path)) present.append(name);
        return present;
    }
    // Four bools in a row: a swapped pair compiles without a word. The Chromium family is stored
    // under IntegrateWithInternetExplorer and Firefox under IntegrateWithNetscape, and the order
    // here is not that of ManifestsPresent.
    static void Switches(bool enable, bool chromium, bool firefox, bool opera) {
        WriteBool("Options", "EnableBrowserIntegration", enable);
        WriteBool("Options", "IntegrateWithInternetExplorer", chromium);
        WriteBool("Options", "IntegrateWithNetscape", firefox);
        WriteBool("Options", "IntegrateWithOpera", opera);
    }
    void Update() {
        // the host path given to the browsers is the one beside the program; here a fixed one
        UpdateBrowserIntegrationSettings(ui);
    }

    TIntegrationUi ui;
    QStringList messages, opened, pictures;
    QString bin;

private:
    QByteArray savedPath_;
};

// One home is carried through all the steps, so each expected list depends on the manifests left
// by the step before. Reordering the steps changes what is right for them.
TEST_F(BrowserIntegrationTest, ManifestsOnlyForTheFamiliesSwitchedOnAndPresent) {
    HaveFirefox();
    HaveProfile(Config() + "/chromium");
    HaveProfile(Config() + "/opera");
    // Chrome is not there: it gets nothing whatever the switches say.
    struct Case {
        const char* name;
        bool enable, chromium, firefox, opera;
        QStringList expected; // after this step, starting from the step before
    } steps[] = {
        {"everything on", true, true, true, true, {"firefox", "chromium", "opera"}},
        // switching a family off takes back only Opera's, as it always did
        {"Opera off", true, true, true, false, {"firefox", "chromium"}},
        {"Chromium and Firefox off", true, false, false, false, {"firefox", "chromium"}},
        {"integration off", false, true, true, true, {"firefox", "chromium"}},
    };
    // In the last step Opera's own switch is on again, yet its manifest stays away because the
    // main switch is off; the two older manifests are left in place.
    for (const Case& s : steps) {
        SCOPED_TRACE(s.name);
        Switches(s.enable, s.chromium, s.firefox, s.opera);
        Update();
        EXPECT_EQ(ManifestsPresent(), s.expected);
    }
    // Only switched-on families are written into a fresh home.
    for (const QString& path : {FirefoxManifest(), ChromiumManifest(), OperaManifest()})
        QFile::remove(path);
    // The Chromium profile still exists here and only its switch is off. That its manifest does
    // not come back shows that the one seen in the third step was a leftover, not newly written.
    Switches(true, false, true, false);
    Update();
    EXPECT_EQ(ManifestsPresent(), QStringList{"firefox"});
}

TEST_F(BrowserIntegrationTest, ManifestsNameTheHostAndOnlyOurExtensions) {
    HaveFirefox();
    HaveProfile(Config() + "/chromium");
    Switches(true, true, true, true);
    Update();
    // A missing or malformed manifest parses to an empty object, so the checks below then fail on
    // empty values and do not crash.
    const QJsonObject firefox = QJsonDocument::fromJson(ReadTestFile(FirefoxManifest())).object();
    const QJsonObject chromium = QJsonDocument::fromJson(ReadTestFile(ChromiumManifest())).object();
    for (const QJsonObject& m : {firefox, chromium}) {
        EXPECT_EQ(m.value("name").toString(), "org.zarvo.native_host");
        EXPECT_EQ(m.value("type").toString(), "stdio");
        EXPECT_EQ(m.value("path").toString(), NativeHostPath());
        EXPECT_TRUE(QFileInfo(m.value("path").toString()).isAbsolute());
    }
    EXPECT_EQ(firefox.value("allowed_extensions").toArray(), QJsonArray{kGeckoExtensionId});
    EXPECT_FALSE(firefox.contains("allowed_origins"));
    EXPECT_EQ(chromium.value("allowed_origins").toArray(),
              QJsonArray{QStringLiteral("chrome-extension://%1/").arg(kChromiumExtensionId)});
    EXPECT_FALSE(chromium.contains("allowed_extensions"));
}

// The steps build on one another through the record that GetMozillaIntegrations returns: an
// executable is announced when it is on PATH, the user has a Firefox profile and it is not yet in
// the record.
TEST_F(BrowserIntegrationTest, EachNewFirefoxIsToldOnce) {
    Switches(true, true, true, true);
    AddExecutable("firefox");
    // not started by this user yet: nothing to tell
    Update();
    EXPECT_TRUE(messages.isEmpty());
    HaveFirefox();
    Update();
    // This has to be an ASSERT, because messages[0] is read next and an empty list would be
    // indexed out of range.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Zarvo Free has found one or more versions of Mozilla/Firefox."));
    EXPECT_EQ(opened, QStringList{bin + "/firefox " + EnableMozillaIntegrationPage()});
    EXPECT_TRUE(QFile::exists(EnableMozillaIntegrationPage())) << EnableMozillaIntegrationPage().toStdString();
    EXPECT_EQ(GetMozillaIntegrations(), QStringList{bin + "/firefox"});

    // the same browsers again: no message
    messages.clear();
    opened.clear();
    Update();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(opened.isEmpty());

    // a second executable: the message, and only it is opened
    AddExecutable("firefox-esr");
    Update();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(opened, QStringList{bin + "/firefox-esr " + EnableMozillaIntegrationPage()});
    // The order of the record is not part of the check, so it is sorted; "firefox" comes before
    // "firefox-esr" as its prefix.
    QStringList recorded = GetMozillaIntegrations();
    recorded.sort();
    EXPECT_EQ(recorded, (QStringList{bin + "/firefox", bin + "/firefox-esr"}));

    // one that went is no longer recorded; none is told twice
    QFile::remove(bin + "/firefox");
    messages.clear();
    Update();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(GetMozillaIntegrations(), QStringList{bin + "/firefox-esr"});
}

TEST_F(BrowserIntegrationTest, TheTrayPictureFollowsTheSwitches) {
    // An empty picture means that SetTrayPicture must not be called at all, as with integration on
    // and ShowDisabledIcon off. With both off the picture is "enabled", not "disabled".
    struct Case {
        bool enable, showDisabled;
        QString picture;
    } cases[] = {{true, true, "enabled"}, {true, false, {}}, {false, true, "disabled"}, {false, false, "enabled"}};
    for (const Case& c : cases) {
        WriteBool("Options", "EnableBrowserIntegration", c.enable);
        WriteBool("Options", "ShowDisabledIcon", c.showDisabled);
        pictures.clear();
        Update();
        // The whole list is compared, so setting the right picture twice would fail too.
        EXPECT_EQ(pictures, c.picture.isEmpty() ? QStringList{} : QStringList{c.picture})
            << c.enable << c.showDisabled;
    }
    // and the pictures are shipped
    for (const QString name : {"enabled", "disabled"})
        EXPECT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + "/icons/" + name + ".svg"));
}

TEST_F(BrowserIntegrationTest, StartUpRecordsWhereTheProgramAndTheLibraryAre) {
    // The option is emptied first, so that the list found after start-up can only have been filled
    // in by the start-up itself.
    WriteString("Options", "Extensions", "");
    RunBrowserIntegrationStartUp(ui);
    const QString library = CatcherLibraryPath();
    EXPECT_TRUE(library.endsWith("/libZVIEInt.so")) << library.toStdString();
    EXPECT_TRUE(QFile::exists(library));
    // an empty Extensions option gets the built-in list
    EXPECT_TRUE(ReadString("Options", "Extensions", "").startsWith("exe arj rar"));
}

// Removal by "zarvo /uninstall" and "zvunreg /uninstall": the manifests go, the rest stays.
class RemovalTest : public BrowserIntegrationTest {
protected:
    // The ASSERT in here leaves only this helper, not the test that called it. The foreign files
    // are written after Update(), into the same folders as the manifests, so that a removal of
    // whole folders would be noticed.
    void SetUpInstalled() {
        HaveFirefox();
        HaveProfile(Config() + "/chromium");
        HaveProfile(Config() + "/opera");
        Switches(true, true, true, true);
        Update();
        ASSERT_EQ(ManifestsPresent(), (QStringList{"firefox", "chromium", "opera"}));
        // what is not ours, beside ours
        WriteTestFile(Home() + "/.mozilla/native-messaging-hosts/other.host.json", "{}");
        WriteTestFile(Config() + "/chromium/NativeMessagingHosts/other.host.json", "{}");
        WriteTestFile(Config() + "/chromium/Default/Preferences", "{\"x\":1}");
        WriteTestFile(Home() + "/.mozilla/firefox/profiles.ini", "[General]\n");
    }
    // Contents are compared and not just existence, so a foreign file that was emptied or
    // rewritten counts as damage too.
    void ExpectOnlyOursRemoved() {
        EXPECT_TRUE(ManifestsPresent().isEmpty()) << ManifestsPresent().join(',').toStdString();
        EXPECT_EQ(ReadTestFile(Home() + "/.mozilla/native-messaging-hosts/other.host.json"), "{}");
        EXPECT_EQ(ReadTestFile(Config() + "/chromium/NativeMessagingHosts/other.host.json"), "{}");
        EXPECT_EQ(ReadTestFile(Config() + "/chromium/Default/Preferences"), "{\"x\":1}");
        EXPECT_EQ(ReadTestFile(Home() + "/.mozilla/firefox/profiles.ini"), "[General]\n");
    }
    // Starts a program from the folder of the test binary and gives its exit code, or -1 if it
    // crashed, which no caller takes for success. The child inherits this process's environment,
    // including the PATH set by the fixture.
    static int Run(const QString& program, const QStringList& args, QByteArray* output = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets a program with a user interface start on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + "/" + program, args);
        // Waiting this way keeps the event loop running, which QProcess needs to notice that the
        // child has ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
        // Both streams are joined, so an empty result means silence on standard output and on
        // standard error.
        if (output) *output = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

// Calls the removal inside the test process; the two tests below reach it through the command line
// of real programs.
TEST_F(RemovalTest, UninstallZVRemovesTheManifestsOnly) {
    SetUpInstalled();
    UninstallZV();
    ExpectOnlyOursRemoved();
}

TEST_F(RemovalTest, ZvunregActsOnTheExactArgumentOnlyAndSaysNothing) {
    SetUpInstalled();
    // No argument, wrong case, no slash, a trailing blank, and the right word followed by another:
    // each must exit with 0, print nothing and leave all three manifests.
    const QStringList ignored[] = {{}, {"/UNINSTALL"}, {"uninstall"}, {"/uninstall "}, {"/uninstall", "x"}};
    for (const QStringList& args : ignored) {
        QByteArray output;
        EXPECT_EQ(Run("zvunreg", args, &output), 0);
        EXPECT_TRUE(output.isEmpty());
        EXPECT_EQ(ManifestsPresent().size(), 3) << args.join(' ').toStdString();
    }
    QByteArray output;
    EXPECT_EQ(Run("zvunreg", {"/uninstall"}, &output), 0);
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();
    ExpectOnlyOursRemoved();
    // nothing left to remove is no failure
    EXPECT_EQ(Run("zvunreg", {"/uninstall"}), 0);
}

TEST_F(RemovalTest, ZarvoUninstallRemovesThemToo) {
    SetUpInstalled();
    EXPECT_EQ(Run("zarvo", {"/uninstall"}), 0);
    ExpectOnlyOursRemoved();
}

} // namespace

// Finding the installer inside an archive, extracting it privately and starting it.
#include "archive/ArchiveTestSupport.h"
#include "archive/Unit_Compression.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// names go into the archive in this order. An empty installer means that none of them may be
// picked.
struct TInstallerCase {
    QList<QByteArray> names;
    const char* installer;
};

// Position decides, not a preference for one of the two names: Install.exe is stored before
// setup.exe in the second case and wins. Case is ignored but the whole name has to match, so "my
// setup.exe" and "setup.ex" do not count, and the result keeps the spelling used in the archive.
TEST_F(ArchiveTest, FindInstallerTakesTheFirstTopLevelSetupOrInstall) {
    const QList<TInstallerCase> cases = {
        {{"readme.txt", "SETUP.EXE"}, "SETUP.EXE"},
        {{"Install.exe", "setup.exe"}, "Install.exe"},
        {{"tools/setup.exe", "bin/install.exe"}, ""},
        {{"setup.exe.txt", "my setup.exe", "setup.ex"}, ""},
        {{"tools/setup.exe", "install.EXE"}, "install.EXE"},
    };
    for (const TInstallerCase& c : cases) {
        QList<TBuiltEntry> entries;
        for (const QByteArray& name : c.names)
            entries.append({name, "x"});
        EXPECT_EQ(FindInstaller(WriteZip("i.zip", entries)), QString(c.installer))
            << c.names.join(',').toStdString();
    }
}

TEST_F(ArchiveTest, ExtractAllAndRunUsesAFreshPrivateFolderEachTime) {
    const QString zip =
        WriteZip("tools.zip", {{"SETUP.EXE", "installer"}, {"data/payload.bin", "payload"}});
    QStringList folders;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(ExtractAllAndRun(zip, "SETUP.EXE"));
        ASSERT_EQ(opened.size(), run + 1); // not executable: handed to the desktop
        const QFileInfo installer(opened.last());
        EXPECT_EQ(installer.fileName(), "SETUP.EXE");
        const QString folder = installer.absolutePath();
        folders.append(folder);
        EXPECT_TRUE(folder.startsWith(QDir::tempPath() + "/"));
        // The mask drops the file type bits and leaves the permissions; 0700 gives the owner full
        // access and nobody else any.
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(ReadTestFile(folder + "/data/payload.bin"), "payload");
        // The folder outlives the call because the installer still needs it, so the test removes
        // it. With the first one gone its name is free again, and the second run must still choose
        // another.
        QDir(folder).removeRecursively();
    }
    EXPECT_NE(folders[0], folders[1]);
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(ArchiveTest, ADamagedInstallerIsNeverStarted) {
    TBuiltEntry broken{"setup.exe", "installer"};
    broken.wrongCrc = true;
    TExtractionReport report;
    // Both payload bytes and sizes are right here; the checksum alone is false. The call has to
    // fail before anything is opened or started, and the report names the entry that caused it.
    EXPECT_FALSE(ExtractAllAndRun(WriteZip("bad.zip", {broken}), "setup.exe", &report));
    EXPECT_EQ(report.OutcomeOf("setup.exe"), TEntryOutcome::BadCrc);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(started.isEmpty());
    // A name that is not in the archive, or would lead outside, runs nothing either.
    const QString zip = WriteZip("good.zip", {{"setup.exe", "x"}});
    EXPECT_FALSE(ExtractAllAndRun(zip, "install.exe"));
    EXPECT_FALSE(ExtractAllAndRun(zip, "../setup.exe"));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ArchiveTest, RunFileStartsExecutablesDirectlyAndOpensEverythingElse) {
    const QString folder = home.Path() + "/odd; name $(x)";
    const QString program = folder + "/my setup.exe";
    WriteTestFile(program, "#!/bin/sh\n");
    // This permission is what makes RunFile start the file itself. The .exe ending plays no part:
    // plain.EXE below lacks the permission and is opened like a document.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString document = folder + "/notes.txt";
    WriteTestFile(document, "text");
    const QString plainExe = folder + "/plain.EXE";
    WriteTestFile(plainExe, "MZ");

    EXPECT_TRUE(RunFile(program));
    EXPECT_EQ(started, QStringList{program});
    EXPECT_TRUE(startArguments.isEmpty());
    // A started program gets its own folder as working folder, so an installer can find the files
    // lying beside it.
    EXPECT_EQ(startFolder, folder);

    EXPECT_TRUE(RunFile(document));
    EXPECT_TRUE(RunFile(plainExe));
    // A folder normally carries the execute bit too, as the right to enter it, yet it must be
    // opened and not started.
    EXPECT_TRUE(RunFile(folder + "/"));
    EXPECT_EQ(opened, (QStringList{document, plainExe, folder + "/"}));
    EXPECT_EQ(started.size(), 1);
}

TEST_F(ArchiveTest, RunFileStartsTheProgramItselfWithoutAShell) {
    // The real starter: a path full of shell syntax must reach exec as one program name.
    SetProgramStarter([](const QString& p, const QStringList& a, const QString& f) {
        return QProcess::startDetached(p, a, f);
    });
    const QString folder = home.Path() + "/run; touch INJECTED";
    const QString marker = home.Path() + "/ran";
    const QString program = folder + "/setup $(touch INJECTED2).exe";
    // The script writes the path it was started under. With a #! line the kernel passes that path
    // to sh as one argument, so $0 shows whether the name arrived unsplit.
    WriteTestFile(program, ("#!/bin/sh\necho \"$0\" > '" + marker + "'\n").toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(RunFile(program));
    // A detached start returns before the script has run, and the redirection creates the marker
    // before echo fills it. Waiting for mere existence could therefore read an empty file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && !ReadTestFile(marker).isEmpty(), 60000);
    EXPECT_EQ(ReadTestFile(marker).trimmed(), program.toUtf8());
    // A stray touch would use a relative name, so its file would land in whatever working folder
    // it ran in: the program's folder, the home or the folder of the test process.
    for (const QString& where : {folder, home.Path(), QDir::currentPath()}) {
        EXPECT_FALSE(QFile::exists(where + "/INJECTED"));
        EXPECT_FALSE(QFile::exists(where + "/INJECTED2"));
    }
}

TEST(ConvertSlashToBackSlash, ReplacesEverySlash) {
    EXPECT_EQ(ConvertSlashToBackSlash("tools/bin/setup.exe"), "tools\\bin\\setup.exe");
    // Slashes are replaced one for one and never merged: six characters in, six out.
    EXPECT_EQ(ConvertSlashToBackSlash("/a//b/"), "\\a\\\\b\\");
    EXPECT_EQ(ConvertSlashToBackSlash("setup.exe"), "setup.exe");
    EXPECT_EQ(ConvertSlashToBackSlash(""), "");
}

} // namespace

// Extraction of whole archives: what happens to each kind of entry, on disk.
#include "archive/ArchiveTestSupport.h"
#include "archive/Unit_Compression.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The build has to define the macro as the folder that holds the fixture archives.
const QString kData = QStringLiteral(ZARVO_ARCHIVE_DATA);

// Pairs an entry to be written with what the report must say about it and where its data must end
// up on disk.
struct TEntryCase {
    TBuiltEntry entry;
    TEntryOutcome outcome;
    const char* file; // where its data must be below the target; nullptr: nowhere
};

// All cases go into one archive, so each refused entry also shows that the ones after it are still
// handled; last.txt closes the list for that reason.
TEST_F(ArchiveTest, EachKindOfEntryHasItsOutcomeAndExtractionGoesOn) {
    const QByteArray text = "The play of Hamlet is above all others.\n";
    // After name and data, the values of an entry pick the method (99 is unsupported), deflating,
    // the flags (1 means encrypted) and a wrong checksum. The literal with \x87 is split because
    // the a that follows is a hex digit and would be read as part of the escape. Its bytes are not
    // UTF-8 and must come out as DOS characters, while the next name is valid UTF-8 and is kept.
    const QList<TEntryCase> cases = {
        {{"readme.txt", text}, TEntryOutcome::Extracted, "readme.txt"},
        {{"docs/guide.txt", text.repeated(50), 0, true},
         TEntryOutcome::Extracted,
         "docs/guide.txt"},
        {{"docs/"}, TEntryOutcome::Extracted, nullptr},
        {{"secret.txt", text, 0, false, 1}, TEntryOutcome::Encrypted, nullptr},
        {{"odd.bin", text, 99}, TEntryOutcome::UnsupportedMethod, nullptr},
        {{"broken.txt", text, 0, false, 0, true}, TEntryOutcome::BadCrc, nullptr},
        {{"broken-deflated.txt", text, 0, true, 0, true}, TEntryOutcome::BadCrc, nullptr},
        {{"../escape.txt", text}, TEntryOutcome::UnsafeName, nullptr},
        {{"/tmp/absolute.txt", text}, TEntryOutcome::UnsafeName, nullptr},
        {{"C:\\windows\\drive.txt", text}, TEntryOutcome::UnsafeName, nullptr},
        {{"..\\..\\backslash.txt", text}, TEntryOutcome::UnsafeName, nullptr},
        {{"sub/../../up.txt", text}, TEntryOutcome::UnsafeName, nullptr},
        {{"sub\\back.txt", text}, TEntryOutcome::Extracted, "sub/back.txt"},
        {{"sub/../inside.txt", text}, TEntryOutcome::Extracted, "inside.txt"},
        {{"\x82t\x82 fran\x87"
          "ais.txt",
          text},
         TEntryOutcome::Extracted,
         "été français.txt"},
        {{"\xc3\xa9t\xc3\xa9.txt", text}, TEntryOutcome::Extracted, "été.txt"},
        {{"last.txt", "end"}, TEntryOutcome::Extracted, "last.txt"},
    };
    QList<TBuiltEntry> entries;
    for (const TEntryCase& c : cases)
        entries.append(c.entry);
    const TExtractionReport report =
        ExtractAllFromZipFile(WriteZip("mixed.zip", entries), Target());

    ASSERT_TRUE(report.opened);
    // Refused entries do not make a report incomplete; that is for a walk that stopped before the
    // end of the directory.
    EXPECT_TRUE(report.complete);
    // The loop below pairs results and cases by index, so a differing count has to end the test
    // here.
    ASSERT_EQ(report.entries.size(), size_t(cases.size()));
    QStringList expectedFiles;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].entry.name.toStdString());
        EXPECT_EQ(report.entries[size_t(i)].outcome, cases[i].outcome);
        if (cases[i].file) {
            EXPECT_EQ(ReadTestFile(Target() + "/" + cases[i].file), cases[i].entry.data);
            expectedFiles.append(cases[i].file);
        }
    }
    // Nothing else was made, inside the target or beside it (no temporary files either).
    QStringList files;
    QDir target(Target());
    // Just these three folders are searched, so a case that extracts into another folder needs it
    // added here. Hidden files are listed to catch temporary files with a leading dot, and
    // cleanPath turns ./readme.txt into readme.txt to match the expected names.
    for (const QString& dir : {QString("."), QString("docs"), QString("sub")})
        for (const QString& name : QDir(target.filePath(dir)).entryList(QDir::Files | QDir::Hidden))
            files.append(QDir::cleanPath(dir + "/" + name));
    // The disk gives names by folder and the cases in their own order, so both lists are sorted
    // before they are compared.
    expectedFiles.sort();
    files.sort();
    EXPECT_EQ(files, expectedFiles);
    EXPECT_FALSE(QFile::exists(home.Path() + "/escape.txt"));
    EXPECT_FALSE(QFile::exists(home.Path() + "/backslash.txt"));
    EXPECT_FALSE(QFile::exists(home.Path() + "/up.txt"));
}

// The checksum is known only after all data has been decoded, so the old file may give way only
// once the new data has proved good. Writing straight over b.txt would lose "old b" to a damaged
// entry.
TEST_F(ArchiveTest, ExistingFilesAreReplacedButKeptWhenTheNewEntryIsDamaged) {
    WriteTestFile(Target() + "/a.txt", "old a");
    WriteTestFile(Target() + "/b.txt", "old b");
    TBuiltEntry bad{"b.txt", "new b"};
    bad.wrongCrc = true;
    const auto report =
        ExtractAllFromZipFile(WriteZip("r.zip", {{"a.txt", "new a"}, bad}), Target());
    EXPECT_EQ(report.OutcomeOf("b.txt"), TEntryOutcome::BadCrc);
    EXPECT_EQ(ReadTestFile(Target() + "/a.txt"), "new a");
    EXPECT_EQ(ReadTestFile(Target() + "/b.txt"), "old b");
}

TEST_F(ArchiveTest, LinksPlantedInTheTargetAreNeverFollowed) {
    const QString outside = home.Path() + "/outside";
    WriteTestFile(outside + "/victim.txt", "precious");
    // The target has to exist before links can be made in it. Both links are asserted, as without
    // them the test would pass and prove nothing.
    QDir().mkpath(Target());
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (Target() + "/docs").toUtf8().constData()),
              0);
    ASSERT_EQ(::symlink((outside + "/victim.txt").toUtf8().constData(),
                        (Target() + "/readme.txt").toUtf8().constData()),
              0);
    const auto report =
        ExtractAllFromZipFile(WriteZip("trap.zip", {{"docs/guide.txt", "planted"},
                                                    {"readme.txt", "fresh"},
                                                    {"docs/victim.txt", "overwritten"}}),
                              Target());

    EXPECT_EQ(report.OutcomeOf("docs/guide.txt"), TEntryOutcome::CannotCreate);
    EXPECT_EQ(report.OutcomeOf("docs/victim.txt"), TEntryOutcome::CannotCreate);
    EXPECT_EQ(report.OutcomeOf("readme.txt"), TEntryOutcome::Extracted);
    // The two docs entries cover creating a new file through the link and overwriting one that is
    // already there.
    EXPECT_FALSE(QFile::exists(outside + "/guide.txt"));
    EXPECT_EQ(ReadTestFile(outside + "/victim.txt"), "precious");
    // The link with the entry's name was replaced by the entry's own file.
    EXPECT_FALSE(QFileInfo(Target() + "/readme.txt").isSymLink());
    EXPECT_EQ(ReadTestFile(Target() + "/readme.txt"), "fresh");
}

// The claimed size is checked against what the packed data could yield and against the free space.
// The four entries lie in both directions or not at all, and the honest one shows that a high but
// true ratio, 4 MiB of zeros, is still accepted.
TEST_F(ArchiveTest, EntriesClaimingMoreThanTheirDataOrTheDiskAreStopped) {
    const QByteArray zeros(4 << 20, '\0');
    TBuiltEntry storedLie{"stored.bin", "tiny"};
    // Stored data does not grow, so four bytes can never become the 1073741824 claimed here.
    storedLie.claimedSize = 1 << 30;
    TBuiltEntry deflateBomb{"bomb.bin", "x", 0, true};
    deflateBomb.claimedSize = 0x7fffffff; // far beyond what one deflated byte can make
    TBuiltEntry understated{"short.bin", zeros, 0, true};
    understated.claimedSize = 1000; // decodes to more than it claims
    TBuiltEntry honest{"zeros.bin", zeros, 0, true};

    const QString zip = WriteZip("bomb.zip", {storedLie, deflateBomb, understated, honest});
    const auto report = ExtractAllFromZipFile(zip, Target());
    EXPECT_EQ(report.OutcomeOf("stored.bin"), TEntryOutcome::TooLarge);
    EXPECT_EQ(report.OutcomeOf("bomb.bin"), TEntryOutcome::TooLarge);
    // Cut at its stored size, the data no longer matches its checksum.
    EXPECT_THAT(report.OutcomeOf("short.bin"),
                ::testing::AnyOf(TEntryOutcome::BadCrc, TEntryOutcome::Damaged));
    EXPECT_EQ(report.OutcomeOf("zeros.bin"), TEntryOutcome::Extracted);
    // The understated entry had already begun to produce data when it was stopped, so the listing
    // also proves that no partial file stays behind.
    EXPECT_EQ(QDir(Target()).entryList(QDir::Files | QDir::Hidden), QStringList{"zeros.bin"});

    // The same honest entry does not fit a disk with 1 MB free.
    TExtractOptions smallDisk;
    // A fixed answer makes the result independent of the real disk: 4194304 bytes are needed and
    // 1048576 are offered.
    smallDisk.freeBytes = [] { return uint64_t(1) << 20; };
    const auto full = ExtractAllFromZipFile(zip, home.Path() + "/full", smallDisk);
    EXPECT_EQ(full.OutcomeOf("zeros.bin"), TEntryOutcome::TooLarge);
    EXPECT_FALSE(QFile::exists(home.Path() + "/full/zeros.bin"));
}

TEST_F(ArchiveTest, DamagedArchivesAndOtherFiles) {
    const QByteArray zip = BuildZip({{"one.txt", "1"}, {"two.txt", "2"}});
    // Cut off: the directory at the end is gone.
    WriteTestFile(home.Path() + "/cut.zip", zip.left(zip.size() / 2));
    // Not an archive at all, whatever its name says.
    WriteTestFile(home.Path() + "/fake.zip", "<html>Not found</html>");
    // The directory claims a third entry it does not have.
    QByteArray more = zip;
    // The end record takes the last 22 bytes when the archive has no comment. Its entry counts,
    // for this disk and in total, are 16-bit little-endian values at offsets 8 and 10, so setting
    // the low bytes turns 2 into 3. Both are changed so that they still agree with each other.
    more[more.size() - 22 + 8] = 3;
    more[more.size() - 22 + 10] = 3;
    WriteTestFile(home.Path() + "/more.zip", more);

    // missing.zip is never written: a file that cannot be opened gives the same answers as one
    // that is not an archive.
    for (const char* name : {"cut.zip", "fake.zip", "missing.zip"}) {
        SCOPED_TRACE(name);
        const QString path = home.Path() + "/" + name;
        EXPECT_EQ(FindInstaller(path), kNotAZipFile);
        EXPECT_FALSE(ExtractAllFromZipFile(path, Target()).opened);
    }
    const auto report = ExtractAllFromZipFile(home.Path() + "/more.zip", Target());
    // Whatever could be read was extracted; the broken end stopped the walk.
    ASSERT_TRUE(report.opened);
    // This flag is what tells a broken directory from a sound one, since both entries were read
    // and extracted normally.
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(ReadTestFile(Target() + "/two.txt"), "2");
}

// Both fixtures hold a single entry with the contents of first.txt. The entry's name is taken from
// the report, and each archive gets its own target, so the second cannot pass on the file left by
// the first.
TEST_F(ArchiveTest, OldMethodFixturesExtractToDisk) {
    const QByteArray expected = ReadTestFile(kData + "/first.txt");
    for (const char* name : {"shrink.zip", "implode.zip"}) {
        SCOPED_TRACE(name);
        const QString target = Target() + "/" + name;
        const auto report = ExtractAllFromZipFile(kData + "/" + name, target);
        ASSERT_EQ(report.entries.size(), 1u);
        EXPECT_EQ(report.entries[0].outcome, TEntryOutcome::Extracted);
        EXPECT_EQ(ReadTestFile(target + "/" + report.entries[0].name), expected);
    }
}

// Debian's zip writes the archives, Debian's unzip extracts them beside us.
TEST_F(ArchiveTest, AgreesWithUnzipOnArchivesOfZip) {
    // The tree mixes data that packs well (63000 bytes of one repeated line), data that does not
    // (random bytes), an empty file, nested folders and a name with spaces. The test needs the zip
    // and unzip programs to be installed.
    const QString tree = home.Path() + "/tree";
    WriteTestFile(tree + "/text.txt", QByteArray("To be, or not to be.\n").repeated(3000));
    WriteTestFile(tree + "/random.bin", RandomBytes(200000));
    WriteTestFile(tree + "/deep/er/empty.txt", "");
    WriteTestFile(tree + "/deep/name with spaces.txt", "spaces");
    // From plain storing to the strongest packing, so that stored and deflated entries both occur.
    // The level with its dash becomes part of the file and folder names, which keeps the rounds
    // apart.
    for (const char* level : {"-0", "-1", "-9"}) {
        SCOPED_TRACE(level);
        const QString zip = home.Path() + "/z" + level + ".zip";
        QProcess zipper;
        // Archiving "." from inside the tree gives names relative to it; the paths compared below
        // rely on that.
        zipper.setWorkingDirectory(tree);
        zipper.start("zip", {"-q", "-r", level, zip, "."});
        ASSERT_TRUE(zipper.waitForFinished(60000));
        ASSERT_EQ(zipper.exitCode(), 0);

        const QString ours = home.Path() + "/ours" + level;
        const QString theirs = home.Path() + "/theirs" + level;
        const auto report = ExtractAllFromZipFile(zip, ours);
        for (const auto& entry : report.entries)
            EXPECT_EQ(entry.outcome, TEntryOutcome::Extracted) << entry.name.toStdString();
        // With -o unzip overwrites without asking, as a question would leave the test waiting for
        // input.
        ASSERT_EQ(QProcess::execute("unzip", {"-q", "-o", zip, "-d", theirs}), 0);
        for (const char* file :
             {"text.txt", "random.bin", "deep/er/empty.txt", "deep/name with spaces.txt"}) {
            // Existence is checked on its own because comparing contents alone could not tell an
            // empty file from one that was never made.
            EXPECT_TRUE(QFile::exists(ours + "/" + file)) << file;
            EXPECT_EQ(ReadTestFile(ours + "/" + file), ReadTestFile(theirs + "/" + file)) << file;
        }
    }
}

// Here the entry is really encrypted by zip, unlike the one in the mixed archive, which only
// carries the flag over plain data.
TEST_F(ArchiveTest, PasswordProtectedEntriesOfZipAreSkipped) {
    const QString tree = home.Path() + "/tree";
    WriteTestFile(tree + "/locked.txt", "secret");
    const QString zip = home.Path() + "/locked.zip";
    QProcess zipper;
    zipper.setWorkingDirectory(tree);
    zipper.start("zip", {"-q", "-P", "password", zip, "locked.txt"});
    ASSERT_TRUE(zipper.waitForFinished(60000));
    const auto report = ExtractAllFromZipFile(zip, Target());
    EXPECT_EQ(report.OutcomeOf("locked.txt"), TEntryOutcome::Encrypted);
    EXPECT_FALSE(QFile::exists(Target() + "/locked.txt"));
}

} // namespace

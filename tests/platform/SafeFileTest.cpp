// Files replaced by a spare that trades places with them: every write leaves the old or
// the new bytes, and files written again and again make no new file each time.
#include "platform/SafeFile.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace {

class SafeFileTest : public TempHomeTest {
protected:
    void TearDown() override { ReleaseSpareFiles(); }
    QString Folder() const { return home.Path() + "/records"; }
    QStringList Spares() const {
        return QDir(Folder()).entryList({".zarvo-spare-*"}, QDir::Files | QDir::Hidden);
    }
    // Inode numbers of every file of the folder.
    QSet<quint64> Inodes() const {
        QSet<quint64> inodes;
        for (const QString& name : QDir(Folder()).entryList(QDir::Files | QDir::Hidden)) {
            struct stat st {};
            if (::stat(QFile::encodeName(Folder() + "/" + name).constData(), &st) == 0)
                inodes.insert(st.st_ino);
        }
        return inodes;
    }
    static int Mode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
};

TEST_F(SafeFileTest, FilesWrittenAgainAndAgainTradePlacesWithOneSpare) {
    QDir().mkpath(Folder());
    const QStringList names = {"A.dat", "B.dat", "C.dat"};
    for (const QString& name : names)
        ASSERT_TRUE(WriteFileBySpare(Folder() + "/" + name, name.toUtf8() + " first", 0600, nullptr,
                                     false));
    // the first writes made the files; from the next on, the files and the spare trade places
    ASSERT_TRUE(WriteFileBySpare(Folder() + "/A.dat", "A second", 0600, nullptr, false));
    const QSet<quint64> inodes = Inodes();
    for (int round = 0; round < 10; ++round) {
        for (const QString& name : names) {
            const QByteArray data = name.toUtf8() + " round " + QByteArray::number(round);
            ASSERT_TRUE(
                WriteFileBySpare(Folder() + "/" + name, data, 0600, nullptr, round % 2 == 0));
            EXPECT_EQ(ReadTestFile(Folder() + "/" + name), data);
        }
        EXPECT_EQ(Inodes(), inodes) << "a write made a new file in round " << round;
    }
    EXPECT_EQ(Spares().size(), 1);
    for (const QString& name : names)
        EXPECT_EQ(Mode(Folder() + "/" + name), 0600);
    ReleaseSpareFiles();
    EXPECT_TRUE(Spares().isEmpty());
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden), names);
}

TEST_F(SafeFileTest, AWriteSucceedsWhateverBecameOfTheSpare) {
    QDir().mkpath(Folder());
    const QString path = Folder() + "/R.dat";
    ASSERT_TRUE(WriteFileBySpare(path, "one", 0600, nullptr, false));
    ASSERT_TRUE(WriteFileBySpare(path, "two", 0644, nullptr, false));
    EXPECT_EQ(Mode(path), 0644);
    ASSERT_EQ(Spares().size(), 1);
    // another program's start cleans leftovers up: the spare goes behind this one's back
    ASSERT_TRUE(QFile::remove(Folder() + "/" + Spares().first()));
    ASSERT_TRUE(WriteFileBySpare(path, "three", 0600, nullptr, true));
    EXPECT_EQ(ReadTestFile(path), "three");
    // a folder that is gone: nothing written, the old bytes stay where they were
    EXPECT_FALSE(WriteFileBySpare(home.Path() + "/gone/R.dat", "x", 0600, nullptr, false));
    EXPECT_EQ(ReadTestFile(path), "three");
}

} // namespace

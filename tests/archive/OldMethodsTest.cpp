// The shrunk and imploded decoders against real archives of old zip programs.
#include "archive/Explode.h"
#include "archive/ShrinkEncoder.h"
#include "archive/Unshrink.h"
#include "archive/ZipArchive.h"
#include "archive/ZipBuilder.h"
#include "support/TempHome.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kData = QStringLiteral(ZARVO_ARCHIVE_DATA);

QByteArray ReadAll(TZipArchive& archive, size_t index, TEntryOutcome& outcome) {
    QByteArray out;
    outcome = archive.Read(index, [&](const uint8_t* data, size_t size) {
        out.append(reinterpret_cast<const char*>(data), qsizetype(size));
        return true;
    });
    return out;
}

struct TFixture {
    const char* file;
    const char* entry;
    uint16_t method;
};

class OldMethods : public ::testing::TestWithParam<TFixture> {};

TEST_P(OldMethods, ExtractByteExact) {
    const QByteArray expected = ReadTestFile(kData + "/first.txt");
    ASSERT_EQ(expected.size(), 1092);
    auto archive = TZipArchive::Open(kData + "/" + GetParam().file);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Entries().size(), 1u);
    EXPECT_EQ(archive->Entries()[0].name, GetParam().entry);
    EXPECT_EQ(archive->Entries()[0].method, GetParam().method);
    TEntryOutcome outcome;
    const QByteArray data = ReadAll(*archive, 0, outcome);
    EXPECT_EQ(outcome, TEntryOutcome::Extracted);
    EXPECT_EQ(data, expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OldMethods,
                         ::testing::Values(TFixture{"shrink.zip", "FIRST.TXT", Shrunk},
                                           TFixture{"implode.zip", "first.txt", Imploded}));

} // namespace

namespace {

// Data of our own shrink compressor, which fills the table and clears it partially, both
// when it is full and at arbitrary moments. Debian's unzip extracts it too, so the
// compressor and our decoder both agree with an independent reader.
struct TShrinkCase {
    const char* name;
    QByteArray data;
    int clearEvery;
};

QByteArray TextLike(qsizetype size) {
    const QList<QByteArray> words = {"the ",   "play ", "of ",      "Hamlet ", "is ",
                                     "above ", "all ",  "others\n", "most ",   "stupendous, "};
    QByteArray out;
    quint32 state = 7;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % words.size()];
        if ((state >> 8) % 7 == 0) out += char('A' + (state >> 20) % 26);
    }
    return out.left(size);
}

class ShrinkRoundTrip : public TempHomeTest {};

TEST_F(ShrinkRoundTrip, PartialClearsAgreeWithUnzip) {
    QByteArray ramp;
    for (int i = 0; i < 150000; ++i)
        ramp.append(char((qint64(i) * i) >> 7));
    const QList<TShrinkCase> cases = {
        {"text.txt", TextLike(300000), 0},
        {"cleared.txt", TextLike(120000), 300},
        {"ramp.bin", ramp, 0},
        {"zeros.bin", QByteArray(200000, '\0'), 0},
        {"one.txt", "x", 0},
        {"kwkwk.txt", "abababababababababa", 0},
    };
    QList<TBuiltEntry> entries;
    for (const TShrinkCase& c : cases) {
        TBuiltEntry entry{c.name, c.data, Shrunk};
        entry.payload = Shrink(c.data, c.clearEvery);
        entries.append(entry);
    }
    const QString zip = home.Path() + "/shrunk.zip";
    WriteTestFile(zip, BuildZip(entries));

    auto archive = TZipArchive::Open(zip);
    ASSERT_TRUE(archive);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        TEntryOutcome outcome;
        EXPECT_EQ(ReadAll(*archive, size_t(i), outcome), cases[i].data);
        EXPECT_EQ(outcome, TEntryOutcome::Extracted);
        QProcess unzip;
        unzip.start("unzip", {"-p", zip, cases[i].name});
        ASSERT_TRUE(unzip.waitForFinished(60000));
        EXPECT_EQ(unzip.readAllStandardOutput(), cases[i].data);
    }
}

} // namespace

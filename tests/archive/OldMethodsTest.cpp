// The shrunk and imploded decoders against real archives of old zip programs.
#include "archive/Explode.h"
#include "archive/ImplodeEncoder.h"
#include "archive/ShrinkEncoder.h"
#include "archive/Unshrink.h"
#include "archive/ZipArchive.h"
#include "archive/ZipBuilder.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kData = QStringLiteral(ZARVO_ARCHIVE_DATA);

// Joins the chunks that Read passes to the callback and gives the outcome back through the
// reference. Bytes delivered before a failure are returned as well, so the outcome has to be
// looked at to know whether the entry was read to its end.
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
    // Checked first, so that a changed reference file, for instance one with converted line
    // endings, fails here and does not look like a decoder error.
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
                                           TFixture{"implode.zip", "first.txt", Imploded}),
                         [](const ::testing::TestParamInfo<TFixture>& info) {
                             // Becomes the last part of the test name, as in
                             // Fixtures/OldMethods.ExtractByteExact/Shrunk. GoogleTest needs these
                             // names to be unique and made of letters, digits and underscores.
                             return info.param.method == Shrunk ? "Shrunk" : "Imploded";
                         });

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

// Repeats itself exactly on every run, since the generator starts from a fixed state and its
// quint32 arithmetic wraps in a defined way. The first step turns 7 into 3429651764; shifted by 16
// that is 52332, and 52332 % 10 picks word 2, "of ". The higher bits are used because the low bits
// of such a generator repeat after short periods.
QByteArray TextLike(qsizetype size) {
    const QList<QByteArray> words = {"the ",   "play ", "of ",      "Hamlet ", "is ",
                                     "above ", "all ",  "others\n", "most ",   "stupendous, "};
    QByteArray out;
    quint32 state = 7;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % words.size()];
        // About one round in seven adds a capital letter, which breaks up the repeated phrases and
        // gives the compressors new strings to enter.
        if ((state >> 8) % 7 == 0) out += char('A' + (state >> 20) % 26);
    }
    // The last word may run past the wanted size, so the surplus is cut off.
    return out.left(size);
}

class OwnCompressors : public TempHomeTest {};

TEST_F(OwnCompressors, PartialClearsAgreeWithUnzip) {
    QByteArray ramp;
    // The square needs 64 bits: 149999 squared is about 22.5 thousand million, far beyond a 32-bit
    // int. The cast to char then keeps the low byte.
    for (int i = 0; i < 150000; ++i)
        ramp.append(char((qint64(i) * i) >> 7));
    // kwkwk.txt makes the compressor send a code right after entering it: "aba" gets code 259 and
    // 259 is the very next code written. A decoder has not completed that entry yet and must
    // derive its last byte from the string before it.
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
        // BuildZip stores this payload but still takes the checksum and the uncompressed size from
        // data, so both readers check their result against the original bytes.
        entry.payload = Shrink(c.data, c.clearEvery);
        entries.append(entry);
    }
    // Differs from the first entry in name and checksum alone, so BadCrc can only come from the
    // comparison at the end, not from a broken stream. It is appended last and so has the index
    // cases.size().
    TBuiltEntry wrong = entries[0];
    wrong.name = "wrong-crc.txt";
    wrong.wrongCrc = true;
    entries.append(wrong);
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
        // With -p, unzip writes nothing but the contents of the entry to its output, which can be
        // compared byte for byte.
        unzip.start("unzip", {"-p", zip, cases[i].name});
        ASSERT_TRUE(unzip.waitForFinished(60000));
        EXPECT_EQ(unzip.readAllStandardOutput(), cases[i].data);
    }
    TEntryOutcome outcome;
    ReadAll(*archive, size_t(cases.size()), outcome);
    EXPECT_EQ(outcome, TEntryOutcome::BadCrc);
}

} // namespace

namespace {

// Our implode compressor in each of the four modes, read back by our decoder and by
// Debian's unzip.
TEST_F(OwnCompressors, ImplodedModesAgreeWithUnzip) {
    QByteArray data = TextLike(30000);
    data += QByteArray(1000, 'z');                  // matches longer than the length escape
    data += RandomBytes(5000, 3);                   // mostly literals
    data += data.mid(20000, 3000);                  // distances near the 8 KB limit
    data += QByteArray("abcabcabcabcabcabcabcabc"); // matches overlapping their output
    // The names give the window and the number of trees: 4k2 has a 4 KB window and two trees, 8k3
    // an 8 KB window and the third tree for literals.
    struct TMode {
        const char* name;
        bool bigWindow;
        bool literalTree;
    };
    const TMode modes[] = {{"4k2.txt", false, false},
                           {"4k3.txt", false, true},
                           {"8k2.txt", true, false},
                           {"8k3.txt", true, true}};
    QList<TBuiltEntry> entries;
    for (const TMode& mode : modes) {
        TBuiltEntry entry{mode.name, data, Imploded};
        // The readers learn the mode from these header bits, so they must match the arguments
        // given to Implode. For 8k3.txt the value is 2 | 4 = 6; a wrong bit would have the payload
        // read with another window or another set of trees.
        entry.flags = uint16_t((mode.bigWindow ? 2 : 0) | (mode.literalTree ? 4 : 0));
        entry.payload = Implode(data, mode.bigWindow, mode.literalTree);
        // A compressor that found no matches could still pass the round trip, so the size is
        // checked as well.
        EXPECT_LT(entry.payload.size(), data.size() / 2) << mode.name;
        entries.append(entry);
    }
    const QString zip = home.Path() + "/imploded.zip";
    WriteTestFile(zip, BuildZip(entries));
    auto archive = TZipArchive::Open(zip);
    ASSERT_TRUE(archive);
    for (size_t i = 0; i < std::size(modes); ++i) {
        SCOPED_TRACE(modes[i].name);
        TEntryOutcome outcome;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both large arrays.
        EXPECT_TRUE(ReadAll(*archive, i, outcome) == data);
        EXPECT_EQ(outcome, TEntryOutcome::Extracted);
        QProcess unzip;
        unzip.start("unzip", {"-p", zip, modes[i].name});
        ASSERT_TRUE(unzip.waitForFinished(60000));
        EXPECT_TRUE(unzip.readAllStandardOutput() == data);
    }
}

} // namespace

namespace {

// The directory records of old-method entries are read by us, not by minizip: a record
// that points outside the archive, or to a ZIP64 offset it does not carry, is damage.
TEST(OldMethodsDirectory, RecordsPointingNowhereAreDamaged) {
    // The first value is the ZIP64 marker, which promises the real offset in an extra field that
    // BuildZip does not write. The second lies far behind the end of the archive. The third lies
    // inside it, but one byte past the start of the local header, so no signature is found there.
    for (const uint32_t offset : {0xffffffffu, 0x7ffffff0u, 1u}) {
        SCOPED_TRACE(offset);
        QByteArray zip = BuildZip({{"a.txt", "abc", Shrunk}});
        // The signature of a central directory record. The local header and its data come first,
        // so the position must be above 0.
        const qsizetype record = zip.indexOf("PK\x01\x02");
        ASSERT_GT(record, 0);
        // Byte 42 of the record is the local header offset: 4 bytes of signature, 2 of made by, 26
        // of common fields and 10 from the comment length to the external attributes come before
        // it. It is written low byte first.
        for (int i = 0; i < 4; ++i)
            zip[record + 42 + i] = char((offset >> (8 * i)) & 0xff);
        auto archive =
            TZipArchive::Open(TZipSource::FromMemory(zip.constData(), size_t(zip.size())));
        // Opening still succeeds, as the directory itself can be read; the damage shows when the
        // entry is read.
        ASSERT_TRUE(archive);
        TEntryOutcome outcome;
        ReadAll(*archive, 0, outcome);
        EXPECT_EQ(outcome, TEntryOutcome::Damaged);
    }
}

} // namespace

// The shrunk and imploded decoders against real archives of old zip programs.
#include "archive/Explode.h"
#include "archive/Unshrink.h"
#include "archive/ZipArchive.h"
#include "support/TempHome.h"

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

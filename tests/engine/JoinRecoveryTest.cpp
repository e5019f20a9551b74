// The join resumes from every state a crash can leave, and never loses a byte it has not
// put somewhere safe.
#include "engine/Unit_CombineParts.h"
#include "support/TempHome.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

class JoinRecoveryTest : public TempHomeTest {
protected:
    QString Base() const { return home.Path() + "/parts/ABCDEFGH"; }
    QString Part(qint64 start) const { return Base() + "." + QString::number(start); }
    QString Output() const { return home.Path() + "/out/file.bin"; }

    struct Outcome {
        bool complete = false;
        QStringList messages;
    };
    Outcome Join(qint64 size) {
        Outcome outcome;
        bool finished = false;
        TCombineParts::Start({Base(), Output(), size},
                             {{},
                              [&](const QString& m) { outcome.messages.append(m); },
                              [&](bool complete) {
                                  finished = true;
                                  outcome.complete = complete;
                              }});
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
        QTest::qWait(20); // messages are queued before the end is
        return outcome;
    }
    QStringList Left() const { return QDir(home.Path() + "/parts").entryList(QDir::Files); }

    const QByteArray whole = RandomBytes(300'000, 41);
};

TEST_F(JoinRecoveryTest, ResumesFromEveryStateACrashLeaves) {
    const qint64 a = 100'000, b = 200'000;
    struct Case {
        const char* name;
        QByteArray first;     // the first part file as the crash left it
        QList<qint64> later;  // later part files still on disk (each whole)
    };
    const Case cases[] = {
        {"before the join", whole.left(a), {a, b}},
        {"the second part appended, not yet deleted", whole.left(b), {a, b}},
        {"the second part appended and deleted", whole.left(b), {b}},
        {"every part appended, the last not yet deleted", whole, {b}},
        {"a part that ran past its range", whole.left(a + 10), {a, b}},
        // stopped before the record knew it was split: the first part fetched everything
        // while the later part files stayed empty
        {"later parts left empty", whole, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.Path() + "/parts").removeRecursively();
        QFile::remove(Output());
        WriteTestFile(Part(0), c.first);
        for (qint64 start : c.later)
            WriteTestFile(Part(start), whole.mid(start, (start == a ? b : whole.size()) - start));
        if (c.later.isEmpty()) {
            WriteTestFile(Part(a), {});
            WriteTestFile(Part(b), {});
        }
        const Outcome o = Join(whole.size());
        EXPECT_TRUE(o.complete) << o.messages.join("; ").toStdString();
        EXPECT_EQ(ReadTestFile(Output()), whole);
        EXPECT_EQ(Left(), QStringList());
    }
}

TEST_F(JoinRecoveryTest, AJoinThatCannotFinishKeepsEveryPart) {
    struct Case {
        const char* name;
        QList<qint64> parts;
    };
    // a missing middle part; a first part that is gone (a file at the output's place is
    // someone's: it is never appended to)
    const Case cases[] = {{"a gap", {0, 200'000}}, {"no first part", {100'000, 200'000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.Path() + "/parts").removeRecursively();
        WriteTestFile(Output(), "someone's file");
        for (qint64 start : c.parts) WriteTestFile(Part(start), whole.mid(start, 100'000));
        const Outcome o = Join(whole.size());
        EXPECT_FALSE(o.complete);
        EXPECT_EQ(o.messages.size(), 1);
        EXPECT_EQ(Left().size(), c.parts.size());
        EXPECT_EQ(ReadTestFile(Output()), "someone's file");
    }
}

} // namespace

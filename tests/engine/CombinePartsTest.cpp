/*
 * Joins the part files of a download into the finished file and checks the bytes, the messages and
 * which parts are left, then how the virus scanner is started on the result. Parts lie side by
 * side as Base() plus a dot and their starting offset. Most tests write them with MakePart, pass
 * the expected total to Run and compare Output() with the parts put together in memory. Run waits
 * in the event loop for the finishing callback, so the files can be examined as soon as it
 * returns. Scanner settings go through the options store and must be written before the join
 * starts.
 */
#include "engine/Unit_CombineParts.h"
#include "foundation/Unit_Registry.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

namespace {

class CombinePartsTest : public TempHomeTest {
protected:
    QString Base() const { return home.Path() + "/parts/ABCDEFGH"; }
    // The tests don't create the out folder themselves; one of them puts a plain file in its place
    // to make the join fail.
    QString Output() const { return home.Path() + "/out/file.bin"; }

    // Writes the part and returns its bytes. The generator is seeded from the offset, so the same
    // offset and size always give the same content, while parts at different offsets differ and a
    // wrong order is noticed. MakePart(600000, 400000) writes ABCDEFGH.600000.
    QByteArray MakePart(qint64 offset, int size) {
        QByteArray data(size, '\0');
        QRandomGenerator gen(quint32(offset + 7));
        for (char& c : data)
            c = char(gen.bounded(256));
        WriteTestFile(Base() + "." + QString::number(offset), data);
        return data;
    }

    struct Outcome {
        bool finished = false, complete = false;
        QStringList statuses, messages;
    };

    // Takes the expected total length, or -1 when it is unknown. The callbacks are, in order,
    // status text, message and end of the job; they write into the local outcome while qWaitFor
    // keeps the event loop running.
    Outcome Run(qint64 size) {
        Outcome outcome;
        TCombineParts::Start({Base(), Output(), size},
                             {[&](const QString& s) { outcome.statuses.append(s); },
                              [&](const QString& m) { outcome.messages.append(m); },
                              [&](bool complete) {
                                  outcome.finished = true;
                                  outcome.complete = complete;
                              }});
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.finished; }, 30000));
        return outcome;
    }
};

TEST_F(CombinePartsTest, JoinsPartsInOrderAndDeletesThem) {
    const QByteArray whole = MakePart(0, 600000) + MakePart(600000, 400000);
    const Outcome o = Run(1000000);
    EXPECT_TRUE(o.complete);
    EXPECT_TRUE(o.messages.isEmpty());
    EXPECT_EQ(ReadTestFile(Output()), whole);
    EXPECT_FALSE(QFile::exists(Base() + ".0"));
    EXPECT_FALSE(QFile::exists(Base() + ".600000"));
    ASSERT_FALSE(o.statuses.isEmpty());
    EXPECT_EQ(o.statuses.first(), "Combining files (0%)");
    EXPECT_EQ(o.statuses.last(), "Combining files (100%)");
    // A copy, because removeDuplicates changes the list; it returns how many entries it removed,
    // so 0 means no text came twice.
    QStringList statuses = o.statuses;
    EXPECT_EQ(statuses.removeDuplicates(), 0); // each text is reported once
}

TEST_F(CombinePartsTest, WhatMustComeFirstRunsOnceTheBytesAreJoinedAndBeforeTheFileIsInPlace) {
    const QByteArray whole = MakePart(0, 3000) + MakePart(3000, 2000);
    int calls = 0;
    // Both start at the value that fails the test, so a hook that never runs can't pass.
    bool joinedFirst = false, outputThere = true;
    bool finished = false, complete = false;
    TCombineParts::TJob job{Base(), Output(), 5000};
    job.BeforeDelivery = [&] {
        ++calls;
        // Has to be looked at inside the hook, since afterwards the first part has been moved
        // away. At this point .0 must have grown from 3000 to 5000 bytes and .3000 must be gone.
        joinedFirst = QFileInfo(Base() + ".0").size() == 5000 && !QFile::exists(Base() + ".3000");
        outputThere = QFile::exists(Output());
    };
    // Started directly because Run builds a job without the hook. The status and message callbacks
    // are left empty, which the join has to accept.
    TCombineParts::Start(job, {{}, {}, [&](bool c) {
                                   finished = true;
                                   complete = c;
                               }});
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
    EXPECT_TRUE(complete);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(joinedFirst);
    EXPECT_FALSE(outputThere);
    EXPECT_EQ(ReadTestFile(Output()), whole);
}

TEST_F(CombinePartsTest, UnknownLengthTakesTheSinglePartsSize) {
    const QByteArray part = MakePart(0, 65536);
    const Outcome o = Run(-1);
    EXPECT_TRUE(o.complete);
    EXPECT_EQ(ReadTestFile(Output()), part);
}

TEST_F(CombinePartsTest, MissingMiddlePartStopsAndKeepsTheRest) {
    const QByteArray first = MakePart(0, 1000);
    // Leaves a gap from 1000 to 1999. The join looks for a part named after the offset it has
    // reached, so the message names .1000.
    MakePart(2000, 1000);
    const Outcome o = Run(3000);
    EXPECT_FALSE(o.complete);
    EXPECT_EQ(o.messages, QStringList{"Couldn't open " + Base() + ".1000"});
    EXPECT_EQ(ReadTestFile(Base() + ".0"), first);
    EXPECT_FALSE(QFile::exists(Output()));
    EXPECT_TRUE(QFile::exists(Base() + ".2000"));
}

TEST_F(CombinePartsTest, AnInterruptedJoinResumesWithoutLosingBytes) {
    // as a crash leaves it: the second part half appended to the first
    const QByteArray a = MakePart(0, 5000);
    const QByteArray b = MakePart(5000, 3000);
    const QByteArray c = MakePart(8000, 2000);
    // The first part now has 6234 bytes while .5000 is still whole. Only the remaining 1766 bytes
    // of b may be added before c; appending b in full would give 11234 bytes instead of 10000.
    WriteTestFile(Base() + ".0", a + b.left(1234));
    const Outcome o = Run(10000);
    EXPECT_TRUE(o.complete);
    EXPECT_EQ(ReadTestFile(Output()), a + b + c);
}

TEST_F(CombinePartsTest, EveryStateAKilledJoinLeavesResumesToTheSameFile) {
    // The join appends every later part to the first, flushes the first once, then
    // deletes the later parts and moves the first into place: a kill may stop it anywhere.
    struct Case {
        const char* name;
        qint64 grownBy;        // bytes of the later parts already appended to the first
        QList<qint64> deleted; // later parts already deleted
    };
    const Case cases[] = {
        {"before anything was appended", 0, {}},
        {"in the middle of the second part", 3000 + 700, {}},
        {"every part appended, none deleted", 5000, {}},
        {"while the later parts were deleted", 5000, {4000}},
        {"every later part deleted, the first not yet moved", 5000, {4000, 7000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's join deleted the parts, so they are all written again before this
        // case's state is set up.
        const QByteArray a = MakePart(0, 4000);
        const QByteArray b = MakePart(4000, 3000);
        const QByteArray d = MakePart(7000, 2000);
        const QByteArray whole = a + b + d;
        // The grown first part is a prefix of the whole file: with 3700 bytes appended it has
        // 7700, all of b and the first 700 of d.
        WriteTestFile(Base() + ".0", whole.left(4000 + c.grownBy));
        for (qint64 start : c.deleted) QFile::remove(Base() + "." + QString::number(start));
        // Otherwise the file from the previous case would satisfy the comparison below.
        QFile::remove(Output());
        const Outcome o = Run(9000);
        EXPECT_TRUE(o.complete);
        EXPECT_TRUE(o.messages.isEmpty()) << o.messages.join('\n').toStdString();
        EXPECT_EQ(ReadTestFile(Output()), whole);
        for (qint64 start : {0, 4000, 7000})
            EXPECT_FALSE(QFile::exists(Base() + "." + QString::number(start))) << start;
    }
}

TEST_F(CombinePartsTest, OutputThatCannotBeCreatedTouchesNoPart) {
    MakePart(0, 100);
    // A plain file named out means the folder can't be created, so the output can't be opened.
    WriteTestFile(home.Path() + "/out", "a file where the folder should be");
    const Outcome o = Run(100);
    EXPECT_FALSE(o.complete);
    EXPECT_EQ(o.messages, QStringList{"Couldn't open " + Output()});
    EXPECT_TRUE(QFile::exists(Base() + ".0"));
}

TEST_F(CombinePartsTest, VirusScannerGetsTheFileAsOneArgument) {
    // With no scanner set, the command is empty.
    EXPECT_TRUE(TCombineParts::VirusScannerCommand("/x/a.zip").isEmpty());
    WriteString("Options", "AntivirusExecutablePath", "/opt/scan");
    WriteString("Options", "AntivirusExecutableParameters", "--quiet \"--log=/tmp/a b\"");
    // The quotes in the parameters keep "--log=/tmp/a b" together and are dropped. The path comes
    // last as a single list entry, with its spaces and shell characters unchanged.
    EXPECT_EQ(TCombineParts::VirusScannerCommand("/x/$(rm -rf ~) a.zip"),
              (QStringList{"/opt/scan", "--quiet", "--log=/tmp/a b", "/x/$(rm -rf ~) a.zip"}));
}

TEST_F(CombinePartsTest, TheVirusScannerIsStartedOnTheJoinedFile) {
    // a scanner that adds a line with the arguments it was given to a file
    const QString scanner = home.Path() + "/scan.sh";
    const QString record = home.Path() + "/scanned";
    // Each argument is printed in its own brackets, so one split at a space would show as two
    // pairs. Lines are appended, so a second start would leave a second line.
    WriteTestFile(
        scanner,
        ("#!/bin/sh\nline=$(printf '[%s]' \"$@\")\necho \"$line\" >> '" + record + "'\n").toUtf8());
    QFile(scanner).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteString("Options", "AntivirusExecutablePath", scanner);
    WriteString("Options", "AntivirusExecutableParameters", "--quiet \"--log=a b\"");
    for (const bool checking : {false, true}) {
        WriteBool("Options", "VirusChecking", checking);
        const QByteArray part = MakePart(0, 1000);
        EXPECT_TRUE(Run(1000).complete);
        EXPECT_EQ(ReadTestFile(Output()), part);
    }
    // one line: only the run with checking on started it
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadTestFile(record).endsWith('\n'); }, 30000));
    EXPECT_EQ(ReadTestFile(record), "[--quiet][--log=a b][" + Output().toUtf8() + "]\n");
}

} // namespace

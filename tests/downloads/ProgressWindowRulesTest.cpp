/*
 * Checks the text helpers of a download's progress window and the table model that lists its
 * connection slots. The helpers are called with plain values and their strings compared. The model
 * tests share a fixture of four slots: each test has the model follow the slot list, changes slots
 * or the list, then tells the model and reads back cell texts, slot pointers and signal counts.
 * The model is told of each change by a call, so the order "change first, then notify" matters
 * throughout.
 */
#include "downloads/ProgressWindowRules.h"
#include "engine/Unit_PartDownloadSlots.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "mirrors/Unit_FileMirror.h"
#include "support/QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(ProgressWindowTexts, CaptionShowsPercentOnlyOnceTheSizeIsKnown) {
    struct Case {
        qint64 received, size;
        QString caption;
    };
    const Case cases[] = {
        {0, -1, "setup.exe"},          // the server gave no size
        {5000, -1, "setup.exe"},
        {0, 0, "setup.exe"},           // not asked yet
        {0, 100, "0% setup.exe"},
        {42, 100, "42% setup.exe"},
        {1, 3, "33% setup.exe"},       // rounded down
        {2, 3, "67% setup.exe"},       // rounded up
        {1'999'999'999, 2'000'000'000, "100% setup.exe"},
        {2'000'000'000, 2'000'000'000, "100% setup.exe"},
    };
    // The full path goes in and only the file name comes out. The caption can read 100% before the
    // last byte is in: 1,999,999,999 of 2,000,000,000 is 99.99999995%, which rounds up.
    for (const Case& c : cases)
        EXPECT_EQ(ProgressCaption(c.received, c.size, "/home/me/Downloads/setup.exe"), c.caption)
            << c.received << " of " << c.size;
}

TEST(ProgressWindowTexts, SizeRateStatusAndPause) {
    // A size of -1 is spelled out as "Unknown", while the received amount is still formatted as
    // usual.
    EXPECT_EQ(ReceivedOfTotalText(2'500'000, -1),
              BytesToPresentableString(2'500'000) + " of Unknown");
    EXPECT_EQ(ReceivedOfTotalText(0, 6'000'000), "0 B of " + BytesToPresentableString(6'000'000));

    // The unit is added to a number only, so "N/A" passes through as it is.
    EXPECT_EQ(RateLabelText("N/A"), "N/A");
    EXPECT_EQ(RateLabelText("118.4"), "118.4 kB/sec");

    // A retry countdown written after the status stays until the status changes.
    EXPECT_EQ(StatusLabelText("Couldn't connect to host (12)", "Couldn't connect to host"),
              "Couldn't connect to host (12)");
    // The first argument is the text the label has now, the second the plain status. An empty
    // label has nothing worth keeping and takes the status.
    EXPECT_EQ(StatusLabelText("Couldn't connect to host (12)", "Contacting host"),
              "Contacting host");
    EXPECT_EQ(StatusLabelText("", "Downloading"), "Downloading");

    const TVocabulary& v = Vocabulary();
    EXPECT_TRUE(PauseAllowed(v.Yes));
    // Unknown resume support still allows pausing; only a definite No or an empty value refuses
    // it.
    EXPECT_TRUE(PauseAllowed(v.Unknown));
    EXPECT_FALSE(PauseAllowed(v.No));
    EXPECT_FALSE(PauseAllowed(""));
}

TEST(ProgressWindowTexts, RateLabelsChangeOnTheFirstUpdateAndThenOnEveryNinth) {
    // The count lives in this object, so one instance has to serve all updates. After a due call
    // the next eight are not due: 0, then 9, 18 and 27 within 30 updates.
    TRateCountdown countdown;
    QList<int> due;
    for (int update = 0; update < 30; ++update)
        if (countdown.Due()) due.append(update);
    EXPECT_EQ(due, QList<int>({0, 9, 18, 27}));
}

// Four connections of one download, two of them on mirrors.
class SlotRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // slot[3] is never given a mirror, a size or a status, so it shows what a fresh slot looks
        // like.
        for (int i = 0; i < 4; ++i) slot[i] = slots.NewSlot();
        slot[0]->Mirror = &main;
        slot[1]->Mirror = &mirror;
        slot[2]->Mirror = &main;
        slot[1]->DoneBytes = 150'000;
        slot[2]->StatusText = "Downloading";
    }
    QStringList Column(int column) const {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.data(model.index(row, column), Qt::DisplayRole).toString());
        return texts;
    }
    QList<TPartDownloadSlot*> RowSlots() const {
        QList<TPartDownloadSlot*> list;
        for (int row = 0; row < model.rowCount(); ++row) list.append(model.SlotAt(row));
        return list;
    }

    TFileMirror main{"http://downloads.example.org/pub/setup.exe"};
    TFileMirror mirror{"ftp://mirror.example.net/setup.exe"};
    // Members are destroyed in reverse order: the tester goes before the model, the model before
    // the slots, and the slots before the mirrors they point to.
    TPartDownloadSlots slots;
    TPartDownloadSlot* slot[4] = {};
    TSlotRowsModel model;
    // Listens to the model's signals and aborts the test run when a change breaks the rules of Qt
    // item models, even if no expectation looks at it.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(SlotRowsTest, OneRowPerSlotWithNumberSizeStatusAndHost) {
    model.Follow(slots);
    EXPECT_EQ(RowSlots(), QList<TPartDownloadSlot*>({slot[0], slot[1], slot[2], slot[3]}));
    EXPECT_EQ(Column(TSlotRowsModel::ColNumber), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(Column(TSlotRowsModel::ColSize),
              QStringList({"0 B", BytesToPresentableString(150'000), "0 B", "0 B"}));
    EXPECT_EQ(Column(TSlotRowsModel::ColStatus),
              QStringList({"Idle", "Idle", "Downloading", "Idle"}));
    // A slot that has no mirror yet shows no host.
    EXPECT_EQ(Column(TSlotRowsModel::ColLocation),
              QStringList({"downloads.example.org", "mirror.example.net",
                           "downloads.example.org", ""}));
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c)
        headers.append(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_EQ(headers, QStringList({"#", "Size", "Status", "Location"}));
}

TEST_F(SlotRowsTest, RemovedRowLeavesTheOthersWithTheirSlotsNumberedAgain) {
    model.Follow(slots);
    slots.DeleteSlot(1);
    // The list has already dropped the slot by now, so the row is found by pointer and not by
    // position.
    model.RemoveSlot(slot[1]);
    EXPECT_EQ(RowSlots(), QList<TPartDownloadSlot*>({slot[0], slot[2], slot[3]}));
    EXPECT_EQ(Column(TSlotRowsModel::ColNumber), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Column(TSlotRowsModel::ColStatus), QStringList({"Idle", "Downloading", "Idle"}));

    // Slots without a row are left alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The spy was created after the removal, so it counts signals from these three calls alone.
    model.RemoveSlot(slot[1]);
    model.UpdateSlot(slot[1]);
    model.UpdateSlot(nullptr);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(changed.count(), 0);

    // The rows already are the slots: following them again rebuilds nothing.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A needless reset would cost an attached view its selection and current row.
    model.Follow(slots);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(RowSlots(), QList<TPartDownloadSlot*>({slot[0], slot[2], slot[3]}));
}

TEST_F(SlotRowsTest, RowsAreRebuiltWhenTheyAreNotTheSlotsInOrder) {
    model.Follow(slots);
    // A slot taking a range in the middle.
    TPartDownloadSlot* inserted = slots.InsertSlot(2);
    // The new slot sits at index 2 and pushes slot[2] and slot[3] down, so appending a row would
    // give the wrong order.
    model.Follow(slots);
    EXPECT_EQ(RowSlots(), QList<TPartDownloadSlot*>({slot[0], slot[1], inserted, slot[2], slot[3]}));
    EXPECT_EQ(Column(TSlotRowsModel::ColNumber), QStringList({"1", "2", "3", "4", "5"}));

    // One slot went and another came while the window did not hear of it: as many slots
    // as rows, but not the same ones.
    slots.DeleteSlot(0);
    TPartDownloadSlot* appended = slots.NewSlot();
    // Five rows face five slots here, so comparing counts would miss the change; the pointers have
    // to be compared row by row.
    model.Follow(slots);
    EXPECT_EQ(RowSlots(), QList<TPartDownloadSlot*>({slot[1], inserted, slot[2], slot[3], appended}));
}

TEST_F(SlotRowsTest, RowChangesOnlyWhereItsTextsChangeAndKeepsTheLastHost) {
    model.Follow(slots);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Nothing in the slot differs from the row's texts, so no signal is sent.
    model.UpdateSlot(slot[2]);
    EXPECT_EQ(changed.count(), 0);

    slot[2]->StatusText = "Done";
    slot[2]->DoneBytes = 2'000'000;
    model.UpdateSlot(slot[2]);
    // Two changed fields make one signal spanning both columns. The assertion stops the test
    // before changed[0] is read from an empty spy.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(2, TSlotRowsModel::ColSize));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(2, TSlotRowsModel::ColStatus));
    EXPECT_EQ(Column(TSlotRowsModel::ColStatus)[2], "Done");

    // Between two mirrors the row still names the last one.
    slot[1]->Mirror = nullptr;
    // The slot itself no longer knows a host, so the text has to come from what the row kept.
    model.UpdateSlot(slot[1]);
    EXPECT_EQ(Column(TSlotRowsModel::ColLocation)[1], "mirror.example.net");
    slot[1]->Mirror = &main;
    model.UpdateSlot(slot[1]);
    EXPECT_EQ(Column(TSlotRowsModel::ColLocation)[1], "downloads.example.org");

    // A slot added later gets the next number.
    TPartDownloadSlot* added = slots.NewSlot();
    // NewSlot alone adds no row; the model has to be told. Rows count from 0 and the shown numbers
    // from 1, so the fifth slot is row 4.
    model.AddSlot(added);
    EXPECT_EQ(Column(TSlotRowsModel::ColNumber).last(), "5");
    EXPECT_EQ(model.SlotAt(4), added);
}

} // namespace

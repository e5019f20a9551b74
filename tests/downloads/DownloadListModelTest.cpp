#include "FakeDownloadUi.h"

#include "downloads/Downloads.h"
#include "downloads/Unit_Categories.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "platform/DateTime.h"
#include "support/TempHome.h"

#include <QTimer>

namespace {

// A list of stopped downloads loaded from record files: no transfer runs here.
class DownloadListModelTest : public TempHomeTest {
protected:
    void SetUp() override {
        WriteString("Options", "PartialDownloadsDirectory", home.Path() + "/partial");
        WriteTestFile(TCategoryList::FileName(), "Media\tmed\tNo\t\tYes\r\n"
                                                 "\tMusic\tmp3\tNo\t\tYes\r\n"
                                                 "\tVideo\tavi\tNo\t\tYes\r\n"
                                                 "Other\tzip\tNo\t\tYes\r\n");
        SetCategories(std::make_unique<TCategoryList>());
        // file, stored status, category, days since the last activity
        Record("v1.avi", "Done", "Video", 0.1);
        Record("m1.mp3", "Paused", "Music", 1);
        Record("me.med", "Done", "Media", 10);
        Record("z.zip", "Scheduled", "Other", 1);
        Record("n.bin", "Resume is not supported", "", 1);
        Record("old.bin", "Done", "", 40);
        system = std::make_unique<TDownloadSystem>(ui);
    }
    void TearDown() override {
        system.reset();
        SetCategories(nullptr);
    }
    void Record(const QString& file, const QString& status, const QString& category, double days) {
        const QString local = home.Path() + "/files/" + file;
        WriteTestFile(local, "x"); // finished files exist, so they stay in the list
        const QString text = "[Options]\r\nURL=http://127.0.0.1:1/" + file +
                             "\r\nLocalFileName=" + local + "\r\nStatus=" + status +
                             "\r\nCategory=" + category +
                             "\r\nLastActivity=" + DateTimeToText(Now() - days) + "\r\n";
        WriteTestFile(home.Path() + "/partial/" + QString(file).replace('.', '_') + ".dat",
                      text.toUtf8());
    }
    TDownloadListModel& List() { return system->List(); }
    QStringList Rows() {
        QStringList names;
        for (int i = 0; i < List().rowCount(); ++i) names.append(List().Node(i).FileName);
        return names;
    }
    QStringList Sorted(QStringList names) {
        names.sort();
        return names;
    }
    TLocalDownloadinfo* Find(const QString& file) {
        for (TLocalDownloadinfo* r : system->Downloads)
            if (r->LocalFileName.endsWith("/" + file)) return r;
        return nullptr;
    }

    FakeDownloadUi ui;
    std::unique_ptr<TDownloadSystem> system;
};

TEST_F(DownloadListModelTest, EachViewShowsItsRecords) {
    const TVocabulary& v = Vocabulary();
    const struct {
        TListView view;
        QStringList rows;
    } cases[] = {
        {{TListView::All, ""}, {"m1.mp3", "me.med", "n.bin", "old.bin", "v1.avi", "z.zip"}},
        {{TListView::Categories, ""}, {"m1.mp3", "me.med", "v1.avi", "z.zip"}},
        {{TListView::Category, "Music"}, {"m1.mp3"}},
        {{TListView::Status, ""}, {"m1.mp3", "n.bin", "z.zip"}},
        {{TListView::StatusChild, v.Paused}, {"m1.mp3"}},
        {{TListView::StatusChild, v.Scheduled}, {"z.zip"}},
        {{TListView::StatusChild, v.Downloading}, {}}, // nothing runs
        {{TListView::History, ""}, {"me.med", "old.bin", "v1.avi"}},
        {{TListView::HistoryChild, v.Hours24}, {"v1.avi"}},
        {{TListView::HistoryChild, v.Days30}, {"me.med", "v1.avi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.view.kind));
        List().SelectView(c.view);
        EXPECT_EQ(Rows(), c.rows); // sorted by file name, ascending
        // every shown record belongs to the view, and no other
        // Two views are filled more narrowly than they admit rows later: a history child
        // checks the age only when filled, and "Downloading" is filled from the running
        // downloads but admits any record with a transfer or error icon.
        if (c.view.kind == TListView::HistoryChild || c.view.Text == v.Downloading) continue;
        for (TLocalDownloadinfo* r : system->Downloads) {
            EXPECT_EQ(List().RowBelongsToView(r), List().AssociatedRow(r) >= 0)
                << r->LocalFileName.toStdString();
        }
    }
}

TEST_F(DownloadListModelTest, ACategoryListsItsOwnDownloadsBeforeThoseOfItsSubcategories) {
    List().sort(-1); // rows in the order of the view's list
    List().SelectView({TListView::Category, "Media"});
    EXPECT_EQ(Rows(), (QStringList{"me.med", "m1.mp3", "v1.avi"}));
    EXPECT_TRUE(List().RowBelongsToView(Find("v1.avi")));
    EXPECT_FALSE(List().RowBelongsToView(Find("n.bin")));
}

TEST_F(DownloadListModelTest, ARecordEntersAndLeavesTheViewAsItsStatusChanges) {
    const TVocabulary& v = Vocabulary();
    List().SelectView({TListView::StatusChild, v.Paused});
    TLocalDownloadinfo* music = Find("m1.mp3");
    music->SetStatus(v.Timeout);
    music->ImageIndex = ImageIndex::Failed;
    EXPECT_TRUE(system->UpdateRow(music));
    EXPECT_EQ(Rows(), QStringList{});
    music->SetStatus(v.Paused);
    music->ImageIndex = ImageIndex::Paused;
    EXPECT_FALSE(system->UpdateRow(music));
    EXPECT_EQ(Rows(), QStringList{"m1.mp3"});

    // a pending retry shows its countdown and no rate
    music->RetryTimer = std::make_unique<QTimer>();
    music->RetryCountdown = 17;
    system->UpdateRow(music);
    EXPECT_EQ(List().Node(0).Status, v.Paused + " (17)");
    EXPECT_EQ(List().Node(0).kbps, "");
}

TEST_F(DownloadListModelTest, AnAddedRecordGoesToItsSortedPlace) {
    const struct {
        Qt::SortOrder order;
        QString file;
        int expectedRow;
    } cases[] = {
        {Qt::AscendingOrder, "n2.bin", 3},  // m1.mp3 me.med n.bin [n2.bin] old.bin ...
        {Qt::DescendingOrder, "b.bin", 6},  // z.zip v1.avi old.bin n.bin me.med m1.mp3 [b.bin]
        {Qt::DescendingOrder, "p.bin", 2},  // z.zip v1.avi [p.bin] old.bin ...
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        List().sort(TDownloadListModel::ColFileName, c.order);
        List().SelectView({TListView::All, ""});
        const QStringList before = Rows();
        auto record = std::make_unique<TLocalDownloadinfo>(
            std::make_unique<TUrl>("http://127.0.0.1:1/" + c.file), "");
        record->LocalFileName = home.Path() + "/files/" + c.file;
        TLocalDownloadinfo* added = system->Adopt(std::move(record));
        system->AddToList(added);
        EXPECT_EQ(List().AssociatedRow(added), c.expectedRow);
        QStringList others = Rows();
        others.removeAt(c.expectedRow);
        EXPECT_EQ(others, before); // the other rows keep their order
        system->DeleteDownloads([&] { TLDIList l; l.Add(added); return l; }());
        EXPECT_EQ(List().AssociatedRow(added), -1);
    }
}

TEST_F(DownloadListModelTest, SelectedRowsGiveTheirRecordsInRowOrder) {
    List().SelectView({TListView::All, ""});
    EXPECT_EQ(List().GetSelectedFromList({}).Count(), 0);
    const TLDIList selected =
        List().GetSelectedFromList({List().index(4, 1), List().index(1, 0), List().index(4, 0)});
    ASSERT_EQ(selected.Count(), 2);
    EXPECT_EQ(selected.Get(0), List().Node(1).LDI);
    EXPECT_EQ(selected.Get(1), List().Node(4).LDI);
}

} // namespace

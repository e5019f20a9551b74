// The main window at its first start and as it is resized.
#include "MainWindowFixture.h"

#include "downloads/DownloadListModel.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QStatusBar>
#include <QToolTip>

namespace {

TEST_F(MainWindowTest, TheFirstWindowShowsEveryCaptionAndGrowsTheFileNameColumn) {
    Open();
    QTest::qWait(100);
    QHeaderView* header = form->VDT_Downloads->header();
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) continue;
        SCOPED_TRACE(header->model()->headerData(c, Qt::Horizontal).toString().toStdString());
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << "the caption is cut";
    }
    // every caption is in view, and the window within the screen
    int right = 0;
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c))
            right = std::max(right, header->sectionViewportPosition(c) + header->sectionSize(c));
    EXPECT_LE(right, form->VDT_Downloads->viewport()->width());
    EXPECT_LE(form->width(), QGuiApplication::primaryScreen()->availableGeometry().width());

    // Wider: the file name column takes the extra width, the last column keeps its own.
    const int lastColumn = TDownloadListModel::ColSavePath; // the right-most one by default
    const int name = header->sectionSize(TDownloadListModel::ColFileName);
    const int last = header->sectionSize(lastColumn);
    form->resize(form->width() + 200, form->height());
    QTest::qWait(100);
    EXPECT_GE(header->sectionSize(TDownloadListModel::ColFileName), name + 150);
    EXPECT_EQ(header->sectionSize(lastColumn), last);

    // Never so small that the status bar's panels cannot be read.
    form->resize(100, 100);
    QTest::qWait(100);
    EXPECT_GE(form->width(), form->minimumWidth());
    for (int panel = 1; panel <= 4; ++panel) {
        const QLabel* label = form->statusBar()->findChild<QLabel*>(
            QString("StatusBarPanel%1").arg(panel));
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << panel;
        EXPECT_TRUE(label->isVisible()) << panel;
    }
}

TEST_F(MainWindowTest, ACellWhoseTextIsCutShowsItWholeAsItsToolTip) {
    Open();
    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    TDownloadListView* list = form->VDT_Downloads;
    list->header()->resizeSection(TDownloadListModel::ColSavePath, 40);
    QTest::qWait(50);
    const auto tipAt = [&](int column) {
        QToolTip::hideText();
        const QRect cell = list->visualRect(System().List().index(0, column));
        const QPoint pos = cell.center();
        QHelpEvent event(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(TDownloadListModel::ColStatus), "") << "a whole text needs no tip";
    EXPECT_EQ(tipAt(TDownloadListModel::ColSavePath), home.DownloadDir() + "/");
}

} // namespace

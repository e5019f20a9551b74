/*
 * Gives window tests a running main window whose surroundings are under the test's control. SetUp
 * serves files from a local nginx, stores the categories and options, and routes message boxes
 * into messages with answer as the reply. A test may then change options before it calls Open,
 * adds addresses and waits with WaitStatus, which keeps the event loop running. Record finds
 * downloads by file name, and Select marks their rows for the commands.
 */
#pragma once

#include "app/InstanceManager.h"
#include "downloads/Downloads.h"
#include "downloads/Unit_Categories.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Registry.h"
#include "options/Unit_Scheduler.h"
#include "platform/DateTime.h"
#include "support/NginxServer.h"
#include "support/TempHome.h"
#include "support/TestData.h"
#include "ui/CategoryTreeView.h"
#include "ui/DownloadListView.h"
#include "ui/MessageBoxes.h"
#include "ui/main.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QTest>

// A daily scheduler window from start to end, every day since 2026, on a clock that reads
// now (the caller moves it).
inline void ArmScheduler(TScheduler& s, TDateTime& now, QTime start, QTime end) {
    // Taken by reference: assigning to the caller's variable moves the scheduler's time, so that
    // variable must outlive the clock's use.
    s.Clock = [&now] { return now; };
    s.Days.fill(true);
    // 1899-12-30 is day zero of TDateTime, so the value carries a time of day alone; 08:00 is a
    // third of a day.
    s.StartTime = ToDateTime(QDateTime(QDate(1899, 12, 30), start));
    s.EndTime = ToDateTime(QDateTime(QDate(1899, 12, 30), end));
    s.RecurrenceStart = ToDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    s.RecurrenceEnd = TScheduler::NoEnd();
    s.EnableScheduler();
}

// The main window on a fresh home, with a local nginx and answered message boxes.
class MainWindowTest : public TempHomeTest {
protected:
    void SetUp() override {
        nginx.AddFile("a.bin", fileA);
        nginx.AddFile("b.bin", fileB);
        nginx.AddFile("slow/c.bin", fileC);
        nginx.AddFile("slow/d.bin", fileC);
        ASSERT_TRUE(nginx.Start()) << nginx.Error().toStdString();
        // The leading tab puts Tools one level below Programs. Downloads ending in bin go to
        // Programs, those ending in zip to Tools.
        WriteTestFile(home.ProgramDir() + "/cat.dat",
                      "Programs\tbin\tNo\t\tYes\n\tTools\tzip\tNo\t\tYes\n");
        SetCategories(nullptr);
        WriteBool("Options", "ShowSaveDialog", false);
        WriteBool("Options", "SearchMirrors", false);
        WriteInteger("Options", "RetryTimes", 0);
        SetMessageBoxHandler([this](const QString& text, TMessageKind) {
            messages.append(text);
            return answer;
        });
    }
    void TearDown() override {
        // The handler captures this test object and must not outlive it. The window goes before
        // the categories because its records point to them.
        SetMessageBoxHandler(nullptr);
        form.reset();
        SetCategories(nullptr);
    }
    TForm_Main& Open(const QStringList& args = {}) {
        // The new window is built before the old one is released, so a test that restarts calls
        // form.reset() first.
        form = std::make_unique<TForm_Main>(args);
        form->show();
        return *form;
    }
    TDownloadSystem& System() { return *form->DownloadSystem(); }
    TLocalDownloadinfo* Record(const QString& name) {
        for (TLocalDownloadinfo* r : System().Downloads)
            if (QFileInfo(r->LocalFileName).fileName() == name) return r;
        return nullptr;
    }
    bool WaitStatus(const QString& name, const QString& status, int ms = 30000) {
        return QTest::qWaitFor(
            [&] {
                // Looked up anew at each poll, since the record may not exist yet when the wait
                // begins.
                TLocalDownloadinfo* r = Record(name);
                return r && r->Status == status;
            },
            ms);
    }
    // Selects and focuses the rows of the records.
    void Select(std::initializer_list<TLocalDownloadinfo*> records) {
        QItemSelectionModel* sel = form->VDT_Downloads->selectionModel();
        sel->clearSelection();
        for (TLocalDownloadinfo* r : records) {
            const int row = System().List().AssociatedRow(r);
            ASSERT_GE(row, 0);
            // Adds to the selection without clearing it, so the last record given ends up as the
            // current row.
            sel->setCurrentIndex(System().List().index(row, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    int DatFiles() const {
        return QDir(home.ProgramDir() + "/Partial Downloads")
            .entryList({"*.dat"}, QDir::Files)
            .size();
    }

    const QByteArray fileA = RandomBytes(400'000, 1);
    const QByteArray fileB = RandomBytes(900'000, 2);
    const QByteArray fileC = RandomBytes(3'000'000, 3);
    NginxServer nginx{{{"/slow/", "60k"}}};
    std::unique_ptr<TForm_Main> form;
    QStringList messages;
    bool answer = true;
};

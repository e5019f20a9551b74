// The properties dialog: following a download to its end, changing the save path and the
// description, and a record that leaves the list while the dialog is open.
#include "MainWindowFixture.h"

#include "foundation/Unit_GeneralFunctions.h"
#include "platform/IniFile.h"
#include "ui/Unit_Download.h"
#include "ui/Unit_Properties.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class PropertiesTest : public MainWindowTest {
protected:
    void SetUp() override {
        nginx.AddFile("slow/small.bin", fileA);
        MainWindowTest::SetUp();
    }
    // Focuses the record's row and runs Properties with check answering the dialog.
    void Properties(TLocalDownloadinfo* r, const std::function<int(TForm_Properties&)>& check) {
        Select({r});
        form->ExecDialog = [&](QDialog& dialog) {
            auto& d = dynamic_cast<TForm_Properties&>(dialog);
            d.show();
            return check(d);
        };
        form->Actions().Properties1->trigger();
        form->ExecDialog = nullptr;
    }
};

TEST_F(PropertiesTest, FollowsADownloadToItsEndAndThenLocksTheSavePath) {
    Open();
    EXPECT_FALSE(form->Actions().Properties1->isEnabled());
    form->AddUrlText(nginx.HttpUrl("/slow/small.bin"));
    ASSERT_TRUE(WaitStatus("small.bin", "Downloading"));
    TLocalDownloadinfo* r = Record("small.bin");
    Select({r});
    form->UpdateFocusActions();
    EXPECT_TRUE(form->Actions().Properties1->isEnabled());
    bool ran = false;
    Properties(r, [&](TForm_Properties& d) {
        ran = true;
        EXPECT_EQ(d.windowTitle(), "Properties - small.bin");
        EXPECT_EQ(d.Edit_URL->text(), nginx.HttpUrl("/slow/small.bin"));
        EXPECT_EQ(d.Edit_URL->selectedText(), d.Edit_URL->text());
        EXPECT_EQ(d.Edit_SaveTo->text(), r->LocalFileName);
        EXPECT_FALSE(d.Edit_SaveTo->isReadOnly());
        EXPECT_TRUE(d.Button_SaveTo->isEnabled());
        EXPECT_EQ(d.Edit_Category->text(), "Programs");
        EXPECT_TRUE(d.Edit_Category->isReadOnly());
        EXPECT_GE(d.width(), d.fontMetrics().horizontalAdvance(QString(60, 'x')));
        // the main window's timer brings the end into the open dialog
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.Label_Status->text() == "Done"; }, 30000))
            << d.Label_Status->text().toStdString();
        EXPECT_EQ(d.Label_Size->text(), BytesToPresentableString(fileA.size()));
        EXPECT_TRUE(d.Edit_SaveTo->isReadOnly());
        EXPECT_FALSE(d.Button_SaveTo->isEnabled());
        EXPECT_EQ(d.Edit_SaveTo->text(), r->LocalFileName);
        d.Edit_Description->setText("the small one");
        d.resize(610, 260);
        d.Button_OKClick();
        return d.result();
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(r->Description, "the small one");
    EXPECT_EQ(ReadTestFile(r->LocalFileName), fileA);
    EXPECT_EQ(TIniFile(r->DatFileName()).ReadString("Options", "Description", ""), "the small one");
    EXPECT_EQ(ReadInteger("Options", "PropertiesFormWidth", 0), 610);
    EXPECT_EQ(ReadInteger("Options", "PropertiesFormHeight", 0), 260);
}

TEST_F(PropertiesTest, APausedDownloadTakesANewSavePathOnlyWhenItCanBeUsed) {
    Open();
    form->AddUrlText(nginx.HttpUrl("/slow/c.bin"));
    form->AddUrlText(nginx.HttpUrl("/slow/d.bin"));
    ASSERT_TRUE(WaitStatus("c.bin", "Downloading"));
    ASSERT_TRUE(WaitStatus("d.bin", "Downloading"));
    TLocalDownloadinfo* c = Record("c.bin");
    TLocalDownloadinfo* d = Record("d.bin");
    Select({c});
    form->SpeedButton_PauseClick();
    ASSERT_EQ(c->Status, "Paused");
    const QString chosen = home.Path() + "/elsewhere/c-renamed.bin";
    struct Try {
        QString path, message;
    };
    const Try tries[] = {
        {"c-renamed.bin", "Please enter a valid filepath."},
        {home.Path() + "/", "Please enter a valid filepath."},
        {d->LocalFileName, "This file name is in use by another downloading process. Please "
                           "choose another file name."},
        {chosen, ""},
    };
    Properties(c, [&](TForm_Properties& dialog) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.Label_Status->text() == "Paused"; }));
        EXPECT_TRUE(
            dialog.Label_Size->text().endsWith(" of " + BytesToPresentableString(3'000'000)))
            << dialog.Label_Size->text().toStdString();
        for (const Try& t : tries) {
            messages.clear();
            dialog.Edit_SaveTo->setText(t.path);
            dialog.Button_OKClick();
            EXPECT_EQ(messages.join("|"), t.message) << t.path.toStdString();
            EXPECT_EQ(dialog.isVisible(), !t.message.isEmpty()) << t.path.toStdString();
        }
        return dialog.result();
    });
    EXPECT_EQ(c->LocalFileName, chosen);
    EXPECT_EQ(TIniFile(c->DatFileName()).ReadString("Options", "LocalFileName", ""), chosen);
    // resumed, it ends where it was sent
    Select({d});
    form->SpeedButton_PauseClick();
    Select({c});
    form->SpeedButton_ResumeClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->Status == "Done"; }, 90000));
    EXPECT_EQ(ReadTestFile(chosen), fileC);
}

TEST_F(PropertiesTest, ARecordDeletedWhileTheDialogIsOpenIsLeftAlone) {
    Open();
    form->AddUrlText(nginx.HttpUrl("/a.bin"));
    ASSERT_TRUE(WaitStatus("a.bin", "Done"));
    TLocalDownloadinfo* r = Record("a.bin");
    Properties(r, [&](TForm_Properties& d) {
        d.Edit_Description->setText("never stored");
        System().DeleteDownloads(System().Downloads);
        QTest::qWait(300); // the timer looks at it again, the record's memory goes
        EXPECT_FALSE(d.Button_OK->isEnabled());
        d.accept();
        return d.result();
    });
    EXPECT_EQ(System().Downloads.Count(), 0);
    EXPECT_EQ(DatFiles(), 0);
}

TEST_F(PropertiesTest, TheProgressWindowOpensItForItsDownload) {
    WriteBool("Options", "ShowDownloadWindow", true);
    Open();
    form->AddUrlText(nginx.HttpUrl("/slow/c.bin"));
    TForm_Download* progress = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<TForm_Download*>(w); p && p->isVisible()) progress = p;
        return progress != nullptr;
    }));
    ASSERT_TRUE(progress->SpeedButton_Properties->isEnabled());
    TLocalDownloadinfo* shown = nullptr;
    form->ExecDialog = [&](QDialog& dialog) {
        shown = dynamic_cast<TForm_Properties&>(dialog).Shown();
        return int(QDialog::Rejected);
    };
    progress->SpeedButton_Properties->click();
    EXPECT_EQ(shown, Record("c.bin"));
}

} // namespace

// The main window's Options and Scheduler commands: the window opens on the right page,
// OK applies the options to the running program, Cancel applies nothing, and a changed
// language offers a restart.
#include "MainWindowFixture.h"

#include "foundation/Unit_Translator.h"
#include "ui/Colors.h"
#include "ui/DownloadListDelegate.h"
#include "ui/Unit_Options.h"
#include "ui/Unit_SystemTrayProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

namespace {

// Drives the options window from inside the main window's ExecDialog hook: the command builds the
// window, the hook hands it to the test's function, and the result goes back as if a user had
// closed it.
class OptionsCommandTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The check is replaced so that the result does not depend on the desktop the tests run
        // on. It is set on the class, not on a form, so it outlasts the form until TearDown resets
        // it.
        TForm_Main::SetTrayProgressAvailableCheck([] { return true; });
    }
    void TearDown() override {
        TForm_Main::SetTrayProgressAvailableCheck(nullptr);
        MainWindowTest::TearDown();
    }
    // Runs the command with answer filling and closing the options window.
    void Run(QAction* command, const std::function<void(TForm_Options&)>& fill) {
        // The lambda holds references to fill and to this call's locals, so the hook is cleared
        // again before Run returns. The cast to a reference throws if the command opens some other
        // dialog.
        form->ExecDialog = [&](QDialog& dialog) {
            auto& options = dynamic_cast<TForm_Options&>(dialog);
            // Without this mark a command that opened nothing would pass the checks after a
            // Cancel. Run never clears it, so a test that runs two commands resets it in between.
            ran = true;
            fill(options);
            // fill has to close the window itself with a button or reject, because its result is
            // all the main window gets.
            return options.result();
        };
        command->trigger();
        form->ExecDialog = nullptr;
    }
    bool ran = false;
};

TEST_F(OptionsCommandTest, OKAppliesTheOptionsToTheRunningProgramAndCancelDoesNot) {
    Open();
    ASSERT_TRUE(form->Actions().Options1->isEnabled());
    ASSERT_TRUE(form->Actions().SpeedButton_Options->isEnabled());
    // One reference serves for the whole test, so the checks after OK look at the same delegate
    // that the list had before the window opened.
    const TDownloadListDelegate& delegate = form->VDT_Downloads->Delegate();
    EXPECT_FALSE(delegate.GridLines);
    EXPECT_EQ(form->PanelText(2), "Scheduler Disabled");

    // Both runs make the same changes, so the button that closes the window is the only thing that
    // can explain different results.
    const auto change = [](TForm_Options& d) {
        d.CheckBox_GridLines->setChecked(true);
        d.CheckBox_DrawProgressBars->setChecked(false);
        d.ComboBox_Theme->setCurrentIndex(1);
        d.CheckBox_ShowSystemTrayIcons->setChecked(true);
        d.CheckBox_UseSchedule->setChecked(true);
    };
    Run(form->Actions().Options1, [&](TForm_Options& d) {
        change(d);
        d.Button_Cancel->click();
    });
    ASSERT_TRUE(ran);
    EXPECT_FALSE(delegate.GridLines);
    EXPECT_TRUE(delegate.DrawProgressBars);
    EXPECT_EQ(form->SystemTrayProgress(), nullptr);
    EXPECT_TRUE(form->Scheduler()->Disabled());

    // Cleared so that the next assertion speaks for the second command and not for the first.
    ran = false;
    Run(form->Actions().SpeedButton_Options, [&](TForm_Options& d) {
        change(d);
        d.Button_OKClick();
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(delegate.GridLines);
    EXPECT_FALSE(delegate.DrawProgressBars);
    EXPECT_EQ(form->VDT_Downloads->palette().color(QPalette::Base), ToQColor(0xF0FBFF));
    EXPECT_NE(form->SystemTrayProgress(), nullptr);
    EXPECT_FALSE(form->Scheduler()->Disabled());
    EXPECT_EQ(form->PanelText(2), "Scheduler Enabled");
    EXPECT_TRUE(messages.isEmpty());

    // and off again: the download icons go
    Run(form->Actions().Options1, [&](TForm_Options& d) {
        d.CheckBox_ShowSystemTrayIcons->setChecked(false);
        d.Button_OKClick();
    });
    EXPECT_EQ(form->SystemTrayProgress(), nullptr);
}

TEST_F(OptionsCommandTest, TheSchedulerButtonOpensTheSchedulerPage) {
    Open();
    ASSERT_TRUE(form->Actions().SpeedButton_Schedule->isEnabled());
    // No page has the number -1, so a window that never opened cannot pass for the right page.
    int page = -1;
    Run(form->Actions().SpeedButton_Schedule, [&](TForm_Options& d) {
        page = d.CurrentPage();
        // Leaves the Scheduler page before closing. The next window can then show that the page is
        // remembered even after Cancel, and that opening on the Scheduler page was due to the
        // button.
        d.ShowPage(TForm_Options::PageGeneral);
        d.reject();
    });
    EXPECT_EQ(page, TForm_Options::PageScheduler);
    // the options command opens where the window was left
    Run(form->Actions().Options1, [&](TForm_Options& d) {
        page = d.CurrentPage();
        d.reject();
    });
    EXPECT_EQ(page, TForm_Options::PageGeneral);
}

TEST_F(OptionsCommandTest, TheDialUpListComesFromTheMainWindow) {
    Open();
    // A value no entry has, which tells a call with an empty name from no call at all.
    QString entry = "unset";
    // Both hooks are set after the main window is open and before the command runs, so they have
    // to be looked up when the command opens the options.
    form->DialUpEntries = [] { return QStringList{"Modem"}; };
    form->SetDialUpEntry = [&](const QString& name) { entry = name; };
    QStringList shown;
    Run(form->Actions().Options1, [&](TForm_Options& d) {
        for (int i = 0; i < d.ListBox_DialUpEntries->count(); ++i)
            shown << d.ListBox_DialUpEntries->item(i)->text();
        d.Button_OKClick();
    });
    EXPECT_EQ(shown, QStringList{"Modem"});
    EXPECT_EQ(entry, "Modem");
}

TEST_F(OptionsCommandTest, AChangedLanguageOffersARestart) {
    Open();
    // Answers No to the restart question.
    answer = false;
    Run(form->Actions().Options1, [&](TForm_Options& d) {
        const int german = d.ComboBox_Language->findText("Deutsch");
        // Index 0 is the built-in English and findText gives -1 for a missing text, so a usable
        // translation is above 0. A failed assertion leaves only this lambda; the window then
        // closes without OK and the message count below stops the test.
        ASSERT_GT(german, 0);
        d.ComboBox_Language->setCurrentIndex(german);
        // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so the
        // signal is sent by hand.
        Q_EMIT d.ComboBox_Language->activated(german);
        d.Button_OKClick();
    });
    ASSERT_EQ(messages.size(), 1);
    // The question is already in German: the language changes when it is picked, before OK asks
    // about the restart.
    EXPECT_TRUE(messages[0].startsWith("Sie haben die Sprache geändert und Zarvo Free muss neu"))
        << messages[0].toStdString();
    // No: the program goes on, in the new language from now on
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Translate("Options"), "Optionen");
    EXPECT_EQ(ReadString("Options", "TranslationFile", ""), "German.zvt");

    // the same language again asks nothing
    messages.clear();
    // German is now the current language and the window opens with it, so OK finds no change to
    // ask about.
    Run(form->Actions().Options1, [&](TForm_Options& d) { d.Button_OKClick(); });
    EXPECT_TRUE(messages.isEmpty());
    Translator()->SetDefaultLanguage(); // the next tests start in English
}

} // namespace

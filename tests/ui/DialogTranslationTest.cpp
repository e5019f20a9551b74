// The dialogs speak the language of the shipped translation.
#include "MainWindowFixture.h"

#include "foundation/Unit_Translator.h"
#include "ui/GuiDownloadUi.h"
#include "ui/Unit_AddCategory.h"
#include "ui/Unit_AddURL.h"
#include "ui/Unit_DownloadFileInfo.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Checks that dialogs opened after a change of language show the German texts, and that the
// save-as window's buttons are wide enough for them. A test opens the main window first and then
// calls UseGerman, which installs a translator on a copy of the shipped file; dialogs made from
// then on are searched for the expected captions. The translator is global to the program, so
// TearDown removes it again.
class DialogTranslationTest : public MainWindowTest {
protected:
    // The main window takes the stored language as it starts: German comes after it.
    void UseGerman() {
        const QString folder = home.Path() + "/Translations/";
        WriteTestFile(folder + "German.zvt", ReadTestFile(QString(QT_TESTCASE_SOURCEDIR) +
                                                          "/../share/Translations/German.zvt"));
        auto translator = std::make_unique<TTranslator>(folder);
        ASSERT_TRUE(translator->SetLanguage("German.zvt"));
        SetTranslator(std::move(translator));
        // The shared vocabulary is translated in a step of its own, so it has to be redone after
        // each change of the translator, here and in TearDown.
        TranslateVocabulary();
    }
    void TearDown() override {
        SetTranslator(nullptr);
        TranslateVocabulary();
        MainWindowTest::TearDown();
    }
    // Collects the window title and the text of each label and button below the widget. Check
    // boxes are included, as they derive from QAbstractButton.
    static QStringList Texts(const QWidget& w) {
        QStringList texts{w.windowTitle()};
        for (const QLabel* l : w.findChildren<QLabel*>())
            texts.append(l->text());
        for (const QAbstractButton* b : w.findChildren<QAbstractButton*>())
            texts.append(b->text());
        return texts;
    }
};

TEST_F(DialogTranslationTest, CaptionsAreTranslatedAndReadWhole) {
    WriteBool("Options", "ShowSaveDialog", true);
    Open();
    UseGerman();
    TForm_AddCategory category;
    category.show();
    const QStringList c = Texts(category);
    for (const char* t : {"Kategorie hinzufügen", "Name der Kategorie:", "Standardordner:",
                          "Dialog „Download abgeschlossen“ anzeigen", "OK", "Abbrechen"})
        EXPECT_TRUE(c.contains(t)) << t << " in " << c.join("|").toStdString();

    // The title is read without showing the window, so it has to be translated during
    // construction.
    TForm_AddURL url;
    EXPECT_EQ(url.windowTitle(), "Adresse zum Herunterladen eingeben:");

    form->CheckInstances(nginx.HttpUrl("/a.bin"));
    ASSERT_EQ(form->DownloadUi().OpenSaveAsWindows().size(), 1);
    TForm_DownloadFileInfo* saveAs = form->DownloadUi().OpenSaveAsWindows().first();
    const QStringList s = Texts(*saveAs);
    for (const char* t : {"Speichern unter...", "Speichern unter:", "Ändern...", "Neu...",
                          "Diesen Link künftig ignorieren", "Abbrechen", "Planen", "Starten"})
        EXPECT_TRUE(s.contains(t)) << t << " in " << s.join("|").toStdString();
    // every button reads whole at the opening size
    for (const QPushButton* b : saveAs->findChildren<QPushButton*>())
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()))
            << b->text().toStdString();
    saveAs->SpeedButton_AbortClick();
}

} // namespace

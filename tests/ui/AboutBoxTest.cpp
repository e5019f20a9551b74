// The about box: what it shows, its link, its keys, and Help > About of the main window.
#include "MainWindowFixture.h"

#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Translator.h"
#include "platform/ShellOpen.h"
#include "ui/Unit_AboutBox.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

// The box on a fresh home; what it hands to the desktop is collected instead of opened.
class AboutBoxTest : public TempHomeTest {
protected:
    // The handler holds this fixture's address, so TearDown has to take it out before the fixture
    // is destroyed.
    void SetUp() override {
        SetOpenWithSystemHandler([this](const QString& target) { opened.append(target); });
    }
    // The translator and the vocabulary are global. The translator goes first, and only then is
    // the vocabulary built again, otherwise German texts would stay for the tests that follow.
    void TearDown() override {
        SetOpenWithSystemHandler(nullptr);
        SetTranslator(nullptr);
        TranslateVocabulary();
    }
    QStringList opened;
};

TEST_F(AboutBoxTest, ShowsNameVersionGreetingAndPicturesInTranslatedForm) {
    const QString folder = home.Path() + "/Translations/";
    // Below the end-of-info line the file holds pairs: the English text, then its translation,
    // each on a line ending in CR LF. The literal is split before "ber" because b and e are hex
    // digits and would otherwise be read as part of the \x9c escape.
    WriteTestFile(folder + "de.zvt", "language=Deutsch\r\n"
                                     "# FILE INFO END\r\n"
                                     "About\r\n\xc3\x9c" "ber\r\n"
                                     "Thank you for using\r\nDanke f\xc3\xbcr\r\n"
                                     "OK\r\nJawohl, einverstanden\r\n");
    // The folder already ends in a slash, so the translator gets the same path under which the
    // file was written.
    auto translator = std::make_unique<TTranslator>(folder);
    ASSERT_TRUE(translator->SetLanguage("de.zvt"));
    SetTranslator(std::move(translator));
    TranslateVocabulary();

    TForm_AboutBox box;
    box.show();
    QTest::qWait(50);
    EXPECT_EQ(box.windowTitle(), QString::fromUtf8("\xc3\x9c" "ber Zarvo Free"));
    EXPECT_EQ(box.ProductName->text(), "Zarvo Free");
    EXPECT_TRUE(box.ProductName->font().bold());
    EXPECT_EQ(box.ProductName->font().pixelSize(), 16);
    EXPECT_EQ(box.Version->text(), "v.1.45");
    EXPECT_TRUE(box.Version->font().bold());
    // The translated phrase is only a part of the label: the product name and the exclamation mark
    // are added to it.
    EXPECT_EQ(box.Comments->text(), QString::fromUtf8("Danke f\xc3\xbcr Zarvo Free!"));
    EXPECT_FALSE(box.Label_Description->text().isEmpty());
    // The translated caption is too long for the button and ends in "...".
    const QString ok = box.OKButton->text();
    EXPECT_TRUE(ok.endsWith("...")) << ok.toStdString();
    // Without its three dots the caption must be a true beginning of the full one: "Jawohl, e..."
    // would leave "Jawohl, e".
    EXPECT_TRUE(QString("Jawohl, einverstanden").startsWith(ok.chopped(3))) << ok.toStdString();
    EXPECT_LE(box.OKButton->fontMetrics().horizontalAdvance(ok), box.OKButton->width());

    for (QLabel* picture : {box.Image1, box.Image2}) {
        ASSERT_FALSE(picture->pixmap().isNull());
        EXPECT_EQ(picture->size(), QSize(32, 32));
        EXPECT_TRUE(picture->isVisible());
    }
    // Every text reads whole in the window.
    for (QLabel* label : {box.ProductName, box.Version, box.Label_WebSite,
                          box.Label_Description, box.Comments})
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
}

TEST_F(AboutBoxTest, TheWebSiteIsTheSettingAndOnlyAClickOnItOpensIt) {
    {
        // the built-in host, which the test home otherwise keeps on loopback
        const QByteArray testHost = qgetenv("ZARVO_WEBSITE_HOST");
        // With the variable gone and no WebSiteHost stored yet, the box has to fall back on its
        // built-in host. The old value is put back at the end of the block, so the rest of the
        // test is on loopback again.
        qunsetenv("ZARVO_WEBSITE_HOST");
        TForm_AboutBox box;
        EXPECT_EQ(box.Label_WebSite->text(), WebSiteAddress());
        EXPECT_EQ(box.WebSite(), "http://www.zarvo.org");
        qputenv("ZARVO_WEBSITE_HOST", testHost);
    }
    // The variable is set again here, so the address expected below also shows that the stored
    // setting wins over it.
    WriteString("Options", "WebSiteHost", "127.0.0.1:8765");
    TForm_AboutBox box;
    box.show();
    QTest::qWait(50);
    EXPECT_EQ(box.Label_WebSite->text(), "http://127.0.0.1:8765");
    EXPECT_TRUE(box.Label_WebSite->font().underline());
    EXPECT_EQ(box.Label_WebSite->cursor().shape(), Qt::PointingHandCursor);

    // Three clicks that must do nothing: the left button on two labels that are no links, and the
    // right button on the link itself.
    QTest::mouseClick(box.Label_Description, Qt::LeftButton);
    QTest::mouseClick(box.Label_WebSite, Qt::RightButton);
    QTest::mouseClick(box.Comments, Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty()) << opened.join(", ").toStdString();
    QTest::mouseClick(box.Label_WebSite, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"http://127.0.0.1:8765"});
    EXPECT_TRUE(box.isVisible()) << "the box stays open after the link";
}

// QDialog by itself ends with Rejected on Esc, so the Esc case holds only while the box treats
// that key as OK.
TEST_F(AboutBoxTest, EnterEscAndOkEachCloseItAsOk) {
    const struct {
        const char* name;
        std::function<void(TForm_AboutBox&)> press;
    } cases[] = {
        {"Enter", [](TForm_AboutBox& b) { QTest::keyClick(&b, Qt::Key_Return); }},
        {"keypad Enter", [](TForm_AboutBox& b) { QTest::keyClick(&b, Qt::Key_Enter); }},
        {"Esc", [](TForm_AboutBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }},
        {"OK", [](TForm_AboutBox& b) { QTest::mouseClick(b.OKButton, Qt::LeftButton); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm_AboutBox box;
        box.show();
        box.activateWindow();
        QTest::qWait(20);
        c.press(box);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MainWindowTest, HelpAboutShowsOneKeptBoxModallyOnTheMiddleOfTheWindow) {
    SetOpenWithSystemHandler([](const QString&) {});
    Open();
    form->move(40, 60);
    form->resize(900, 600);
    QTest::qWait(100);
    QAction* about = form->Actions().About1;
    ASSERT_TRUE(about->isEnabled());

    QList<QWidget*> shown;
    QList<QPoint> centres;
    // While the box is up, note it and where it stands, then press Enter (Esc the second time).
    const auto answer = [&](Qt::Key key) {
        // trigger() does not return while the modal box is up, so the key press is queued
        // beforehand and runs inside the box's own event loop. That is why answer() comes before
        // each trigger(). The key is captured by value because answer() has returned by the time
        // the timer fires.
        QTimer::singleShot(200, [&, key] {
            QWidget* modal = QApplication::activeModalWidget();
            shown.append(modal);
            // With no modal window a null pointer stays in the list and no key is sent; the check
            // on shown[0] below then reports it.
            if (!modal) return;
            // The centre is read before the key press, while the box still stands where it was
            // opened.
            centres.append(modal->frameGeometry().center());
            QTest::keyClick(modal, key);
        });
    };
    answer(Qt::Key_Return);
    about->trigger();
    const QPoint middle = form->frameGeometry().center();
    // The window moves; the box follows it the next time.
    form->move(300, 120);
    QTest::qWait(50);
    answer(Qt::Key_Escape);
    about->trigger();
    const QPoint middle2 = form->frameGeometry().center();
    SetOpenWithSystemHandler(nullptr);

    // An assertion, not an expectation: the lines below index both entries.
    ASSERT_EQ(shown.size(), 2);
    ASSERT_NE(shown[0], nullptr) << "no modal box was shown";
    EXPECT_NE(dynamic_cast<TForm_AboutBox*>(shown[0]), nullptr);
    EXPECT_EQ(shown[0], shown[1]) << "made once and kept";
    EXPECT_EQ(shown[0]->parentWidget(), form.get());
    EXPECT_FALSE(shown[0]->isVisible());
    ASSERT_EQ(centres.size(), 2);
    // Within the width of a window frame.
    EXPECT_LE((centres[0] - middle).manhattanLength(), 10);
    // The Manhattan length is the sum of both offsets: 4 pixels across and 6 down make 10 and
    // still pass.
    EXPECT_LE((centres[1] - middle2).manhattanLength(), 10);
    // Looks for a second box that was created as a child of the window but never became the modal
    // one.
    EXPECT_EQ(form->findChildren<TForm_AboutBox*>().size(), 1);
}

} // namespace

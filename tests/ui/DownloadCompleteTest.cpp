#include "archive/ZipBuilder.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "support/TempHome.h"
#include "ui/MessageBoxes.h"
#include "ui/ElidedText.h"
#include "ui/Unit_DownloadComplete.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// The window on a fresh home, its message boxes answered and counted.
class DownloadCompleteTest : public TempHomeTest {
protected:
    void SetUp() override {
        SetMessageBoxHandler([this](const QString& text, TMessageKind) {
            messages.append(text);
            return true;
        });
    }
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    QString Write(const QString& name, const QByteArray& data) {
        const QString path = home.DownloadDir() + '/' + name;
        WriteTestFile(path, data);
        return path;
    }
    // The window for path, counting how often it hands its download back.
    std::unique_ptr<TDownloadCompleteWindow> Open(const QString& path) {
        auto window = std::make_unique<TDownloadCompleteWindow>(new TForm_DownloadComplete(
            "http://me:secret@example.test/files/" + path.section('/', -1), path,
            [this] { ++released; }));
        window->Show();
        return window;
    }

    QStringList messages;
    int released = 0;
};

TEST_F(DownloadCompleteTest, ShowsAddressPathAndSizeReadFromTheFile) {
    const QString path = Write("notes.txt", QByteArray(123'456, 'x'));
    auto window = Open(path);
    TForm_DownloadComplete* form = window->Form();
    EXPECT_EQ(form->windowTitle(), "Download Complete");
    EXPECT_EQ(form->Edit_URL->text(), "http://me@example.test/files/notes.txt");
    EXPECT_EQ(form->Edit_Path->FullText(), path);
    EXPECT_EQ(form->Label_Size->text(), BytesToPresentableString(123'456));
    EXPECT_NE(form->Label_Size->text(), "Unknown");

    auto missing = Open(home.DownloadDir() + "/gone.bin");
    EXPECT_EQ(missing->Form()->Label_Size->text(), "Unknown");
}

TEST_F(DownloadCompleteTest, ATypicalPathShowsWholeAndALongOneIsShortenedInTheMiddle) {
    const QString typical = Write("setup-tools-2.4.zip", "x");
    auto window = Open(typical);
    QTest::qWait(50);
    EXPECT_EQ(window->Form()->Edit_Path->text(), typical);

    const QString name = "setup-tools-2.4-full-offline-installer.zip";
    const QString deep = Write("Software/Installers/2026/December/Development tools/more/and more/" + name, "x");
    auto longOne = Open(deep);
    QTest::qWait(50);
    const TElidedText* label = longOne->Form()->Edit_Path;
    EXPECT_TRUE(label->text().contains(u'…'));
    EXPECT_TRUE(label->text().endsWith(name.right(12))) << label->text().toStdString();
    EXPECT_TRUE(label->text().startsWith(home.Path().left(8)));
    EXPECT_EQ(label->toolTip(), deep);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
}

TEST_F(DownloadCompleteTest, ArchiveButtonsFollowTheFile) {
    struct Case {
        const char* name;
        QByteArray data;
        bool unZip;
        bool install;
    };
    const Case cases[] = {
        {"setup.exe", "MZ program", false, false},
        {"tools.zip", BuildZip({{"readme.txt", "r"}, {"SETUP.EXE", "s"}}), true, true},
        {"nested.zip", BuildZip({{"tools/setup.exe", "s"}}), true, false},
        {"fake.zip", "not an archive", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = Open(Write(c.name, c.data));
        TForm_DownloadComplete* form = window->Form();
        EXPECT_TRUE(form->SpeedButton_OpenRun->isVisible());
        EXPECT_TRUE(form->SpeedButton_OpenFolder->isVisible());
        EXPECT_TRUE(form->SpeedButton_Close->isVisible());
        EXPECT_EQ(form->SpeedButton_UnZip->isVisible(), c.unZip);
        EXPECT_EQ(form->SpeedButton_UnZipAndInstall->isVisible(), c.install);
        // The lower row sits below the upper one and stays inside the window.
        if (c.unZip) {
            EXPECT_GT(form->SpeedButton_UnZip->y(), form->SpeedButton_Close->y());
            EXPECT_LE(form->SpeedButton_UnZip->geometry().bottom(), form->height());
        }
    }
}

TEST_F(DownloadCompleteTest, UnZipAndInstallWithoutInstallerStaysOpen) {
    auto window = Open(Write("nested.zip", BuildZip({{"tools/setup.exe", "s"}})));
    TForm_DownloadComplete* form = window->Form();
    form->SpeedButton_UnZipAndInstall->click(); // hidden, but its handler still answers
    EXPECT_EQ(messages, QStringList{"Setup.exe or Install.exe not found"});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(released, 0);
}

TEST_F(DownloadCompleteTest, EscStoresTheCheckBoxAndClosingReleasesTheDownload) {
    const QString path = Write("notes.txt", "n");
    struct Case {
        const char* how;
        bool checked;
        bool storedOff;
    };
    const Case cases[] = {
        {"esc", true, true},          {"esc", false, false}, {"close button", true, true},
        {"title bar", true, false}, // only Close and Esc take the check box in
        {"open folder", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.checked ? " checked" : ""));
        WriteBool("Options", "ShowCompletedDialog", true);
        released = 0;
        auto window = Open(path);
        TForm_DownloadComplete* form = window->Form();
        form->chkboxShowDialog->setChecked(c.checked);
        const std::string how = c.how;
        if (how == "esc")
            QTest::keyClick(form, Qt::Key_Escape);
        else if (how == "close button")
            form->SpeedButton_Close->click();
        else if (how == "title bar")
            form->close();
        else
            form->SpeedButton_OpenFolder->click();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(released, 1);
        EXPECT_EQ(ReadBool("Options", "ShowCompletedDialog", true), !c.storedOff);
        form->close(); // a second close does not release it twice
        EXPECT_EQ(released, 1);
    }
}

TEST_F(DownloadCompleteTest, KeepsPositionButNotSize) {
    WriteInteger("Options", "DownloadCompleteFormWidth", 400);
    WriteInteger("Options", "DownloadCompleteFormHeight", 220);
    const QString path = Write("notes.txt", "n");
    {
        auto window = Open(path);
        window->Form()->setGeometry(120, 90, 600, 400);
        window->Form()->close();
    }
    auto window = Open(path);
    EXPECT_EQ(window->Form()->geometry().topLeft(), QPoint(120, 90));
    EXPECT_EQ(window->Form()->size(), QSize(400, 220));
}

} // namespace

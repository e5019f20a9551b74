// The Add URL command with its dialog: the history of typed addresses, what is added and
// what is refused.
#include "MainWindowFixture.h"

#include "downloads/UrlHistory.h"
#include "ui/Unit_AddURL.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Drives the dialog without a real modal loop: the window calls its ExecDialog hook where it would
// run the dialog, and each test puts a function there that plays the user and returns the dialog's
// result.
class AddUrlTest : public MainWindowTest {
protected:
    // Runs the Add URL command typing text into its dialog; gives what the dialog offered.
    QStringList Type(const QString& text, bool ok = true) {
        QStringList offered;
        // The function refers to locals of Type, so it is good only during the trigger() below. A
        // test that opens the dialog in another way sets its own function first.
        form->ExecDialog = [&](QDialog& dialog) {
            // A cast to a reference throws when the command opens some other dialog, so the wrong
            // one is never typed into.
            auto& d = dynamic_cast<TForm_AddURL&>(dialog);
            d.show();
            for (int i = 0; i < d.ComboBox_URL->count(); ++i)
                offered.append(d.ComboBox_URL->itemText(i));
            // The dialog is kept between runs, yet its field must start empty each time; text left
            // over would be joined to what is typed next.
            EXPECT_EQ(d.ComboBox_URL->currentText(), "");
            QTest::keyClicks(d.ComboBox_URL->lineEdit(), text);
            QTest::keyClick(d.ComboBox_URL->lineEdit(), ok ? Qt::Key_Return : Qt::Key_Escape);
            EXPECT_FALSE(d.isVisible());
            return d.result();
        };
        form->Actions().AddUrl1->trigger();
        // The list was read before the typing, so it shows the history as earlier runs left it,
        // without this address.
        return offered;
    }
    QString HostPort() const { return "127.0.0.1:" + QString::number(nginx.HttpPort()); }
};

// The "@" is needed because the cases are built before any server runs and its port is known. The
// first field also becomes the test's name, so it holds letters only.
struct TypedCase {
    const char* what;
    const char* typed; // "@" is the server's host and port
    const char* message;
    const char* added; // the address of the new download; "" when none
};

class AddUrlTypedTest : public AddUrlTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(AddUrlTypedTest, AddsAddressesAndRefusesTheRest) {
    const TypedCase& c = GetParam();
    Open();
    const QString typed = QString(c.typed).replace("@", HostPort());
    Type(typed);
    EXPECT_EQ(messages.join("|"), QString(c.message).replace("@", HostPort()));
    const QString added = QString(c.added).replace("@", HostPort());
    if (added.isEmpty()) {
        // A refused address must leave nothing behind, neither an entry in the list nor a record
        // file.
        EXPECT_EQ(System().Downloads.Count(), 0);
        EXPECT_EQ(DatFiles(), 0);
    } else {
        ASSERT_EQ(System().Downloads.Count(), 1);
        EXPECT_EQ(System().Downloads.Get(0)->URL->Url, added);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddUrlTypedTest,
    ::testing::Values(TypedCase{"WithoutScheme", "  @/a.bin ", "", "http://@/a.bin"},
                      TypedCase{"WithScheme", "http://@/b.bin", "", "http://@/b.bin"},
                      TypedCase{"PlainHost", "@", "", "http://@"},
                      TypedCase{"TwoWords", "hello world",
                                "This is not a valid address:\nhttp://hello world", ""},
                      TypedCase{"SpaceInThePath", "@/my file.bin",
                                "This is not a valid address:\nhttp://@/my file.bin", ""},
                      TypedCase{"OtherScheme", "ftp2://host/a",
                                "The URL is not supported for downloading!", ""},
                      TypedCase{"Nothing", "", "The URL is not supported for downloading!", ""}),
    [](const auto& info) { return std::string(info.param.what); });

// Eleven addresses are typed: a.bin, then missing-1 to missing-10. Nine are kept, so the two
// oldest, a.bin and missing-1, drop out and typed.mid(2) remains. typed[8] is missing-8; its
// upper-case form counts as the same address and neither adds an entry nor moves the old one.
TEST_F(AddUrlTest, TheHistoryKeepsTheLastNineDistinctAddressesOldestFirst) {
    WriteInteger("Options", "MaxSimultaneousDownloads", 20);
    Open();
    EXPECT_TRUE(Type("http://" + HostPort() + "/a.bin").isEmpty());
    EXPECT_EQ(ReadTestFile(UrlHistoryFileName()), "http://" + HostPort().toUtf8() + "/a.bin\r\n");
    QStringList typed{"http://" + HostPort() + "/a.bin"};
    for (int i = 1; i <= 10; ++i) {
        typed.append(QString("http://%1/missing-%2.bin").arg(HostPort()).arg(i));
        Type(typed.last());
    }
    // typed again in other letters: it stays where it is
    Type(typed[8].toUpper());
    // Opened and left with Esc, just to read what the dialog offers.
    const QStringList offered = Type("", false);
    EXPECT_EQ(offered, typed.mid(2));
    // a cancelled dialog keeps nothing
    Type("http://" + HostPort() + "/never.bin", false);
    EXPECT_EQ(LoadUrlHistory(), typed.mid(2));
    EXPECT_FALSE(ReadTestFile(UrlHistoryFileName()).contains("never"));
}

TEST_F(AddUrlTest, AVeryLongAddressIsTakenWhole) {
    Open();
    // More than 40,000 characters, beyond the 32,767 a QLineEdit accepts by default, so the
    // address survives only if the dialog raises that limit.
    const QString url = "http://" + HostPort() + "/" + QString(40000, 'a') + ".bin";
    form->ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TForm_AddURL&>(dialog);
        d.show();
        d.ComboBox_URL->setEditText(url);
        d.Button_OKClick();
        return d.result();
    };
    form->SpeedButton_AddClick();
    ASSERT_EQ(System().Downloads.Count(), 1);
    EXPECT_EQ(System().Downloads.Get(0)->URL->Url, url);
    EXPECT_EQ(LoadUrlHistory(), QStringList{url});
}

TEST_F(AddUrlTest, TheDialogIsKeptAndOpensWhereItWasLeft) {
    Open();
    QPointer<TForm_AddURL> first;
    form->ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TForm_AddURL&>(dialog);
        // A guarded pointer turns null when the dialog is deleted, so the check after the command
        // proves that the window kept it.
        first = &d;
        d.show();
        EXPECT_GE(d.width(), d.fontMetrics().horizontalAdvance(QString(60, 'x')));
        EXPECT_EQ(d.minimumSize(), QSize(200, 85));
        EXPECT_EQ(d.windowTitle(), "Enter URL to download:");
        // The place must be stored although the dialog is then rejected.
        d.setGeometry(40, 50, 500, 120);
        d.reject();
        return d.result();
    };
    form->SpeedButton_AddClick();
    // The fallback 2 would come back if no width had been stored.
    EXPECT_EQ(ReadInteger("Form_AddURL Position", "Width", 2), 500);
    ASSERT_TRUE(first);
    form->ExecDialog = [&](QDialog& dialog) {
        EXPECT_EQ(&dialog, first.data());
        return int(QDialog::Rejected);
    };
    form->SpeedButton_AddClick();

    // a new program opens it at the stored place
    form.reset();
    // The settings outlive the window because the test home stays the same. The hook went with the
    // old window and is set anew below.
    Open();
    form->ExecDialog = [&](QDialog& dialog) {
        dialog.show();
        // The place is compared after show(), once the dialog has taken its stored geometry.
        EXPECT_EQ(dialog.geometry(), QRect(40, 50, 500, 120));
        dialog.reject();
        return dialog.result();
    };
    form->SpeedButton_AddClick();
}

} // namespace

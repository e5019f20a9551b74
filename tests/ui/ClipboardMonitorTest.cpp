// The clipboard monitor on Qt's own clipboard (the offscreen one in tests).
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Url.h"
#include "options/Unit_MonitorClipboard.h"
#include "support/TempHome.h"
#include "ui/ClipboardText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

class ClipboardMonitorTest : public TempHomeTest {
protected:
    // the list the program writes at its start
    void SetUp() override { WriteString("Options", "Extensions", BuiltInExtensions); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // The addresses the monitor took, parsed as the download system gets them.
    struct Taken {
        QString Url, Protocol, FileName;
    };
    QList<Taken> taken;
    TMonitorClipboard::TLinkHandler Collect() {
        return [this](std::unique_ptr<TUrl> url) {
            taken.append({url->Url, url->Protocol, url->FileName});
        };
    }
};

TEST_F(ClipboardMonitorTest, ACopiedLinkIsTakenOnceAndOnlyWhenItIsADownload) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("http://127.0.0.1:1/dir/there-before.exe");
    TMonitorClipboard monitor(ClipboardText, Collect());

    // Each step copies a text (nullptr: the clipboard holds something that is not text)
    // and says which address the next look takes (nullptr: none); in this order.
    struct Step {
        const char* copied;
        const char* takenUrl;
        const char* protocol;
    } steps[] = {
        {"http://127.0.0.1:1/dir/there-before.exe", nullptr, nullptr}, // there at the start
        {"http://127.0.0.1:1/dir/setup.exe", "http://127.0.0.1:1/dir/setup.exe", "http"},
        {"http://127.0.0.1:1/dir/setup.exe", nullptr, nullptr}, // the same text again
        {nullptr, nullptr, nullptr},                            // a picture: no text
        {"http://127.0.0.1:1/dir/setup.exe", nullptr, nullptr}, // still the same text
        {"http://127.0.0.1:1/page.html", nullptr, nullptr},     // not a handled extension
        {"https://127.0.0.1:1/a.zip", nullptr, nullptr},        // https is not taken
        {"http://127.0.0.1:1/dir/", nullptr, nullptr},          // no file name
        {"just some words", nullptr, nullptr},
        {"http://127.0.0.1:1/dir/setup.exe", "http://127.0.0.1:1/dir/setup.exe", "http"},
        // no scheme: http (only parsed here, never fetched)
        {"www.example.org/setup.exe", "www.example.org/setup.exe", "http"},
        {"HTTP://127.0.0.1:1/A.ZIP", "HTTP://127.0.0.1:1/A.ZIP", "http"},
        {"ftp://127.0.0.1:1/pub/file.tar.gz", "ftp://127.0.0.1:1/pub/file.tar.gz", "ftp"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.copied ? step.copied : "(no text)");
        if (step.copied) {
            clipboard->setText(step.copied);
        } else {
            auto* picture = new QMimeData;
            picture->setData("image/png", QByteArray("\x89PNG", 4));
            clipboard->setMimeData(picture);
        }
        taken.clear();
        monitor.OnTimer();
        if (!step.takenUrl) {
            EXPECT_TRUE(taken.isEmpty()) << taken.value(0).Url.toStdString();
            continue;
        }
        ASSERT_EQ(taken.size(), 1);
        EXPECT_EQ(taken[0].Url, step.takenUrl);
        EXPECT_EQ(taken[0].Protocol, step.protocol);
    }
}

TEST_F(ClipboardMonitorTest, TheExtensionsOptionDecidesWhatIsTakenAndDisablingStopsTheLooks) {
    WriteString("Options", "Extensions", "html iso");
    TMonitorClipboard monitor(ClipboardText, Collect());
    EXPECT_FALSE(monitor.Enabled()); // made disabled
    QGuiApplication::clipboard()->setText("http://127.0.0.1:1/page.html");
    monitor.OnTimer();
    QGuiApplication::clipboard()->setText("http://127.0.0.1:1/setup.exe");
    monitor.OnTimer();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0].FileName, "page.html");

    monitor.Enable();
    EXPECT_TRUE(monitor.Enabled());
    monitor.Disable();
    EXPECT_FALSE(monitor.Enabled());
}

} // namespace

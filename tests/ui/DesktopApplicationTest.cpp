// The program's event loop, set up as the desktop program sets it up: it ends through
// Exit, not because the last shown window closed.
#include "app/DesktopApplication.h"
#include "downloads/Unit_Categories.h"
#include "support/TempHome.h"
#include "ui/MessageBoxes.h"
#include "ui/main.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace {

class DesktopApplicationTest : public TempHomeTest {
protected:
    void SetUp() override {
        SetCategories(nullptr);
        SetUpDesktopApplication();
    }
    void TearDown() override { SetCategories(nullptr); }

    // Runs the loop until it ends or a safety deadline passes; true when it ended itself.
    static bool LoopEnds(const std::function<void()>& during, int deadlineMs) {
        bool ended = true;
        QTimer step, deadline;
        step.setSingleShot(true);
        deadline.setSingleShot(true);
        QObject::connect(&step, &QTimer::timeout, during);
        QObject::connect(&deadline, &QTimer::timeout, [&] {
            ended = false;
            QApplication::quit();
        });
        step.start(0);
        deadline.start(deadlineMs);
        QApplication::exec();
        return ended;
    }
};

TEST_F(DesktopApplicationTest, OnlyExitEndsTheProgram) {
    TForm_Main form({});
    // the main window in the tray (hidden), a later window shown, then closed by the user
    QDialog later;
    later.setWindowTitle("Download Complete");
    later.show();
    EXPECT_FALSE(LoopEnds([&] { later.close(); }, 1000))
        << "closing the last shown window ended the program";

    form.show();
    EXPECT_TRUE(LoopEnds([&] { form.ExitProgram(); }, 10000));
}

} // namespace

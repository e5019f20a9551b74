// Entry point of the window tests: a widget application (offscreen) and a temporary home.
#include "platform/ShellOpen.h"
#include "support/TempHome.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TempHome runHome;
    QApplication app(argc, argv);
    SetOpenWithSystemHandler([](const QString&) {});
    return RUN_ALL_TESTS();
}

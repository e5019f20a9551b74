// Entry point of every test program: a Qt application object for the event loop, and a
// temporary home for the whole run so that no test can reach the real user's files.
#include "platform/ShellOpen.h"
#include "support/TempHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TempHome runHome;
    QCoreApplication app(argc, argv);
    SetOpenWithSystemHandler([](const QString&) {}); // no test opens anything on the desktop
    return RUN_ALL_TESTS();
}

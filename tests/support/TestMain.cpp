// Entry point of every test program: a Qt application object for the event loop, and a
// temporary home for the whole run so that no test can reach the real user's files.
#include "support/TempHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TempHome runHome;
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#pragma once

#include "support/QtPrinters.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Points every folder the program uses (ZARVO_HOME, ZARVO_CONFIG_DIR, HOME and the XDG
// folders, hence the download folder and the runtime folder) at a fresh temporary folder for the object's lifetime.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString Path() const { return dir_.path(); }
    QString ProgramDir() const { return dir_.path() + "/program"; }
    QString ConfigDir() const { return dir_.path() + "/config"; }
    QString DownloadDir() const { return dir_.path() + "/home/Downloads"; }
    QString RuntimeDir() const { return dir_.path() + "/run"; }

private:
    QTemporaryDir dir_;
    QByteArray saved_[8];
};

// A test fixture with its own TempHome.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

// Writes a file (creating its folder); fails the test when it cannot.
void WriteTestFile(const QString& path, const QByteArray& data);
QByteArray ReadTestFile(const QString& path);

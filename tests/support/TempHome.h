#pragma once

#include "support/QtPrinters.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The folders of a test home below its root.
struct TempHomeLayout {
    QString root;
    QString ProgramDir() const { return root + "/program"; }
    QString ConfigDir() const { return root + "/config"; }
    QString DownloadDir() const { return root + "/home/Downloads"; }
    QString RuntimeDir() const { return root + "/run"; }
};

// Points the environment at the test home below root (made when missing): a child process
// started by a test works in its parent's home this way.
void PointAtHome(const QString& root);

// Points every folder the program uses (ZARVO_HOME, ZARVO_CONFIG_DIR, HOME and the XDG
// folders, hence the download folder and the runtime folder) at a fresh temporary folder for the object's lifetime.
// The program's system bus and web site go nowhere: a bus address in the home where no bus
// listens (a test starts its own bus there) and a closed loopback port.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString Path() const { return dir_.path(); }
    QString ProgramDir() const { return TempHomeLayout{Path()}.ProgramDir(); }
    QString ConfigDir() const { return TempHomeLayout{Path()}.ConfigDir(); }
    QString DownloadDir() const { return TempHomeLayout{Path()}.DownloadDir(); }
    QString RuntimeDir() const { return TempHomeLayout{Path()}.RuntimeDir(); }

private:
    QTemporaryDir dir_;
    QList<QByteArray> saved_; // the variables' values before, in the order of their list
};

// A test fixture with its own TempHome.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

// Writes a file (creating its folder); fails the test when it cannot.
void WriteTestFile(const QString& path, const QByteArray& data);
QByteArray ReadTestFile(const QString& path);

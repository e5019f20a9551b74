/*
 * Replaces the program's hooks for opening files and starting programs with lambdas that note the
 * call, so archive tests can check what would have been launched. SetUp must run before the code
 * under test, which then reaches the lists here through the captured fixture.
 */
#pragma once

#include "archive/ZipBuilder.h"
#include "platform/ShellOpen.h"
#include "platform/StartProgram.h"
#include "support/TempHome.h"

#include <QStringList>

// A temporary home with archives written into it, and every start or open of a file
// recorded instead of done.
class ArchiveTest : public TempHomeTest {
protected:
    void SetUp() override {
        SetOpenWithSystemHandler([this](const QString& target) { opened.append(target); });
        SetProgramStarter(
            [this](const QString& program, const QStringList& arguments, const QString& folder) {
                started.append(program);
                startArguments = arguments;
                startFolder = folder;
                return true;
            });
    }
    // The handlers from SetUp capture this fixture and would outlive it, so harmless ones take
    // their place before it is destroyed.
    void TearDown() override {
        SetOpenWithSystemHandler([](const QString&) {});
        SetProgramStarter([](const QString&, const QStringList&, const QString&) { return false; });
    }
    QString WriteZip(const QString& name, const QList<TBuiltEntry>& entries) {
        const QString path = home.Path() + "/" + name;
        WriteTestFile(path, BuildZip(entries));
        return path;
    }
    QString Target() const { return home.Path() + "/out"; }

    QStringList opened;
    QStringList started;
    QStringList startArguments;
    QString startFolder;
};

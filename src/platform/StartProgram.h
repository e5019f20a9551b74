#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts a program detached, with an argument list and never through a shell, in the given
// working folder. Returns false when it could not be started. Tests replace the starter.
bool StartProgram(const QString& program, const QStringList& arguments,
                  const QString& workingFolder);
using TProgramStarter = std::function<bool(const QString& program, const QStringList& arguments,
                                           const QString& workingFolder)>;
void SetProgramStarter(TProgramStarter starter);

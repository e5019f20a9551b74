/*
 * Passes each program start through one replaceable function, by default QProcess::startDetached;
 * with an empty function set, StartProgram starts nothing and returns false.
 */
#include "platform/StartProgram.h"

#include <QProcess>

namespace {
TProgramStarter& Starter() {
    static TProgramStarter starter = [](const QString& program, const QStringList& arguments,
                                        const QString& workingFolder) {
        return QProcess::startDetached(program, arguments, workingFolder);
    };
    return starter;
}
} // namespace

bool StartProgram(const QString& program, const QStringList& arguments,
                  const QString& workingFolder) {
    return Starter() && Starter()(program, arguments, workingFolder);
}

void SetProgramStarter(TProgramStarter starter) {
    Starter() = std::move(starter);
}

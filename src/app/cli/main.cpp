// zarvo-cli: the console front end. It uses the same settings, download list, part files,
// categories, mirror list, statistics, queue, retries and time-outs as the program.
#include "app/cli/CliOptions.h"
#include "app/cli/CliRun.h"
#include "platform/DateTime.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    ReadLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zarvo");
    TCliOptions options;
    QString error;
    if (!ParseCliOptions(app.arguments().mid(1), options, error)) {
        std::fprintf(stderr, "zarvo-cli: %s\n\n%s", error.toLocal8Bit().constData(),
                     CliUsage().toLocal8Bit().constData());
        return 2;
    }
    if (options.help) {
        std::fprintf(stdout, "%s", CliUsage().toLocal8Bit().constData());
        return 0;
    }
    if (options.version) {
        std::fprintf(stdout, "%s", CliVersion().toLocal8Bit().constData());
        return 0;
    }
    if (options.urls.isEmpty() && !options.resume && !options.list) {
        std::fprintf(stderr, "zarvo-cli: no address given\n\n%s", CliUsage().toLocal8Bit().constData());
        return 2;
    }
    TCliRun run(options);
    return run.Exec();
}

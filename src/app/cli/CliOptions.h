#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What the command line of zarvo-cli asks for.
struct TCliOptions {
    QString dir;                              // -d: save folder for the addresses given
    int split = 0;                            // -s: parts per new download (0: the option)
    int max = 0;                              // -j: downloads at the same time (0: the option)
    int limit = 0;                            // --limit: kB/s for all downloads (0: the option)
    QList<QPair<QString, QString>> options;   // --option KEY=VALUE, in order
    bool resume = false;
    bool list = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    QStringList urls;
};

// Parses the arguments (without the program name). On a usage error gives false and the
// message in error.
bool ParseCliOptions(const QStringList& arguments, TCliOptions& out, QString& error);

QString CliUsage();

// "zarvo-cli VERSION" and a line end.
QString CliVersion();

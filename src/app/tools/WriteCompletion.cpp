// Build tool: writes the bash completion of zarvo-cli from its template, putting every key
// of section "Options" that "--option" takes (all but the date-times) in place of
// @OPTION_KEYS@.
#include "foundation/OptionTypes.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    QByteArray text = in.readAll();
    if (!text.contains("@OPTION_KEYS@")) {
        std::fprintf(stderr, "%s: %s has no @OPTION_KEYS@\n", argv[0], argv[1]);
        return 1;
    }
    QStringList keys = OptionKeys();
    keys.removeIf([](const QString& k) { return OptionType(k) == TOptionType::DateTime; });
    text.replace("@OPTION_KEYS@", keys.join(' ').toUtf8());
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}

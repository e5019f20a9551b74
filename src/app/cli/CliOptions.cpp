#include "app/cli/CliOptions.h"

#include "foundation/OptionTypes.h"

namespace {

bool PositiveNumber(const QString& text, int& out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1) return false;
    out = value;
    return true;
}

} // namespace

QString CliUsage() {
    return "Usage: zarvo-cli [options] [URL...]\n"
           "  -d, --dir DIR           save folder for the URLs given, for this run\n"
           "  -s, --split N           parts per new download for this run\n"
           "  -j, --max N             downloads at the same time for this run\n"
           "      --limit KB          all downloads together at most KB kB/s, for this run\n"
           "      --option KEY=VALUE  set an option of section \"Options\" for this run only\n"
           "      --resume            also resume every unfinished download of the list\n"
           "      --list              print the download list and exit\n"
           "  -q, --quiet             no progress output\n"
           "  -h, --help              this text\n";
}

bool ParseCliOptions(const QStringList& arguments, TCliOptions& out, QString& error) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        // the value of an option: "--dir=x", or the next argument
        QString name = arg, inlineValue;
        bool hasInline = false;
        if (arg.startsWith("--") && arg.contains('=')) {
            name = arg.left(arg.indexOf('='));
            inlineValue = arg.mid(arg.indexOf('=') + 1);
            hasInline = true;
        }
        const auto value = [&](QString& into) {
            if (hasInline) {
                into = inlineValue;
                return true;
            }
            if (i + 1 >= arguments.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            into = arguments[++i];
            return true;
        };
        QString v;
        if (name == "-d" || name == "--dir") {
            if (!value(out.dir)) return false;
            if (out.dir.isEmpty()) {
                error = "the save folder is empty";
                return false;
            }
        } else if (name == "-s" || name == "--split") {
            if (!value(v)) return false;
            if (!PositiveNumber(v, out.split)) {
                error = "--split needs a number of at least 1, not \"" + v + "\"";
                return false;
            }
        } else if (name == "-j" || name == "--max") {
            if (!value(v)) return false;
            if (!PositiveNumber(v, out.max)) {
                error = "--max needs a number of at least 1, not \"" + v + "\"";
                return false;
            }
        } else if (name == "--limit") {
            if (!value(v)) return false;
            if (!PositiveNumber(v, out.limit)) {
                error = "--limit needs a speed in kB/s of at least 1, not \"" + v + "\"";
                return false;
            }
        } else if (name == "--option") {
            if (!value(v)) return false;
            const qsizetype eq = v.indexOf('=');
            if (eq <= 0) {
                error = "--option needs KEY=VALUE, not \"" + v + "\"";
                return false;
            }
            const QString key = v.left(eq);
            const QString text = v.mid(eq + 1);
            const TOptionType type = OptionType(key);
            bool ok = true;
            if (type == TOptionType::Unknown) {
                error = "unknown option key \"" + key + "\"";
                return false;
            }
            if (type == TOptionType::Integer) text.toInt(&ok);
            if (type == TOptionType::Bool)
                ok = QStringList{"0", "1", "true", "false", "yes", "no"}.contains(text.toLower());
            if (type == TOptionType::DateTime) {
                error = "the date-time option \"" + key + "\" cannot be set from the command line";
                return false;
            }
            if (!ok) {
                error = "option " + key + " takes " +
                        (type == TOptionType::Bool ? "true or false" : "a whole number") +
                        ", not \"" + text + "\"";
                return false;
            }
            out.options.append({key, text});
        } else if (name == "--resume") {
            out.resume = true;
        } else if (name == "--list") {
            out.list = true;
        } else if (name == "-q" || name == "--quiet") {
            out.quiet = true;
        } else if (name == "-h" || name == "--help") {
            out.help = true;
        } else if (arg == "--") {
            out.urls += arguments.mid(i + 1);
            break;
        } else if (arg.startsWith('-') && arg.size() > 1) {
            error = "unknown option " + arg;
            return false;
        } else {
            out.urls.append(arg);
        }
    }
    return true;
}

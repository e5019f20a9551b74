/*
 * Turns the argument list into a TCliOptions: one pass of QCommandLineParser splits it up, then
 * the values the parser takes as plain text are checked and copied field by field. The first error
 * ends the work with false and a message, and the fields filled up to then stay filled, so out is
 * meaningful only after true. KEY=VALUE pairs are checked here but not applied; they wait in
 * out.options for the run.
 */
#include "app/cli/CliOptions.h"

#include "foundation/OptionTypes.h"

#include <QCommandLineParser>

namespace {

// Writes out only on success, so a refused value leaves the former one in place. "8" gives 8,
// while "0", "-3", "4x" and a number too large for int are refused.
bool PositiveNumber(const QString& text, int& out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1) return false;
    out = value;
    return true;
}

// Checks one "--option KEY=VALUE" against the type the settings store holds for KEY.
bool ParseSetting(const QString& v, TCliOptions& out, QString& error) {
    // The first '=' splits, so the value may hold more of them: "A=b=c" gives key "A" and text
    // "b=c". Without '=' eq is -1 and with an empty key it is 0; both are refused. "A=" gets
    // through with an empty text.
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
    // Just the ok flag counts here; the text itself is stored. Zero and negative numbers pass,
    // unlike for --split.
    if (type == TOptionType::Integer) text.toInt(&ok);
    // Lower case serves the comparison alone: "Yes" passes and is stored as "Yes".
    if (type == TOptionType::Bool)
        ok = QStringList{"0", "1", "true", "false", "yes", "no"}.contains(text.toLower());
    if (type == TOptionType::DateTime) {
        error = "the date-time option \"" + key + "\" cannot be set from the command line";
        return false;
    }
    // ok can be false here only for an integer or a bool, so two wordings are enough.
    if (!ok) {
        error = "option " + key + " takes " +
                (type == TOptionType::Bool ? "true or false" : "a whole number") + ", not \"" +
                text + "\"";
        return false;
    }
    out.options.append({key, text});
    return true;
}

// The parser's own message for a missing value names the option in quotes; ours says it
// in the words the rest of the messages use.
QString ParserError(const QCommandLineParser& parser) {
    // The parser gives unknown names without their dashes, so they are put back by length: "x"
    // becomes "-x", "foo" becomes "--foo".
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        return "unknown option " + QString(name.size() == 1 ? "-" : "--") + name;
    }
    const QString text = parser.errorText();
    const qsizetype open = text.indexOf('\'');
    const qsizetype close = text.lastIndexOf('\'');
    // "Missing value after '--dir'." becomes "option --dir needs a value". A text of another form,
    // a translated one for example, is passed on as it is.
    if (text.startsWith("Missing value") && open >= 0 && close > open)
        return "option " + text.mid(open + 1, close - open - 1) + " needs a value";
    return text;
}

} // namespace

// The literals are joined at compile time, so ZARVO_VERSION has to be a macro for a string
// literal.
QString CliVersion() {
    return "zarvo-cli " ZARVO_VERSION "\n";
}

QString CliUsage() {
    return "Usage: zarvo-cli [options] [--] [URL...]\n"
           "  -d, --dir DIR           save folder for the URLs given, for this run\n"
           "  -s, --split N           parts per new download for this run\n"
           "  -j, --max N             downloads at the same time for this run\n"
           "      --limit KB          all downloads together at most KB kB/s, for this run\n"
           "      --option KEY=VALUE  set an option of section \"Options\" for this run only\n"
           "      --resume            also resume every unfinished download of the list\n"
           "      --list              print the download list and exit\n"
           "  -q, --quiet             no progress output\n"
           "  -h, --help              this text\n"
           "      --version           the program's version\n"
           "Short options may be bundled (-qs4). An address that starts with \"-\" goes after\n"
           "\"--\".\n";
}

bool ParseCliOptions(const QStringList& arguments, TCliOptions& out, QString& error) {
    QCommandLineParser parser;
    // This mode lets "-qs4" mean -q and -s 4 instead of one long option "qs4".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // A value name makes an option take a value; those below without one are plain flags. The
    // descriptions are empty because CliUsage is written by hand, so a new option needs a line
    // there too.
    const QCommandLineOption dir({"d", "dir"}, "", "DIR");
    const QCommandLineOption split({"s", "split"}, "", "N");
    const QCommandLineOption max({"j", "max"}, "", "N");
    const QCommandLineOption limit("limit", "", "KB");
    const QCommandLineOption option("option", "", "KEY=VALUE");
    const QCommandLineOption resume(QStringList{"resume"});
    const QCommandLineOption list(QStringList{"list"});
    const QCommandLineOption quiet(QStringList{"q", "quiet"});
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"version"});
    parser.addOptions({dir, split, max, limit, option, resume, list, quiet, help, version});
    // the parser takes the program name first
    if (!parser.parse(QStringList{"zarvo-cli"} + arguments)) {
        error = ParserError(parser);
        return false;
    }
    if (parser.isSet(dir)) {
        out.dir = parser.value(dir);
        // "--dir=" gets here. An empty dir means "not given" to the run, so letting it through
        // would quietly drop the option.
        if (out.dir.isEmpty()) {
            error = "the save folder is empty";
            return false;
        }
    }
    // Each row ties an option to the field it fills. An option not given leaves its field alone,
    // and the default 0 then tells the run to keep the stored setting.
    const struct {
        const QCommandLineOption& option;
        int& into;
        const char* wanted;
    } numbers[] = {
        {split, out.split, "--split needs a number of at least 1"},
        {max, out.max, "--max needs a number of at least 1"},
        {limit, out.limit, "--limit needs a speed in kB/s of at least 1"},
    };
    for (const auto& n : numbers) {
        if (!parser.isSet(n.option)) continue;
        const QString v = parser.value(n.option);
        if (!PositiveNumber(v, n.into)) {
            error = QString(n.wanted) + ", not \"" + v + "\"";
            return false;
        }
    }
    // values() gives every occurrence in order, where value() above gives the last one.
    for (const QString& v : parser.values(option))
        if (!ParseSetting(v, out, error)) return false;
    // The flags are copied after the checks, so "--help -s 0" reports the bad number and not the
    // help.
    out.resume = parser.isSet(resume);
    out.list = parser.isSet(list);
    out.quiet = parser.isSet(quiet);
    out.help = parser.isSet(help);
    out.version = parser.isSet(version);
    out.urls = parser.positionalArguments();
    return true;
}

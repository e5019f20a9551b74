#include "foundation/Unit_GeneralFunctions.h"

#include "foundation/TakenBaseNames.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "platform/ErrorReport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <array>
#include <mutex>
#include <random>

namespace {

constexpr qint64 kKilo = 1024;
constexpr qint64 kMega = 1048576;
constexpr qint64 kGiga = 1073741824;

// n / unit with two decimals, rounded half up. Done in integers so that sizes beyond 2^53
// keep every digit a double would lose.
QString TwoDecimals(qint64 n, qint64 unit) {
    qint64 whole = n / unit;
    const qint64 rest = n % unit; // below 2^30, so rest * 100 cannot overflow
    qint64 hundredths = rest * 100 / unit;
    if (2 * (rest * 100 % unit) >= unit) ++hundredths;
    if (hundredths == 100) {
        ++whole;
        hundredths = 0;
    }
    return QString::number(whole) + QLocale().decimalPoint() + PadNumber(hundredths, 2);
}

// n / 1024 rounded to the nearest integer, halves to the even neighbour.
qint64 RoundedKilo(qint64 n) {
    const qint64 whole = n / kKilo;
    const qint64 rest = n % kKilo;
    if (rest > kKilo / 2 || (rest == kKilo / 2 && whole % 2 != 0)) return whole + 1;
    return whole;
}

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Two ASCII digits at t[at], t[at + 1] as a number; -1 when they are not both digits.
int TwoDigitField(const QString& t, qsizetype at) {
    if (!IsAsciiDigit(t[at]) || !IsAsciiDigit(t[at + 1])) return -1;
    return (t[at].unicode() - u'0') * 10 + (t[at + 1].unicode() - u'0');
}

// The program's one random generator. It is seeded once from the system's entropy source;
// re-seeding from the clock on every call would make calls within one clock tick draw the
// same characters, so two downloads added together would race for the same base name.
class ProgramRandom {
public:
    static ProgramRandom& Instance() {
        static ProgramRandom instance;
        return instance;
    }

    template <typename Draw> auto With(Draw draw) {
        const std::lock_guard lock(mutex_);
        return draw(generator_);
    }

private:
    ProgramRandom() {
        std::random_device device;
        std::array<std::random_device::result_type, 8> seed{};
        for (auto& word : seed) word = device();
        std::seed_seq sequence(seed.begin(), seed.end());
        generator_.seed(sequence);
    }

    std::mutex mutex_; // the tray icons draw from a timer; names may come from any thread
    std::mt19937 generator_;
};

// "*" matches any run of characters, "?" exactly one, everything else itself (without
// regard to case). Classic backtracking over the last "*" seen.
bool MatchesMask(const QString& text, const QString& mask) {
    if (mask.isEmpty()) return false;
    const QString t = text.toCaseFolded();
    const QString m = mask.toCaseFolded();
    qsizetype ti = 0, mi = 0, starAt = -1, starText = 0;
    while (ti < t.size()) {
        if (mi < m.size() && (m[mi] == u'?' || (m[mi] != u'*' && m[mi] == t[ti]))) {
            ++ti;
            ++mi;
        } else if (mi < m.size() && m[mi] == u'*') {
            starAt = mi++;
            starText = ti;
        } else if (starAt >= 0) {
            mi = starAt + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == u'*') ++mi;
    return mi == m.size();
}

// One part of the date folder name for the option value of a DateN key.
QString DatePart(const QString& which, const QDate& date) {
    if (which.compare("Year", Qt::CaseInsensitive) == 0) return PadNumber(date.year(), 4);
    if (which.compare("Month", Qt::CaseInsensitive) == 0) return PadNumber(date.month(), 2);
    if (which.compare("Day", Qt::CaseInsensitive) == 0) return PadNumber(date.day(), 2);
    return {};
}

QString DateDivider(const QString& divider) {
    return divider.compare("none", Qt::CaseInsensitive) == 0 ? QString() : divider;
}

} // namespace

QString BytesToPresentableString(qint64 n) {
    if (n == -1) return Vocabulary().Unknown;
    if (n > kGiga) return TwoDecimals(n, kGiga) + " GB";
    if (n > kMega) return TwoDecimals(n, kMega) + " MB";
    if (n > kKilo) return QString::number(RoundedKilo(n)) + " kB";
    return QString::number(n) + " B";
}

QString SecondsToTimeString(qint64 Number) {
    if (Number < 0) return "Number out of range";
    return PadNumber(Number / 3600, 2) + ':' + PadNumber(Number % 3600 / 60, 2) + ':' +
           PadNumber(Number % 60, 2);
}

qint64 TimeStringToSeconds(const QString& TimeString) {
    // Signs, spaces and other digit systems are refused: "+1:00:00" is not a time.
    if (TimeString.size() != 8) return 0;
    const int hours = TwoDigitField(TimeString, 0);
    const int minutes = TwoDigitField(TimeString, 3);
    const int seconds = TwoDigitField(TimeString, 6);
    if (hours < 0 || minutes < 0 || seconds < 0) return 0;
    return qint64(hours) * 3600 + minutes * 60 + seconds;
}

QString PadNumber(qint64 number, int width) {
    QString digits = QString::number(number);
    const bool negative = digits.startsWith(u'-');
    if (negative) digits.remove(0, 1);
    const qsizetype wanted = width - (negative ? 1 : 0);
    if (digits.size() < wanted) digits.prepend(QString(wanted - digits.size(), u'0'));
    return negative ? '-' + digits : digits;
}

int RandomInteger(int range) {
    if (range < 1) return 0;
    return ProgramRandom::Instance().With([range](std::mt19937& generator) {
        return std::uniform_int_distribution<int>(0, range - 1)(generator);
    });
}

QString GenerateRandomAlphaNums(int NumberOfAlphaNums) {
    if (NumberOfAlphaNums < 1) return {};
    return ProgramRandom::Instance().With([NumberOfAlphaNums](std::mt19937& generator) {
        std::uniform_int_distribution<int> draw(0, 41);
        QString result;
        result.reserve(NumberOfAlphaNums);
        for (int i = 0; i < NumberOfAlphaNums; ++i) {
            int c = 48 + draw(generator);
            if (c >= 58 && c <= 64) c += 7; // skip the signs between "9" and "A"
            result += QChar(c);
        }
        return result;
    });
}

QString GetTempFileName(const QString& TempDir) {
    return GetTempFileName(TempDir, [] { return GenerateRandomAlphaNums(8); });
}

QString GetTempFileName(const QString& TempDir, const std::function<QString()>& NewName) {
    try {
        if (TempDir.isEmpty()) return {};
        if (!QFileInfo::exists(TempDir)) QDir().mkpath(TempDir);
        const QString dir = TempDir.endsWith(u'/') ? TempDir : TempDir + u'/';
        for (;;) {
            const QString name = NewName();
            if (TTakenBaseNames::Instance().Take(dir, name)) return dir + name;
        }
    } catch (...) {
        ReportCurrentException("function GetTempFileName(TempDir : String) : String");
    }
    return {};
}

QString GetDateFolderName() { return GetDateFolderName(QDate::currentDate()); }

QString DateFolderName(const QDate& date, const std::array<QString, 3>& parts,
                       const std::array<QString, 2>& dividers) {
    return DatePart(parts[0], date) + DateDivider(dividers[0]) + DatePart(parts[1], date) +
           DateDivider(dividers[1]) + DatePart(parts[2], date);
}

QString GetDateFolderName(const QDate& date) {
    QString result = "Invalid Date!";
    try {
        if (!date.isValid()) return result;
        result = DateFolderName(date,
                                {ReadString("Options", "Date1", "Month"),
                                 ReadString("Options", "Date2", "Day"),
                                 ReadString("Options", "Date3", "Year")},
                                {ReadString("Options", "DateDivider1", "-"),
                                 ReadString("Options", "DateDivider2", "-")});
    } catch (...) {
        ReportCurrentException("function GetDateFolderName : String");
    }
    return result;
}

bool ValidExtension(const QString& Ext) {
    try {
        // The trailing space makes the last mask end like all others; doubled spaces give
        // empty masks, which match nothing.
        const QString masks = ReadString("Options", "Extensions", "").toLower() + u' ';
        for (const QString& mask : masks.split(u' '))
            if (MatchesMask(Ext, mask)) return true;
    } catch (...) {
        ReportCurrentException("function ValidExtension(Ext : String) : Boolean");
    }
    return false;
}

bool IsPartFileName(const QString& name) {
    const qsizetype dot = name.indexOf(u'.');
    const QStringView rest = QStringView(name).mid(dot + 1); // the whole name without a dot
    return std::all_of(rest.begin(), rest.end(), IsAsciiDigit);
}

void LoadMemoFromMemoryStream(QStringList& list, const QByteArray& Stream) {
    try {
        const QString text = QString::fromUtf8(Stream);
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c != u'\r' && c != u'\n') continue;
            list.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i; // one break
            start = i + 1;
        }
        if (start < text.size()) list.append(text.mid(start));
    } catch (...) {
        ReportCurrentException(
            "procedure LoadMemoFromMemoryStream(list : TStrings; Stream : TMemoryStream)");
    }
}

double TransferRateValue(const QString& text) {
    QString rate = text.trimmed();
    rate.replace(u',', u'.');
    bool ok = false;
    const double value = rate.toDouble(&ok);
    return ok ? value : 0.0;
}

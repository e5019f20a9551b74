// Arbitrary bytes as a translation file ("*.zvt") in the program's translations folder,
// listed and loaded the way the options window and the start do, then used: every text of
// the program is translated through it. Besides crashes and undefined behaviour it checks
// the header values (the text after "key=" on the last header line holding it) and that a
// text the file does not hold comes back unchanged.
#include "FuzzHome.h"

#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Translator.h"

#include <QDir>

namespace {

const char* const kFileName = "Fuzzed.zvt";

// The expected header value: what follows the key on the last header line that holds it,
// matched without regard to case.
QString HeaderValue(const QStringList& header, const QString& key) {
    QString value;
    for (const QString& line : header) {
        const qsizetype at = line.indexOf(key, 0, Qt::CaseInsensitive);
        if (at >= 0) value = line.mid(at + key.size());
    }
    return value;
}

// The lines as the file holds them: UTF-8 (else Latin-1), any line end.
QStringList FileLines(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines = text.split('\n');
    for (QString& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    return lines;
}

void CheckHeader(const TTranslation& t, const QByteArray& bytes) {
    const QStringList lines = FileLines(bytes);
    QStringList header;
    bool ended = false;
    for (const QString& line : lines) {
        if (line.compare("# FILE INFO END", Qt::CaseInsensitive) == 0) {
            ended = true;
            break;
        }
        header.append(line);
    }
    if (!ended) header.clear(); // without the end marker every line is an entry
    const struct {
        const char* key;
        const QString& got;
    } fields[] = {{"language=", t.Language}, {"author=", t.Author}, {"email=", t.Email},
                  {"date=", t.Date},         {"comment=", t.Comment}};
    for (const auto& f : fields) {
        const QString expected = HeaderValue(header, f.key);
        if (f.got != expected)
            fuzz::Fail("a header value is read wrongly",
                       QString(f.key) + "\nexpected: " + expected + "\ngot:      " + f.got);
    }
}

void CheckTranslate(const TTranslator& translator) {
    const QStringList& lines = translator.Translation()->Lines;
    for (qsizetype i = 0; i < lines.size() && i < 64; ++i) {
        const QString result = translator.Translate(lines[i]);
        fuzz::Check(result == lines[i] || lines.contains(result) ||
                        std::any_of(lines.begin(), lines.end(),
                                    [&](const QString& l) { return l.trimmed() == result; }),
                    "a translation that is no line of the file", result);
    }
    const QString absent = "\x01not a text of the file";
    fuzz::Check(translator.Translate(absent) == absent, "an absent text was changed");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpHome();
    SetTranslator(std::make_unique<TTranslator>(fuzz::ProgramDir() + "Translations"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TTranslator& translator = *Translator();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    fuzz::WriteFile(translator.Folder() + kFileName, bytes);

    const QStringList listed = translator.GetTranslations();
    fuzz::Check(listed.size() == 1 && listed[0].endsWith(QString('\t') + kFileName),
                "GetTranslations", listed.join('\n'));
    fuzz::Check(translator.SetLanguage(kFileName), "SetLanguage failed");
    const TTranslation* translation = translator.Translation();
    fuzz::Check(translation && listed[0] == translation->Language + '\t' + kFileName,
                "the listed language differs from the loaded one");
    CheckHeader(*translation, bytes);
    CheckTranslate(translator);

    // the whole program's texts through it, then back to English
    TranslateVocabulary();
    fuzz::Check(StatusImageIndex(Vocabulary().Done) >= 0, "StatusImageIndex");
    translator.SetDefaultLanguage();
    TranslateVocabulary();
    fuzz::Check(Vocabulary().Done == Status::Done, "English not restored");
    return 0;
}

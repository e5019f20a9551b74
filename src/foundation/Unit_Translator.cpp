#include "foundation/Unit_Translator.h"

#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "platform/ErrorReport.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kHeaderEnd = "# FILE INFO END";
const QString kEnglishDefault = "English <default>";

std::unique_ptr<TTranslator>& GlobalTranslator() {
    static std::unique_ptr<TTranslator> translator;
    return translator;
}

QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // Files are UTF-8; an older file in an 8-bit code page is read as Latin-1 rather than lost.
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines = text.split('\n');
    for (QString& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // the final line end
    return lines;
}

void TakeHeaderValue(const QString& line, const QString& key, QString& field) {
    // found in the line itself: lowering its case may change its length ("\u0130")
    const qsizetype at = line.indexOf(key, 0, Qt::CaseInsensitive);
    if (at >= 0) field = line.mid(at + key.size());
}

} // namespace

TTranslation::TTranslation(const QString& file) : TranslationFile(file) {
    try {
        Lines = ReadLines(file);
        const auto isEnd = [](const QString& l) {
            return l.compare(kHeaderEnd, Qt::CaseInsensitive) == 0;
        };
        // the header runs up to and including the first end marker
        if (std::any_of(Lines.cbegin(), Lines.cend(), isEnd)) {
            while (!Lines.isEmpty()) {
                const QString first = Lines.takeFirst();
                if (isEnd(first)) break;
                TakeHeaderValue(first, "language=", Language);
                TakeHeaderValue(first, "author=", Author);
                TakeHeaderValue(first, "email=", Email);
                TakeHeaderValue(first, "date=", Date);
                TakeHeaderValue(first, "comment=", Comment);
            }
        }
    } catch (...) {
        ReportCurrentException("constructor TTranslation.Create(TranslationFile : String)");
    }
}

TTranslator::TTranslator(const QString& folder) {
    Folder_ = folder.endsWith('/') ? folder : folder + '/';
    if (!QFileInfo::exists(Folder_)) QDir().mkpath(Folder_);
}

QStringList TTranslator::GetTranslations() const {
    QStringList result;
    const QDir dir(Folder_);
    if (!dir.exists()) return result;
    for (const QString& name : dir.entryList({"*.zvt"}, QDir::Files, QDir::Unsorted)) {
        const TTranslation translation(Folder_ + name);
        result.append(translation.Language + '\t' + name);
    }
    return result;
}

bool TTranslator::SetLanguage(const QString& TranslationFile) {
    const QString path = Folder_ + TranslationFile;
    if (TranslationFile.isEmpty() || !QFileInfo(path).isFile()) return false;
    Translation_ = std::make_unique<TTranslation>(path);
    return true;
}

void TTranslator::SetDefaultLanguage() { Translation_.reset(); }

QString TTranslator::Translate(const QString& s) const {
    try {
        if (!Translation_) return s;
        const QStringList& lines = Translation_->Lines;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].compare(s, Qt::CaseInsensitive) != 0) continue;
            if (i + 1 >= lines.size()) return s;
            const QString translated = lines[i + 1].trimmed();
            return translated.isEmpty() ? s : translated;
        }
    } catch (...) {
        ReportCurrentException("function TTranslator.Translate(s : String) : String");
    }
    return s;
}

TTranslator* Translator() { return GlobalTranslator().get(); }

void SetTranslator(std::unique_ptr<TTranslator> translator) {
    GlobalTranslator() = std::move(translator);
}

QString Translate(const QString& s) {
    const TTranslator* translator = Translator();
    return translator ? translator->Translate(s) : s;
}

void InstallShippedTranslations(const QString& folder) {
    const QDir shipped(ShippedFolder() + "Translations");
    for (const QString& name : shipped.entryList({"*.zvt"}, QDir::Files)) {
        const QString target = folder + name;
        if (!QFileInfo::exists(target)) QFile::copy(shipped.filePath(name), target);
    }
}

void SetUpTranslator() {
    auto translator = std::make_unique<TTranslator>(TranslationsFolder());
    InstallShippedTranslations(translator->Folder());
    if (ReadString("Options", "CurrentLanguage", kEnglishDefault) != kEnglishDefault)
        translator->SetLanguage(ReadString("Options", "TranslationFile", ""));
    SetTranslator(std::move(translator));
}

#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// One loaded translation file (".zvt"): a header with language, author, e-mail, date and
// comment, ended by the line "# FILE INFO END", then pairs of lines (English, translation).
class TTranslation {
public:
    explicit TTranslation(const QString& TranslationFile);

    QString Language;
    QString Author;
    QString Email;
    QString Date;
    QString Comment;
    QStringList Lines; // entry lines, header removed
    QString TranslationFile;
};

// The program's translator: holds at most one translation and answers Translate().
class TTranslator {
public:
    // folder: the translations folder; created when missing. No translation is loaded.
    explicit TTranslator(const QString& folder);

    // One line per "*.zvt" file of the folder: its Language, a TAB, the file name.
    QStringList GetTranslations() const;
    // Loads a file of the folder. False (nothing changes) when it does not exist.
    bool SetLanguage(const QString& TranslationFile);
    void SetDefaultLanguage();
    QString Translate(const QString& s) const;

    const TTranslation* Translation() const { return Translation_.get(); }
    QString Folder() const { return Folder_; }

private:
    std::unique_ptr<TTranslation> Translation_;
    QString Folder_; // always ends with "/"
};

// The process-wide translator, set up at start-up; nullptr before that and after shut-down.
TTranslator* Translator();
void SetTranslator(std::unique_ptr<TTranslator> translator);

// Translates through the process-wide translator; without one, s comes back unchanged.
QString Translate(const QString& s);

// Copies the translation files shipped beside the executable into folder, keeping any file
// of the same name that is already there (a user's edited copy wins).
void InstallShippedTranslations(const QString& folder);

// Start-up step: creates the translator for the program folder's "Translations" and loads
// the file chosen in the options (CurrentLanguage, TranslationFile).
void SetUpTranslator();

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An INI file: "[Section]" lines and "key=value" lines, sections and keys matched without
// regard to case (case kept as first written). The whole file is read when the object is
// made and written back atomically by UpdateFile(), with CR LF line ends.
//
// A file that is not text (it holds NUL bytes) reads as empty and is set aside before
// UpdateFile() writes over it, so nothing that was on disk is lost. Text that is not
// UTF-8 (an older file in an 8-bit code page) is read as Latin-1.
class TIniFile {
public:
    explicit TIniFile(const QString& path);

    const QString& FileName() const { return path_; }
    bool WasUnreadable() const { return unreadable_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    qint64 ReadInt64(const QString& section, const QString& key, qint64 def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    double ReadFloat(const QString& section, const QString& key, double def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInt64(const QString& section, const QString& key, qint64 value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteFloat(const QString& section, const QString& key, double value);
    void WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList Sections() const;
    QStringList Keys(const QString& section) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    // Writes the file atomically. False when it could not be written (the old file stays).
    // Without flush, nothing waits for the disk (see WriteFileAtomically).
    bool UpdateFile(bool flush = true);
    // Makes the file, which must not exist yet, with what is held: with nothing to
    // replace, it needs no temporary file nor rename. False when it exists or cannot be made.
    bool CreateFile();

private:
    struct Section {
        QString name;
        QList<QPair<QString, QString>> entries;
    };
    const Section* Find(const QString& section) const;
    Section& FindOrAdd(const QString& section);
    const QString* Value(const QString& section, const QString& key) const;
    QByteArray Text() const;

    QString path_;
    QList<Section> sections_;
    bool unreadable_ = false;
    QByteArray read_; // the file as it was read: an unchanged file is not written again
};

/*
 * Finds the part files of downloads by listing their folder, and tells from names and sizes on
 * disk how much has arrived and whether it is whole. PartBytes sums what PartFiles returns,
 * PartsCover relies on that same sorted order, and SummarisePartFiles groups a whole folder in one
 * pass instead of listing it again for each base name.
 */
#include "engine/PartFiles.h"

#include "platform/FolderScan.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

std::vector<TPartFile> PartFiles(const QString& base) {
    const QFileInfo info(base);
    const QString prefix = info.fileName() + '.';
    const QDir folder = info.absoluteDir();
    std::vector<TPartFile> parts;
    for (const QString& name : NamesStartingWith(folder.path(), prefix)) {
        const QString number = name.mid(prefix.size());
        bool ok = !number.isEmpty() && std::all_of(number.begin(), number.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        // toLongLong clears ok when the digits overflow 64 bits, so such a name is skipped too.
        const qint64 start = ok ? number.toLongLong(&ok) : -1;
        const QFileInfo file(folder.filePath(name));
        if (ok && start >= 0 && file.isFile()) parts.push_back({start, file.filePath(), file.size()});
    }
    std::sort(parts.begin(), parts.end(),
              [](const TPartFile& a, const TPartFile& b) { return a.start < b.start; });
    return parts;
}

qint64 PartBytes(const QString& base) {
    qint64 sum = 0;
    for (const TPartFile& part : PartFiles(base)) sum += part.size;
    return sum;
}

bool PartsCover(const std::vector<TPartFile>& parts, qint64 size) {
    qint64 covered = 0;
    for (const TPartFile& part : parts) {
        if (part.start > covered) break;
        // The maximum keeps a short part inside an earlier one from pulling the mark back: parts
        // 0+100, 50+20 and 100+50 give 100, 100, 150.
        covered = std::max(covered, part.start + part.size);
    }
    return covered >= size;
}

QHash<QString, TPartSummary> SummarisePartFiles(const QString& folder) {
    QHash<QString, TPartSummary> summary;
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        const QString name = file.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        const QStringView number = QStringView(name).mid(dot + 1);
        // A name without a dot gives -1, and a dot at 0 would leave an empty base name.
        if (dot <= 0 || number.isEmpty() ||
            !std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        TPartSummary& entry = summary[name.left(dot)];
        ++entry.files;
        entry.bytes += file.size();
    }
    return summary;
}

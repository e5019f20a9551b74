#include "engine/PartFiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

std::vector<TPartFile> PartFiles(const QString& base) {
    const QFileInfo info(base);
    const QString prefix = info.fileName() + '.';
    const QDir folder = info.absoluteDir();
    std::vector<TPartFile> parts;
    for (const QString& name : folder.entryList({prefix + "*"}, QDir::Files)) {
        const QString number = name.mid(prefix.size());
        bool ok = !number.isEmpty() && std::all_of(number.begin(), number.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        const qint64 start = ok ? number.toLongLong(&ok) : -1;
        if (ok && start >= 0)
            parts.push_back({start, folder.filePath(name), QFileInfo(folder.filePath(name)).size()});
    }
    std::sort(parts.begin(), parts.end(),
              [](const TPartFile& a, const TPartFile& b) { return a.start < b.start; });
    return parts;
}

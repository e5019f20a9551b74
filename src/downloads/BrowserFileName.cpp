#include "downloads/BrowserFileName.h"

#include <algorithm>

namespace {

qsizetype Utf8Size(const QString& text) {
    return text.toUtf8().size();
}

// The longest start of text that takes at most bytes bytes of UTF-8; a character (or a
// surrogate pair) is never split.
QString Utf8Start(const QString& text, qsizetype bytes) {
    qsizetype used = 0, end = 0;
    while (end < text.size()) {
        const qsizetype width =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate() ? 2
                                                                                                   : 1;
        const qsizetype size = Utf8Size(text.mid(end, width));
        if (used + size > bytes) break;
        used += size;
        end += width;
    }
    return text.left(end);
}

bool OnlyDotsAndSpaces(const QString& name) {
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c == u'.' || c == u' '; });
}

} // namespace

QString UsableBrowserFileName(const QString& suggested) {
    // Browsers hand a full path in their own download folder; only the name is theirs to say.
    const qsizetype cut = std::max(suggested.lastIndexOf(u'/'), suggested.lastIndexOf(u'\\'));
    QString name = suggested.mid(cut + 1);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (OnlyDotsAndSpaces(name)) return {};
    if (Utf8Size(name) > MaxFileNameBytes) {
        // Shortened before its extension, so that the file still opens with its program.
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        const QString stem =
            Utf8Start(name.left(name.size() - extension.size()), MaxFileNameBytes - Utf8Size(extension));
        name = stem.isEmpty() ? Utf8Start(name, MaxFileNameBytes) : stem + extension;
        if (OnlyDotsAndSpaces(name)) return {};
    }
    return name;
}

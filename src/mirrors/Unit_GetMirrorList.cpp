#include "mirrors/Unit_GetMirrorList.h"

#include "platform/ErrorReport.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QFile>
#include <QList>

#include <memory>
#include <mutex>
#include <utility>
#include <sys/stat.h>

namespace {

struct TMirrorServer {
    QString Info1, Info2, BaseUrl;
};

struct TMirrorGroupList {
    QString GroupNumber;
    QList<TMirrorServer> Servers;
};

// A line longer than this is not a mirror entry; it is skipped without being held whole.
constexpr qint64 kMaxLine = 64 * 1024;

QString DecodeLine(const QByteArray& raw) {
    QByteArray bytes = raw;
    while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
    const QString text = QString::fromUtf8(bytes);
    // an older list in an 8-bit code page is still read
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        return QString::fromLatin1(bytes);
    return text;
}

// Info1, Info2 and the group end at the next ","; the base address is the rest.
TMirrorServer ParseEntry(const QString& line, QString& group) {
    TMirrorServer server;
    QString rest = line;
    QString* fields[] = {&server.Info1, &server.Info2, &group};
    for (QString* field : fields) {
        const qsizetype comma = rest.indexOf(',');
        if (comma < 0) {
            // fewer than three commas: what is left is the base address
            server.BaseUrl = rest;
            return server;
        }
        *field = rest.left(comma);
        rest = rest.mid(comma + 1);
    }
    server.BaseUrl = rest;
    return server;
}

// A mirror list as read: its groups with their servers in file order, and each entry's
// place (group, server) in file order, which decides the match.
struct TParsedList {
    QList<TMirrorGroupList> groups;
    QList<std::pair<qsizetype, qsizetype>> entries;
};

TParsedList ParseList(QIODevice& lines) {
    TParsedList list;
    while (!lines.atEnd()) {
        QByteArray raw = lines.readLine(kMaxLine);
        if (raw.isEmpty() && !lines.atEnd()) break; // read error
        if (raw.size() >= kMaxLine - 1 && !raw.endsWith('\n')) {
            while (!lines.atEnd() && !lines.readLine(kMaxLine).endsWith('\n')) {}
            continue;
        }
        const QString line = DecodeLine(raw);
        if (line.startsWith("//") || line.trimmed().isEmpty()) continue;
        QString group;
        const TMirrorServer server = ParseEntry(line, group);
        if (server.BaseUrl.isEmpty()) continue; // nothing to match or to offer
        auto it = std::find_if(list.groups.begin(), list.groups.end(),
                               [&](const TMirrorGroupList& g) { return g.GroupNumber == group; });
        if (it == list.groups.end()) {
            list.groups.append({group, {}});
            it = list.groups.end() - 1;
        }
        it->Servers.append(server);
        list.entries.append({it - list.groups.begin(), it->Servers.size() - 1});
    }
    return list;
}

std::unique_ptr<TMirrorList> MirrorsOf(const QString& URL, const TParsedList& list) {
    auto result = std::make_unique<TMirrorList>();
    const TMirrorGroupList* selected = nullptr;
    QString remainder;
    for (const auto& [group, server] : list.entries) {
        const QString& base = list.groups[group].Servers[server].BaseUrl;
        if (!URL.contains(base)) continue;
        remainder = URL.mid(base.size());
        selected = &list.groups[group];
    }
    if (!selected) return result;
    for (const TMirrorServer& server : selected->Servers) {
        auto mirror = std::make_unique<TFileMirror>(server.BaseUrl + remainder);
        mirror->Info1 = server.Info1;
        mirror->Info2 = server.Info2;
        result->Add(std::move(mirror));
    }
    return result;
}

// The mirror list as last read, and what its file looked like then.
struct TListCache {
    QString path;
    qint64 seconds = -1, nanoseconds = -1, size = -1, inode = -1;
    std::shared_ptr<const TParsedList> list;
};

} // namespace

std::unique_ptr<TMirrorList> GetMirrorsFrom(const QString& URL, QIODevice& lines) {
    return MirrorsOf(URL, ParseList(lines));
}

std::unique_ptr<TMirrorList> GetMirrors(const QString& URL) {
    static std::mutex mutex;
    static TListCache cache;
    const QString path = ShippedFilePath("mirrors.lst");
    struct stat st {};
    const bool found = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    std::shared_ptr<const TParsedList> list;
    {
        // The file is read and parsed again only when it changed (another modification
        // time, size or file): one look at it per download instead of a read.
        const std::lock_guard lock(mutex);
        const bool same = found && cache.path == path && cache.seconds == qint64(st.st_mtim.tv_sec) &&
                          cache.nanoseconds == qint64(st.st_mtim.tv_nsec) &&
                          cache.size == qint64(st.st_size) && cache.inode == qint64(st.st_ino);
        if (!same) {
            cache = TListCache();
            QFile file(path);
            if (!found || !file.open(QIODevice::ReadOnly)) {
                ReportError("function GetMirrors(URL: String): TMirrorList", "no readable mirrors.lst");
                return std::make_unique<TMirrorList>();
            }
            QBuffer lines;
            lines.setData(file.readAll());
            if (file.error() != QFileDevice::NoError) {
                ReportError("function GetMirrors(URL: String): TMirrorList", "no readable mirrors.lst");
                return std::make_unique<TMirrorList>();
            }
            lines.open(QIODevice::ReadOnly);
            cache = {path, qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_size),
                     qint64(st.st_ino), std::make_shared<const TParsedList>(ParseList(lines))};
        }
        list = cache.list;
    }
    return MirrorsOf(URL, *list);
}

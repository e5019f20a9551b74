#include "foundation/Unit_Url.h"

#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "platform/ErrorReport.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

const QString kSchemeEnd = QStringLiteral("://");

// Only plain decimal digits that fit an int count as a port; anything else (a sign,
// spaces, an overflowing number) is "not a number" and stays in the host.
std::optional<int> ReadPort(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > INT_MAX) return std::nullopt;
    }
    return int(value);
}

std::optional<int> DefaultPort(const QString& protocol) {
    if (protocol == u"http") return 80;
    if (protocol == u"https") return 443;
    if (protocol == u"ftp") return 21;
    return std::nullopt;
}

bool IsHttp(const QString& protocol) {
    return protocol == u"http" || protocol == u"https";
}

// Where the port separator may stand: after the closing "]" of an IPv6 literal, so that
// the colons inside the brackets are kept as the host.
qsizetype PortSearchStart(QStringView authority) {
    if (!authority.startsWith(u'[')) return 0;
    const qsizetype close = authority.indexOf(u']');
    return close < 0 ? 0 : close + 1;
}

} // namespace

TUrl::TUrl(const QString& url) : Url(url) {
    try {
        Protocol = Vocabulary().Unknown;
        ParseUrl(url, Protocol, Host, Dir, FileName, User, Port);
        if (User.isEmpty() && Protocol == u"ftp") {
            User = QStringLiteral("anonymous");
            Password = ReadString("Options", "AnonymousFTPPassword", "zarvo@example.com");
        }
    } catch (...) {
        ReportCurrentException("constructor TURL.Create(Url : String)");
    }
}

void TUrl::ParseUrl(const QString& Url, QString& Protocol, QString& Host, QString& Dir,
                    QString& FileName, QString& User, int& Port) {
    try {
        QString text = Url;
        // Bare host names as people type them.
        if (!text.contains(kSchemeEnd)) {
            if (text.startsWith(u"ftp"))
                text.prepend(QStringLiteral("ftp://"));
            else if (text.startsWith(u"www"))
                text.prepend(QStringLiteral("http://"));
        }

        if (!text.contains(kSchemeEnd)) {
            Protocol = Vocabulary().Unknown;
            Host.clear();
            Dir.clear();
            FileName.clear();
            Port = 0;
        } else {
            const qsizetype schemeEnd = text.indexOf(kSchemeEnd);
            Protocol = text.left(schemeEnd).toLower();
            text.remove(0, schemeEnd + kSchemeEnd.size());

            // An address with a query but no path ("host?x=1") has its path begin at "?".
            if (IsHttp(Protocol)) {
                const qsizetype question = text.indexOf(u'?');
                const qsizetype slash = text.indexOf(u'/');
                if (question >= 0 && (slash < 0 || question < slash)) text.insert(question, u'/');
            }

            // The last "@" of the part before the path ends the user information, so a
            // user name may hold an "@" while an "@" in the path or the query
            // ("get.php?mail=a@b.c") never turns the rest into the host.
            const qsizetype pathStart = text.indexOf(u'/');
            const qsizetype at =
                QStringView(text).left(pathStart < 0 ? text.size() : pathStart).lastIndexOf(u'@');
            if (at >= 0) {
                const QString info = text.left(at);
                const qsizetype colon = info.indexOf(u':');
                if (colon >= 0) {
                    User = info.left(colon);
                    Password = info.mid(colon + 1);
                } else {
                    User = info;
                }
                text.remove(0, at + 1);
            }

            const qsizetype slash = text.indexOf(u'/');
            const qsizetype authorityEnd = slash < 0 ? text.size() : slash;
            const QStringView authority = QStringView(text).left(authorityEnd);
            const qsizetype colon = authority.indexOf(u':', PortSearchStart(authority));
            if (colon >= 0) {
                const auto port = ReadPort(authority.mid(colon + 1));
                if (port) {
                    Port = *port;
                    text.remove(colon, authorityEnd - colon);
                } else {
                    Port = 0; // the port text stays in the host
                }
            } else if (const auto port = DefaultPort(Protocol)) {
                Port = *port;
            }

            if (!text.contains(u'/')) text.append(u'/');
            const qsizetype hostEnd = text.indexOf(u'/');
            Host = text.left(hostEnd);
            const QStringView path = QStringView(text).mid(hostEnd);
            const qsizetype lastSlash = path.lastIndexOf(u'/');
            Dir = path.left(lastSlash + 1).toString();
            FileName = path.mid(lastSlash + 1).toString();
        }

        // Taken before the query is cut, so download.php?file=setup.zip counts as a zip
        // for the categories and the clipboard monitor.
        const qsizetype dot = FileName.lastIndexOf(u'.');
        Extension = dot < 0 ? QString() : FileName.mid(dot + 1);

        // The query names the resource on the server but not the local file.
        Query.clear();
        if (IsHttp(Protocol)) {
            const qsizetype question = FileName.indexOf(u'?');
            if (question >= 0) {
                Query = FileName.mid(question);
                FileName.truncate(question);
            }
        }
    } catch (...) {
        Protocol = Vocabulary().Unknown;
        ReportCurrentException("procedure TUrl.ParseUrl(Url : string; var Protocol, Host, Dir, "
                               "FileName, User : string; var Port : integer)");
    }
}

QString ComposeUrl(TUrl& Url) {
    try {
        if (!Url.Dir.startsWith(u'/')) Url.Dir.prepend(u'/');
        if (!Url.Dir.endsWith(u'/')) Url.Dir.append(u'/');
        QString out = Url.Protocol + kSchemeEnd;
        if (!Url.User.isEmpty()) {
            out += Url.User;
            if (!Url.Password.isEmpty()) out += u':' + Url.Password;
            out += u'@';
        }
        out += Url.Host + u':' + QString::number(Url.Port) + Url.Dir + Url.FileName + Url.Query;
        return out;
    } catch (...) {
        ReportCurrentException("function ComposeUrl(Url : TUrl) : String");
        return {};
    }
}

QString DecodeSpaces(const QString& S) {
    try {
        // A space can never complete a new "%20", so one pass from the left leaves none.
        return QString(S).replace(QStringLiteral("%20"), QStringLiteral(" "));
    } catch (...) {
        ReportCurrentException("function DecodeSpaces(S : String) : String");
        return {};
    }
}

QString UniqueFileName(const QString& FileName, const TFileInUse& inUse) {
    try {
        const auto taken = [&inUse](const QString& path) {
            const QFileInfo info(path);
            // A dangling link counts too: writing the new file would follow it.
            return info.exists() || info.isSymLink() || (inUse && inUse(path));
        };
        if (!taken(FileName)) return FileName;

        // The extension is that of the file name only; a dot in a folder name or at the
        // start of a hidden file's name does not begin one.
        const qsizetype nameStart = FileName.lastIndexOf(u'/') + 1;
        const qsizetype dot = FileName.lastIndexOf(u'.');
        const qsizetype extensionStart = dot > nameStart ? dot : FileName.size();
        const QString base = FileName.left(extensionStart);
        const QString extension = FileName.mid(extensionStart);
        for (qint64 n = 1;; ++n) {
            const QString candidate = base + u'(' + QString::number(n) + u')' + extension;
            if (!taken(candidate)) return candidate;
        }
    } catch (...) {
        ReportCurrentException("function UniqueFileName(FileName : String) : String");
        return {};
    }
}

bool IsFetchableUrl(const TUrl& Url) {
    return (Url.Protocol == "http" || Url.Protocol == "https" || Url.Protocol == "ftp") &&
           !Url.Host.isEmpty();
}

namespace {

// The user part of an address: its "@" and the ":" that begins its password (-1: none).
struct UserPart {
    qsizetype colon = -1;
    qsizetype at = -1;
};

UserPart FindUserPart(const QString& Url) {
    UserPart part;
    const qsizetype scheme = Url.indexOf(QStringLiteral("://"));
    const qsizetype from = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = Url.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = Url.indexOf(stop, from);
        if (at >= 0) end = std::min(end, at);
    }
    if (end <= from) return part;
    const qsizetype at = Url.lastIndexOf(u'@', end - 1);
    if (at < from) return part;
    part.at = at;
    const qsizetype colon = Url.indexOf(u':', from);
    if (colon >= 0 && colon < at) part.colon = colon;
    return part;
}

} // namespace

QString UrlWithoutPassword(const QString& Url) {
    const UserPart part = FindUserPart(Url);
    if (part.colon < 0) return Url;
    return Url.left(part.colon) + Url.mid(part.at);
}

QString UrlPassword(const QString& Url) {
    const UserPart part = FindUserPart(Url);
    if (part.colon < 0) return {};
    return Url.mid(part.colon + 1, part.at - part.colon - 1);
}

QString UrlWithPassword(const QString& Url, const QString& Password) {
    const UserPart part = FindUserPart(Url);
    if (Password.isEmpty() || part.at < 0 || part.colon >= 0) return Url;
    return Url.left(part.at) + u':' + Password + Url.mid(part.at);
}

QString UrlOrigin(const TUrl& Url) {
    return Url.Protocol + kSchemeEnd + Url.Host.toLower() + u':' + QString::number(Url.Port);
}

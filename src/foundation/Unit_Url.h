#pragma once

#include <QString>

#include <functional>

// A parsed address. Parsing never fails: text that cannot be split gives the translated
// "Unknown" as Protocol and empty parts, so callers recognise an unusable address by a
// Protocol that is none of "http", "https" and "ftp".
class TUrl {
public:
    explicit TUrl(const QString& Url);

    QString User;      // "anonymous" for ftp addresses that carry none
    QString Password;  // for anonymous ftp: the AnonymousFTPPassword option
    QString Protocol;  // scheme in lower case, or the translated "Unknown" without "://"
    QString Url;       // the text given to the constructor, unchanged
    QString Host;      // keeps a ":" when the port text was not a number; "[...]" for IPv6
    int Port = 0;      // 80 http, 443 https, 21 ftp by default; 0 when not a number
    QString Dir;       // path up to and including its last "/"
    QString FileName;  // path after its last "/"; for http(s) cut before the first "?"
    QString Extension; // of the uncut last path segment, without a dot: zip, gz of a.tar.gz
    QString Query;     // for http(s): the "?" and all after it that was cut from FileName

    // Splits Url into the given fields; Password, Extension and Query of this object are
    // written too. Fields the text does not give keep what they held, as the order of
    // steps in the body describes.
    void ParseUrl(const QString& Url, QString& Protocol, QString& Host, QString& Dir,
                  QString& FileName, QString& User, int& Port);
};

// The request address of a parsed address, always with the port:
// Protocol "://" [User [":" Password] "@"] Host ":" Port Dir FileName Query.
// Url.Dir is first made to begin and end with "/" in the object itself.
QString ComposeUrl(TUrl& Url);

// Every "%20" becomes a space; no other escape is decoded.
QString DecodeSpaces(const QString& S);

// Answers whether a download of the list already uses a local file name.
using TFileInUse = std::function<bool(const QString&)>;

// FileName itself when no file (or link) of that name exists and inUse does not claim it,
// else the first free base + "(n)" + extension for n = 1, 2, ...: /d/a.zip -> /d/a(1).zip.
QString UniqueFileName(const QString& FileName, const TFileInUse& inUse = {});

// Whether the engine can fetch the address: http, https or ftp, with a host.
bool IsFetchableUrl(const TUrl& Url);

// The address text with the password of its user part left out ("ftp://me@host/f" for
// "ftp://me:secret@host/f"), for showing it anywhere; anything else stays as it is.
QString UrlWithoutPassword(const QString& Url);
// The password UrlWithoutPassword leaves out; empty when the address has none.
QString UrlPassword(const QString& Url);
// The address with Password put back into its user part: the inverse of the two above for
// an address whose user part has no password yet. Without a user part, or with an empty
// Password, the address stays as it is.
QString UrlWithPassword(const QString& Url, const QString& Password);

// The server an address names, as "scheme://host:port" with the host in lower case: what
// credentials belong to, so that another service on the same machine never gets them.
QString UrlOrigin(const TUrl& Url);

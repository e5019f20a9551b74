#pragma once

#include "foundation/Unit_Url.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class TPartDownloadSlot;

// Credentials for one server and realm, and the slots waiting for them.
struct TAuthInfo {
    TAuthInfo(const QString& url, const QString& realm)
        : Url(url), Origin(UrlOrigin(Url)), Realm(realm) {}

    TUrl Url;       // the address that made the entry; its User and Password are the credentials
    QString Origin; // scheme, host and port of Url: the one server they are for
    QString Realm;
    QList<TPartDownloadSlot*> WaitingSlots; // oldest first; not owned
};

// The program's store of site credentials, kept in memory for the run only: per server
// (scheme, host and port) and realm the credentials given last and the slots waiting for
// an answer. Credentials never cross to another server or another realm: two programs on
// two ports of one machine, or two realms of one server, are strangers to each other.
class TSiteManager {
public:
    // The last entry of Url's origin with exactly this Realm; else nullptr.
    TAuthInfo* Find(const TUrl& Url, const QString& Realm) const;

    void AddWaitingSlot(const TUrl& Url, const QString& Realm, TPartDownloadSlot* Slot);
    TPartDownloadSlot* PopWaitingSlot(const TUrl& Url, const QString& Realm);
    void SetCredentials(const TUrl& Url, const QString& Realm, const QString& Password,
                        const QString& User);
    QString GetUser(const TUrl& Url, const QString& Realm) const;
    QString GetPassword(const TUrl& Url, const QString& Realm) const;

    // A slot that goes away is taken off every waiting list, so no answer reaches it.
    void ForgetSlot(TPartDownloadSlot* Slot);

private:
    std::vector<std::unique_ptr<TAuthInfo>> entries_; // in order of creation
};

// The process-wide store.
TSiteManager& SiteManager();

#pragma once

#include "foundation/Unit_Url.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class TPartDownloadSlot;

// Credentials for one site and realm, and the slots waiting for them.
struct TAuthInfo {
    TAuthInfo(const QString& url, const QString& realm) : Url(url), Realm(realm) {}

    TUrl Url; // its Host names the site; its User and Password are the credentials
    QString Realm;
    QList<TPartDownloadSlot*> WaitingSlots; // oldest first; not owned
};

// The program's store of site credentials, kept in memory for the run only: per host and
// realm the credentials given last and the slots waiting for an answer.
class TSiteManager {
public:
    // The last entry of Host with this Realm; else the first entry of Host; else nullptr.
    TAuthInfo* Find(const QString& Host, const QString& Realm) const;

    void AddWaitingSlot(const TUrl& Url, const QString& Realm, TPartDownloadSlot* Slot);
    TPartDownloadSlot* PopWaitingSlot(const TUrl& Url, const QString& Realm);
    void SetCredentials(const TUrl& Url, const QString& Realm, const QString& Password,
                        const QString& User);
    QString GetUser(const TUrl& Url, const QString& Realm) const;
    QString GetPassword(const TUrl& Url, const QString& Realm) const;

    // A slot that goes away is taken off every waiting list, so no answer reaches it.
    void ForgetSlot(TPartDownloadSlot* Slot);

private:
    // Find, unless the entry's credentials were given over https and Url is not https.
    const TAuthInfo* FindFor(const TUrl& Url, const QString& Realm) const;

    std::vector<std::unique_ptr<TAuthInfo>> entries_; // in order of creation
};

// The process-wide store.
TSiteManager& SiteManager();

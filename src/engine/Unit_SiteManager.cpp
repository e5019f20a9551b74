#include "engine/Unit_SiteManager.h"

TAuthInfo* TSiteManager::Find(const QString& Host, const QString& Realm) const {
    TAuthInfo* firstOfHost = nullptr;
    TAuthInfo* lastWithRealm = nullptr;
    for (const auto& entry : entries_) {
        if (entry->Url.Host != Host) continue;
        if (!firstOfHost) firstOfHost = entry.get();
        if (entry->Realm == Realm) lastWithRealm = entry.get();
    }
    return lastWithRealm ? lastWithRealm : firstOfHost;
}

void TSiteManager::AddWaitingSlot(const TUrl& Url, const QString& Realm, TPartDownloadSlot* Slot) {
    TAuthInfo* entry = Find(Url.Host, Realm);
    if (entry && entry->Realm != Realm) entry = nullptr;
    if (!entry) {
        entries_.push_back(std::make_unique<TAuthInfo>(Url.Url, Realm));
        entry = entries_.back().get();
    }
    entry->WaitingSlots.append(Slot);
}

TPartDownloadSlot* TSiteManager::PopWaitingSlot(const TUrl& Url, const QString& Realm) {
    TAuthInfo* entry = Find(Url.Host, Realm);
    if (!entry || entry->WaitingSlots.isEmpty()) return nullptr;
    return entry->WaitingSlots.takeFirst();
}

void TSiteManager::SetCredentials(const TUrl& Url, const QString& Realm, const QString& Password,
                                  const QString& User) {
    if (TAuthInfo* entry = Find(Url.Host, Realm)) {
        entry->Url.User = User;
        entry->Url.Password = Password;
    }
}

const TAuthInfo* TSiteManager::FindFor(const TUrl& Url, const QString& Realm) const {
    const TAuthInfo* entry = Find(Url.Host, Realm);
    // credentials given over https never go out over a plain connection
    if (entry && entry->Url.Protocol == "https" && Url.Protocol != "https") return nullptr;
    return entry;
}

QString TSiteManager::GetUser(const TUrl& Url, const QString& Realm) const {
    const TAuthInfo* entry = FindFor(Url, Realm);
    return entry ? entry->Url.User : QString();
}

QString TSiteManager::GetPassword(const TUrl& Url, const QString& Realm) const {
    const TAuthInfo* entry = FindFor(Url, Realm);
    return entry ? entry->Url.Password : QString();
}

void TSiteManager::ForgetSlot(TPartDownloadSlot* Slot) {
    for (const auto& entry : entries_) entry->WaitingSlots.removeAll(Slot);
}

TSiteManager& SiteManager() {
    static TSiteManager manager;
    return manager;
}

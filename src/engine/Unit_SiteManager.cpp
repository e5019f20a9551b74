/*
 * Keeps one entry per origin and realm, holding the credentials and a queue of slots waiting for
 * them. AddWaitingSlot creates the entry; SetCredentials and the getters only look it up through
 * Find, so for a pair without an entry the former changes nothing and the latter return empty
 * strings. PopWaitingSlot hands the slots back one at a time.
 */
#include "engine/Unit_SiteManager.h"

TAuthInfo* TSiteManager::Find(const TUrl& Url, const QString& Realm) const {
    const QString origin = UrlOrigin(Url);
    TAuthInfo* found = nullptr;
    // The loop runs to the end on purpose: the last match wins.
    for (const auto& entry : entries_)
        if (entry->Origin == origin && entry->Realm == Realm) found = entry.get();
    return found;
}

void TSiteManager::AddWaitingSlot(const TUrl& Url, const QString& Realm, TPartDownloadSlot* Slot) {
    TAuthInfo* entry = Find(Url, Realm);
    if (!entry) {
        entries_.push_back(std::make_unique<TAuthInfo>(Url.Url, Realm));
        entry = entries_.back().get();
    }
    entry->WaitingSlots.append(Slot);
}

TPartDownloadSlot* TSiteManager::PopWaitingSlot(const TUrl& Url, const QString& Realm) {
    TAuthInfo* entry = Find(Url, Realm);
    if (!entry || entry->WaitingSlots.isEmpty()) return nullptr;
    return entry->WaitingSlots.takeFirst();
}

void TSiteManager::SetCredentials(const TUrl& Url, const QString& Realm, const QString& Password,
                                  const QString& User) {
    if (TAuthInfo* entry = Find(Url, Realm)) {
        entry->Url.User = User;
        entry->Url.Password = Password;
    }
}

QString TSiteManager::GetUser(const TUrl& Url, const QString& Realm) const {
    const TAuthInfo* entry = Find(Url, Realm);
    return entry ? entry->Url.User : QString();
}

QString TSiteManager::GetPassword(const TUrl& Url, const QString& Realm) const {
    const TAuthInfo* entry = Find(Url, Realm);
    return entry ? entry->Url.Password : QString();
}

// The queues hold bare pointers, so a slot has to be taken off before it is destroyed. removeAll
// also covers a slot queued twice, since AddWaitingSlot does not look for duplicates.
void TSiteManager::ForgetSlot(TPartDownloadSlot* Slot) {
    for (const auto& entry : entries_) entry->WaitingSlots.removeAll(Slot);
}

TSiteManager& SiteManager() {
    static TSiteManager manager;
    return manager;
}

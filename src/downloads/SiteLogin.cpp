#include "downloads/SiteLogin.h"

#include "downloads/Downloads.h"
#include "engine/DMDownloader.h"
#include "engine/Unit_SiteManager.h"
#include "platform/ErrorReport.h"

namespace {

// The active download a slot works for. A slot of a paused or deleted download is no
// longer in any active downloader's slots (and may be gone): it is never dereferenced.
TDownloader* ActiveOwner(const TDownloadSystem& System, const TPartDownloadSlot* Slot) {
    for (TDownloader* downloader : System.Downloaders)
        if (downloader->Slots.IndexOf(Slot) >= 0) return downloader;
    return nullptr;
}

} // namespace

int GiveSiteLogin(TDownloadSystem& System, const TUrl& Site, const QString& Realm,
                  const QString& User, const QString& Password) {
    int restarted = 0;
    try {
        TSiteManager& sites = SiteManager();
        sites.SetCredentials(Site, Realm, Password, User);
        // One at a time: a slot that goes away while another restarts leaves the list.
        while (TPartDownloadSlot* slot = sites.PopWaitingSlot(Site, Realm)) {
            TDownloader* owner = ActiveOwner(System, slot);
            if (!owner || !slot->Mirror) continue;
            slot->Mirror->Url.User = User;
            slot->Mirror->Url.Password = Password;
            System.SlotAuthenticated(owner, slot);
            ++restarted;
        }
    } catch (...) {
        ReportCurrentException("procedure GiveSiteLogin(Site : TUrl; Realm : string)");
    }
    return restarted;
}

int RefuseSiteLogin(TDownloadSystem& System, const TUrl& Site, const QString& Realm) {
    int failed = 0;
    try {
        while (TPartDownloadSlot* slot = SiteManager().PopWaitingSlot(Site, Realm)) {
            TDownloader* owner = ActiveOwner(System, slot);
            if (!owner) continue; // its download stopped meanwhile
            System.AbortSlotAuthenticated(owner, slot);
            ++failed;
        }
    } catch (...) {
        ReportCurrentException("procedure RefuseSiteLogin(Site : TUrl; Realm : string)");
    }
    return failed;
}

#pragma once

#include <QString>

class TDownloadSystem;
class TUrl;

// The user's answer to a server that asked for a login, for the server of Site (its scheme,
// host and port) and Realm. Every slot waiting in the site store for that server and realm
// is taken off the wait, whichever download it belongs to; only slots of a download that is
// still active (not paused, deleted or finished meanwhile) are touched. Both return how many
// slots were restarted or failed.

// Stores the credentials for the server and realm, gives them to every waiting slot's
// mirror and starts each slot again through the download system.
int GiveSiteLogin(TDownloadSystem& System, const TUrl& Site, const QString& Realm,
                  const QString& User, const QString& Password);

// Fails every waiting slot of the realm with "Couldn't login"; other realms keep waiting.
int RefuseSiteLogin(TDownloadSystem& System, const TUrl& Site, const QString& Realm);

#include "engine/Unit_SiteManager.h"

#include <gtest/gtest.h>

namespace {

// Slots are only compared by address here.
TPartDownloadSlot* FakeSlot(int n) { return reinterpret_cast<TPartDownloadSlot*>(quintptr(n) * 16); }

TEST(SiteManagerTest, OneAnswerServesEverySlotWaitingForTheSiteAndRealm) {
    TSiteManager sites;
    const TUrl a("http://host/a.zip"), b("http://host/other/b.zip");
    sites.AddWaitingSlot(a, "Members", FakeSlot(1));
    sites.AddWaitingSlot(b, "Members", FakeSlot(2));
    sites.SetCredentials(a, "Members", "secret", "joe");
    EXPECT_EQ(sites.GetUser(b, "Members"), "joe");
    EXPECT_EQ(sites.GetPassword(b, "Members"), "secret");
    EXPECT_EQ(sites.PopWaitingSlot(a, "Members"), FakeSlot(1));
    EXPECT_EQ(sites.PopWaitingSlot(a, "Members"), FakeSlot(2));
    EXPECT_EQ(sites.PopWaitingSlot(a, "Members"), nullptr);
}

TEST(SiteManagerTest, CredentialsBelongToOneServerAndRealm) {
    TSiteManager sites;
    const TUrl given("http://Host:8083/a.zip");
    sites.AddWaitingSlot(given, "One", FakeSlot(1));
    sites.AddWaitingSlot(given, "Two", FakeSlot(2));
    sites.SetCredentials(given, "One", "pw1", "u1");
    const struct {
        const char* url;
        const char* realm;
        const char* user;
    } cases[] = {
        {"http://host:8083/other/b.zip", "One", "u1"}, // the host name in any case
        {"http://HOST:8083/", "One", "u1"},
        {"http://host:8083/a.zip", "Two", ""},   // another realm of the same server
        {"http://host:8083/a.zip", "Three", ""}, // a realm nobody gave anything for
        {"http://host:8083/a.zip", "", ""},      // not asked for a realm
        {"http://host:8090/a.zip", "One", ""},   // another service on the same machine
        {"http://host/a.zip", "One", ""},
        {"https://host:8083/a.zip", "One", ""}, // another scheme on the same port
        {"ftp://host:8083/a.zip", "One", ""},
        {"http://other:8083/a.zip", "One", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sites.GetUser(TUrl(c.url), c.realm), c.user) << c.url << " " << c.realm;
        EXPECT_EQ(sites.GetPassword(TUrl(c.url), c.realm), *c.user ? "pw1" : "") << c.url;
    }
    // credentials of an address, given before any server asked, change no entry
    sites.SetCredentials(given, "", "alice-pw", "alice");
    EXPECT_EQ(sites.GetUser(given, "One"), "u1");
    EXPECT_EQ(sites.GetUser(given, "Two"), "");
    // nor do those of another server
    sites.SetCredentials(TUrl("http://host:8090/a.zip"), "One", "x", "y");
    EXPECT_EQ(sites.Find(TUrl("http://host:8090/a.zip"), "One"), nullptr);
    EXPECT_EQ(sites.GetUser(given, "One"), "u1");
    // the default port is the same server as the one written out
    const TUrl plain("http://site/a.zip");
    sites.AddWaitingSlot(plain, "R", FakeSlot(3));
    sites.SetCredentials(TUrl("http://SITE:80/b.zip"), "R", "pw3", "u3");
    EXPECT_EQ(sites.GetUser(plain, "R"), "u3");
    // each server keeps its own waiting slots
    sites.AddWaitingSlot(TUrl("http://host:8090/a.zip"), "One", FakeSlot(4));
    EXPECT_EQ(sites.PopWaitingSlot(given, "One"), FakeSlot(1));
    EXPECT_EQ(sites.PopWaitingSlot(given, "One"), nullptr);
    EXPECT_EQ(sites.PopWaitingSlot(given, "Two"), FakeSlot(2));
    EXPECT_EQ(sites.PopWaitingSlot(TUrl("http://host:8090/"), "One"), FakeSlot(4));
}

TEST(SiteManagerTest, ForgottenSlotsAreNotHandedOut) {
    TSiteManager sites;
    const TUrl url("http://host/a.zip");
    sites.AddWaitingSlot(url, "R", FakeSlot(1));
    sites.AddWaitingSlot(url, "R", FakeSlot(2));
    sites.ForgetSlot(FakeSlot(1));
    EXPECT_EQ(sites.PopWaitingSlot(url, "R"), FakeSlot(2));
    EXPECT_EQ(sites.PopWaitingSlot(url, "R"), nullptr);
}

} // namespace

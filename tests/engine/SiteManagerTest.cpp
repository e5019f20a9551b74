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

TEST(SiteManagerTest, RealmsOfOneHostKeepTheirOwnCredentials) {
    TSiteManager sites;
    const TUrl url("http://host/a.zip");
    sites.AddWaitingSlot(url, "One", FakeSlot(1));
    sites.AddWaitingSlot(url, "Two", FakeSlot(2));
    sites.SetCredentials(url, "One", "pw1", "u1");
    EXPECT_EQ(sites.GetUser(url, "One"), "u1");
    EXPECT_EQ(sites.GetUser(url, "Two"), "");
    EXPECT_EQ(sites.PopWaitingSlot(url, "Two"), FakeSlot(2));
    // an unknown realm falls back to the host's first entry
    EXPECT_EQ(sites.GetUser(url, "Three"), "u1");
    // another host knows nothing
    EXPECT_EQ(sites.GetUser(TUrl("http://other/a.zip"), "One"), "");
    sites.SetCredentials(TUrl("http://other/a.zip"), "One", "x", "y");
    EXPECT_EQ(sites.Find("other", "One"), nullptr);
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

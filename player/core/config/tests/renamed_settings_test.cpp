#include "player/core/config/renamed_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/config/config_store.h"

using namespace cfgvar_test;

namespace {

std::string blobText(tlyn::configStore& store, const char* name) {
    tlyn::memBlock::ptr block = store.getConfigBlob(name, nullptr);
    if (!block.is_valid()) return "<none>";
    return std::string(static_cast<const char*>(block->data()), block->size());
}

TEST(MoveConfigSetting, EachValueTypeReachesTheNewNameAndLeavesTheOld) {
    storeHarness h;
    auto& s = h.store();
    s.setConfigInt("old.name", 42);
    s.setConfigFloat("old.name", 2.5);
    s.setConfigString("old.name", "text");
    s.setConfigBlob("old.name", "\x01\x00\x02", 3);

    tlyn::moveConfigSetting(s, "old.name", "new.name");
    h.restart();

    auto& r = h.store();
    EXPECT_EQ(r.getConfigInt("new.name", -1), 42);
    EXPECT_EQ(r.getConfigFloat("new.name", -1), 2.5);
    EXPECT_EQ(r.getConfigStringText("new.name", "<none>"), "text");
    EXPECT_EQ(blobText(r, "new.name"), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(h.query("SELECT (SELECT count(*) FROM configInts WHERE name = 'old.name') + "
                      "(SELECT count(*) FROM configReals WHERE name = 'old.name') + "
                      "(SELECT count(*) FROM configStrings WHERE name = 'old.name') + "
                      "(SELECT count(*) FROM configBlobs WHERE name = 'old.name');"),
              "0");
}

TEST(MoveConfigSetting, AValueAlreadyUnderTheNewNameIsKept) {
    storeHarness h;
    auto& s = h.store();
    s.setConfigString("old.name", "stale");
    s.setConfigString("new.name", "current");
    s.setConfigInt("old.name", 0); // zero must count as a stored number

    tlyn::moveConfigSetting(s, "old.name", "new.name");

    EXPECT_EQ(s.getConfigStringText("new.name"), "current");
    EXPECT_FALSE(s.getConfigString("old.name", nullptr).is_valid());
    EXPECT_EQ(s.getConfigInt("new.name", 9), 0);
    EXPECT_EQ(s.getConfigInt("old.name", 9), 9);
}

TEST(MoveConfigSetting, NothingStoredChangesNothing) {
    storeHarness h;
    auto& s = h.store();
    tlyn::moveConfigSetting(s, "old.name", "new.name");
    EXPECT_EQ(s.getConfigInt("new.name", 9), 9);
    EXPECT_FALSE(s.getConfigString("new.name", nullptr).is_valid());
    EXPECT_FALSE(s.getConfigBlob("new.name", nullptr).is_valid());
}

TEST(RenamedSettings, TheProxyAddressMovesToItsCurrentKeyOnce) {
    constexpr const char* old_key = "cfg_var.39B672B5-5B5C-46F7-B6FF-40DE129513B4";
    constexpr const char* new_key = "cfg_var.39B672B5-5B5C-46F7-9F66-40DE129513B4";
    storeHarness h;
    h.store().setConfigString(old_key, "user:pw@proxy.lan:3128");
    h.restart();

    tlyn_core::move_renamed_settings(h.store());
    h.restart();
    EXPECT_EQ(h.store().getConfigStringText(new_key), "user:pw@proxy.lan:3128");
    EXPECT_FALSE(h.store().getConfigString(old_key, nullptr).is_valid());

    // A later change under the current key survives the next start's move.
    h.store().setConfigString(new_key, "proxy2.lan:8080");
    tlyn_core::move_renamed_settings(h.store());
    EXPECT_EQ(h.store().getConfigStringText(new_key), "proxy2.lan:8080");
}

} // namespace

// The table of renamed settings and the start-up step that moves their values.
#include "player/core/config/renamed_settings.h"

#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"

namespace tlyn_core {

namespace {

struct renamed_guid_setting {
    GUID old_guid;
    GUID new_guid;
};

constexpr renamed_guid_setting renamed_guid_settings[] = {
    // The proxy address of the network settings.
    {{0x39B672B5, 0x5B5C, 0x46F7, {0xB6, 0xFF, 0x40, 0xDE, 0x12, 0x95, 0x13, 0xB4}},
     {0x39B672B5, 0x5B5C, 0x46F7, {0x9F, 0x66, 0x40, 0xDE, 0x12, 0x95, 0x13, 0xB4}}},
};

} // namespace

void move_renamed_settings(tlyn::configStore& store) {
    for (const auto& renamed : renamed_guid_settings)
        tlyn::moveConfigSetting(store, cfg_var_store_key(renamed.old_guid).c_str(),
                                cfg_var_store_key(renamed.new_guid).c_str());
}

} // namespace tlyn_core

// Whether the playing track stands in for the UI selection even when
// something is selected. The Display preferences page edits it.
#pragma once

#include "sdk/config/cfg_var.h"

namespace tlyn_shell {

inline constexpr GUID guid_cfg_prefer_now_playing = {
    0x196705D9, 0x6954, 0x44A2, {0xBC, 0x40, 0xEA, 0x14, 0x65, 0xE8, 0xD2, 0x93}};

// Default false. Read on the main thread by the selection manager.
extern config_bool_value cfg_prefer_now_playing;

} // namespace tlyn_shell

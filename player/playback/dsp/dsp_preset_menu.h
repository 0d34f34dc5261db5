// The DSP popup of the playback menu: one entry per DSP preset (checked when
// it equals the active chain), a separator and the preferences entry.
#pragma once

#include "sdk/ui/mainmenu.h"

namespace tlyn {

class dsp_config_manager_impl;

inline constexpr GUID dsp_menu_command_guid = {
    0x2D527421, 0x1DA6, 0x4A3B, {0xAE, 0x93, 0xED, 0x78, 0x47, 0xD3, 0x14, 0xCD}};
inline constexpr GUID dsp_menu_preferences_guid = {
    0xEC9D5746, 0xCEDE, 0x454E, {0x84, 0xC4, 0xA7, 0xAD, 0xA1, 0xC7, 0x7F, 0x9A}};

// The popup's tree as the manager's state is now. Main thread.
service_ptr_t<mainmenu_node> dsp_preset_menu_build(dsp_config_manager_impl& manager);

// The GUID of a preset's entry: the MD5 digest of the name's UTF-8 bytes.
GUID dsp_preset_menu_guid(const char* name);

} // namespace tlyn

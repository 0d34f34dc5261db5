// The Help menu's component commands and the package cache's clean-up at
// quit. Main thread.
#pragma once

#include "foundation/zcl/guid.h"

namespace tlyn_shell {

inline constexpr GUID guid_command_check_component_updates = {
    0xDEE49C21, 0xF566, 0x4AA4, {0xB4, 0xFD, 0x58, 0x16, 0xB1, 0x76, 0xCE, 0x80}};
inline constexpr GUID guid_command_online_troubleshooter = {
    0x460C50F4, 0x3A06, 0x4EBA, {0xBA, 0x92, 0x16, 0xB9, 0xC5, 0x37, 0xA6, 0x48}};

// Sends the installed components to the troubleshooter service and opens the
// help page it names; refused in safe mode. Returns at once; the exchange
// runs behind a progress window.
void run_online_troubleshooter();

} // namespace tlyn_shell

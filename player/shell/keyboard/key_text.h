// The texts the program shows for key codes and shortcut types.
#pragma once

#include <cstdint>

#include "foundation/zcl/stringLite.h"

namespace tlyn_shell {

// The modifiers in the order Shift, Ctrl, Alt, Win joined by "+", then "+"
// and the key's name: "Shift+Ctrl+A", "Win+F5", "Alt+Enter". A modifier key
// pressed alone is not named twice ("Shift"). A key without a name is shown
// by its code: "(unnamed:FFh)". The global flag is ignored. Any thread.
void format_key_text(uint32_t key, zcl::string_base& out);

// "[main menu]", "[context]", "[context / playlist]", "[context / now
// playing]"; "[unknown]" for a type the program does not run. Any thread.
const char* get_shortcut_type_text(uint32_t type);

} // namespace tlyn_shell

// Names of keys as a keyboard's caps show them, by the window layer's
// virtual-key codes: letters, digits, the punctuation keys of a US keyboard,
// the modifier keys, Enter, Space, Tab, Backspace, Esc and the number pad's
// digits. The table is fixed English, so a name does not change with the
// keyboard layout. Any thread.
#pragma once

#include <cstdint>

// The key's name, or null for a key the table has no row for.
const char* uGetKeyNameText(uint32_t virtual_key);

// The versions the user chose never to be offered again: skip keys in the
// configuration variable {7214BC5D-0978-4711-933A-62526CE1EA8C}, stored as a
// 32-bit little-endian count followed by the 16-byte keys (duplicates
// possible). Every change saves the whole list. Any thread.
#pragma once

#include "player/shell/components/updates/component_updates.h"

namespace tlyn_shell {

inline constexpr GUID guid_cfg_skipped_updates = {
    0x7214BC5D, 0x0978, 0x4711, {0x93, 0x3A, 0x62, 0x52, 0x6C, 0xE1, 0xEA, 0x8C}};

// The keys as a set, for a check that runs on another thread.
update_skip_set skipped_updates_snapshot();
// Appends key (also when it is there already).
void skipped_updates_add(const update_skip_key& key);
// Removes every copy of key.
void skipped_updates_remove(const update_skip_key& key);

} // namespace tlyn_shell

// The program's one table of keyboard shortcuts: its entries, the 40-byte
// records it is stored as under "core.keyboardShortcuts", the nine entries a
// new profile starts with, and the reader of the older configuration's copy.
//
// Stored record, little-endian, no header: key code (4 bytes, the global flag
// included), command GUID (16), sub-command GUID (16), type (4). GUIDs are in
// their usual byte layout: Data1, Data2 and Data3 little-endian, then Data4.
//
// Main thread only; nothing here takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/zcl/guid.h"

namespace tlyn_shell {

struct shortcut_record {
    // With the global flag.
    uint32_t key = 0;
    uint32_t type = 0;
    // The zero GUID: the entry is not set.
    GUID command = zcl::guid_null;
    // A dynamic sub-command or a node of a context command; zero for the
    // command itself.
    GUID subcommand = zcl::guid_null;

    friend bool operator==(const shortcut_record&, const shortcut_record&) = default;
};

using shortcut_list = std::vector<shortcut_record>;

inline constexpr std::size_t shortcut_record_size = 40;
inline constexpr const char* keyboard_shortcuts_key = "core.keyboardShortcuts";
// The variable of the older configuration that held the same records.
inline constexpr GUID keyboard_shortcuts_legacy_guid = {
    0x3E9D530C, 0xF766, 0x48C2, {0xA4, 0x18, 0xA9, 0xE1, 0x2E, 0x01, 0x89, 0xDC}};

// The entries a profile starts with: Ctrl+P Preferences, Ctrl+F Search,
// Alt+A Always on top, Ctrl+N New playlist, Ctrl+W Remove playlist, Ctrl+O
// Open..., Ctrl+S Save playlist..., Ctrl+U Add location... and Alt+Enter
// Properties of the selection.
shortcut_list shortcut_defaults();

// Throws tamberlyne_io::exception_io_data when size is not a multiple of 40.
shortcut_list shortcuts_parse(const void* data, std::size_t size);
std::vector<uint8_t> shortcuts_serialise(const shortcut_list& table);

// The table, loaded on first use: the stored value; the defaults when none
// is stored or it is malformed (the stored value is then left as it is).
// Loading happens once a run, whatever it found.
void keyboard_shortcuts_load();
// keyboard_shortcuts_load, then the table.
const shortcut_list& keyboard_shortcuts();
// Replaces the table, writes it and registers the global hotkeys again.
void keyboard_shortcuts_store(const shortcut_list& table);
// Replaces the table from a legacy stream's bytes and writes it under
// "core.keyboardShortcuts"; exception_io_data (table unchanged) for a length
// that is not a multiple of 40.
void keyboard_shortcuts_import_legacy(const void* data, std::size_t size);
// Forgets the table: the next use loads it again. For the exit handlers and
// for tests that start a new run.
void keyboard_shortcuts_unload();

// Called after a store so that the global hotkeys follow the new table. No
// hook: nothing to do.
using global_hotkeys_hook = void (*)();
void set_global_hotkeys_hook(global_hotkeys_hook hook);

} // namespace tlyn_shell

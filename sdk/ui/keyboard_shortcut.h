// Keyboard shortcuts: the one table that binds key combinations to main-menu
// commands and to context-menu commands, and the service through which key
// presses reach it and menus ask which key a command has.
//
// Key code: bits 0-7 the virtual key, 0x100 Shift, 0x200 Ctrl, 0x400 Alt,
// 0x800 Win; 0x10000 marks a table entry that is also a system-wide hotkey.
// Presses are matched on the low 16 bits, so the global flag never takes part.
//
// Every operation is for the main thread; the service's operations end the
// program through the fatal check "core_api::ensure_main_thread" elsewhere.
#pragma once

#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

namespace keyboard_key {
inline constexpr uint32_t shift = 0x100;
inline constexpr uint32_t ctrl = 0x200;
inline constexpr uint32_t alt = 0x400;
inline constexpr uint32_t win = 0x800;
inline constexpr uint32_t global = 0x10000;
// The part of a key code that a press is compared on.
inline constexpr uint32_t match_mask = 0xFFFF;
} // namespace keyboard_key

// What an entry runs.
namespace keyboard_shortcut_type {
inline constexpr uint32_t main = 0;
// A context-menu command on the current UI selection.
inline constexpr uint32_t context = 1;
// A context-menu command on the active playlist's selection.
inline constexpr uint32_t context_playlist = 2;
// A context-menu command on the playing track.
inline constexpr uint32_t context_now_playing = 3;
} // namespace keyboard_shortcut_type

class keyboard_shortcut_service : public service_base {
    TAM_SERVICE_INTERFACE(keyboard_shortcut_service, service_base,
                          {0x95DE5842, 0x30F5, 0x4F72, {0xB4, 0x0C, 0x19, 0x16, 0x63, 0x78, 0x2F, 0x80}})
public:
    // Position 3. process_key_for_type_with_caller with the zero caller.
    virtual bool process_key_for_type(uint32_t type, const metadb_handle_list_t& items, uint32_t key) = 0;
    // Position 4. Runs every entry of the type bound to the key, in table
    // order; true when at least one run reported true. False while the
    // program shuts down. What a command throws passes to the caller.
    virtual bool process_key_for_type_with_caller(uint32_t type, const metadb_handle_list_t& items,
                                                  uint32_t key, const GUID& caller) = 0;
    // Position 5. The key text of the first entry of the type bound to
    // (command, sub), only among global entries when global_only; false, out
    // untouched, when there is none.
    virtual bool describe_key_for_action(const GUID& command, const GUID& sub, zcl::string_base& out,
                                         uint32_t type, bool global_only) = 0;

    static service_ptr_t<keyboard_shortcut_service> get() {
        return service_get_checked<keyboard_shortcut_service>();
    }
};

class keyboard_shortcut_service_v2 : public keyboard_shortcut_service {
    TAM_SERVICE_INTERFACE(keyboard_shortcut_service_v2, keyboard_shortcut_service,
                          {0xCD19C870, 0xDA6A, 0x4B8A, {0xA1, 0x18, 0x73, 0x2A, 0x8D, 0x10, 0x2C, 0x7D}})
public:
    // Position 6. Runs the first usable entry bound to the key: a context
    // entry acts on what is selected and gives way to later entries when
    // nothing is. False when nothing ran, and while the program shuts down.
    virtual bool process_key(uint32_t key) = 0;
};

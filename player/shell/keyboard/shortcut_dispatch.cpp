/*
 * Turns a key code into a command run by walking the shortcut table in order and handing matching
 * entries to execute_shortcut, which picks the menu call by entry type. A plain key press stops at
 * the first entry it can act on and looks up the selection at most once, while a call for a given
 * type tries every match. The reverse lookup, from action to key text, reads the same table. The
 * only state kept here is the pair of selection sources, which can be replaced.
 */
#include "player/shell/keyboard/shortcut_dispatch.h"

#include "player/shell/keyboard/key_text.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/menu_helpers.h"
#include "sdk/ui/ui_edit_context.h"
#include "sdk/ui/ui_selection.h"

namespace tlyn_shell {

namespace {

shortcut_selection_sources g_sources;

// XOR leaves the differing bits and the mask drops those that don't count, so flags outside the
// mask never prevent a match. With equal modifiers, 'P' (0x50) against 'F' (0x46) gives 0x16,
// which is no match.
bool key_matches(const shortcut_record& entry, uint32_t key) {
    return ((entry.key ^ key) & keyboard_key::match_mask) == 0;
}

bool run_main(const shortcut_record& entry) {
    service_ptr_t<mainmenu_commands> commands;
    uint32_t index = 0;
    if (!find_main_command(entry.command, commands, index)) return false;
    service_ptr_t<mainmenu_commands_v2> v2;
    // A command set without the v2 interface, or a command that isn't dynamic, falls through to
    // execute_command, where the entry's subcommand plays no part.
    if (commands->service_query_t(v2) && v2->is_command_dynamic(index))
        return v2->execute_dynamic(index, entry.subcommand, {});
    commands->execute_command(index, {});
    return true;
}

void edit_context_selection(metadb_handle_list_t& items, GUID& type) {
    service_ptr_t<ui_edit_context_manager> manager;
    if (!std_api_try_get(manager)) return;
    const ui_edit_context::ptr context = manager->get_context();
    if (context.is_empty()) return;
    context->get_selection(items);
    // The type is asked for only when there are tracks, as it describes them.
    if (items.get_count() > 0) context->get_selection_type(type);
}

void ui_selection(metadb_handle_list_t& items, GUID& type) {
    service_ptr_t<ui_selection_manager> manager;
    if (!std_api_try_get(manager)) return;
    manager->get_selection(items);
    if (items.get_count() > 0) type = manager->get_selection_type();
}

void fetch_selection(metadb_handle_list_t& items, GUID& caller) {
    GUID type = zcl::guid_null;
    (g_sources.edit_context ? g_sources.edit_context : edit_context_selection)(items, type);
    if (items.get_count() > 0) {
        caller = type;
        return;
    }
    items.remove_all();
    // The first source may have set a type without adding tracks; it must not be passed on with
    // the second source's tracks. If both come back empty, caller keeps its old value.
    type = zcl::guid_null;
    (g_sources.ui_selection ? g_sources.ui_selection : ui_selection)(items, type);
    if (items.get_count() > 0) caller = type;
}

} // namespace

// Replaces both sources at once; a default-constructed argument brings back the built-in ones.
void set_shortcut_selection_sources(const shortcut_selection_sources& sources) {
    g_sources = sources;
}

bool execute_shortcut(const shortcut_record& entry, const metadb_handle_list_t& items, const GUID& caller) {
    switch (entry.type) {
    case keyboard_shortcut_type::main:
        return run_main(entry);
    case keyboard_shortcut_type::context:
        return menu_helpers::run_command(entry.command, entry.subcommand, items, caller);
    case keyboard_shortcut_type::context_playlist:
        // This case and the next ignore items and caller, because the helpers find their own
        // tracks.
        return menu_helpers::run_command_on_playlist_selection(entry.command, entry.subcommand);
    case keyboard_shortcut_type::context_now_playing:
        return menu_helpers::run_command_on_playing_track(entry.command, entry.subcommand);
    default:
        return false;
    }
}

bool shortcut_process_key(uint32_t key) {
    core_api::ensure_main_thread();
    // Tested before the table is touched, so a key press during shutdown can't cause it to be
    // loaded.
    if (core_api::is_shutting_down()) return false;
    metadb_handle_list_t items;
    GUID caller = zcl::guid_null;
    bool fetched = false;
    // A copy: a command may store a new table while it runs.
    const shortcut_list table = keyboard_shortcuts();
    for (const shortcut_record& entry : table) {
        if (!key_matches(entry, key)) continue;
        // Other types don't need the selection, so items is still empty here and the first such
        // match ends the search.
        if (entry.type != keyboard_shortcut_type::context) {
            execute_shortcut(entry, items, caller);
            return true;
        }
        // A separate flag is needed because an empty result is valid too: without it, each further
        // context entry would query the sources again.
        if (!fetched) {
            fetch_selection(items, caller);
            fetched = true;
        }
        if (items.get_count() == 0) continue;
        execute_shortcut(entry, items, caller);
        return true;
    }
    return false;
}

bool shortcut_process_key_for_type(uint32_t type, const metadb_handle_list_t& items, uint32_t key,
                                   const GUID& caller) {
    core_api::ensure_main_thread();
    if (core_api::is_shutting_down()) return false;
    bool any = false;
    const shortcut_list table = keyboard_shortcuts();
    for (const shortcut_record& entry : table) {
        // The call stands last in the condition so that only matching entries run. A true result
        // doesn't end the loop: results of false, true, false still run three commands and give
        // true.
        if (entry.type == type && key_matches(entry, key) && execute_shortcut(entry, items, caller))
            any = true;
    }
    return any;
}

bool shortcut_describe(const GUID& command, const GUID& sub, zcl::string_base& out, uint32_t type,
                       bool global_only) {
    core_api::ensure_main_thread();
    for (const shortcut_record& entry : keyboard_shortcuts()) {
        if (entry.type != type || entry.command != command || entry.subcommand != sub) continue;
        // A binding without the flag is skipped, not taken as the answer. For an action on Ctrl+P
        // and then on Ctrl+F with the flag, global_only gives the text of Ctrl+F. When nothing
        // fits, out is left untouched.
        if (global_only && !(entry.key & keyboard_key::global)) continue;
        format_key_text(entry.key & keyboard_key::match_mask, out);
        return true;
    }
    return false;
}

} // namespace tlyn_shell

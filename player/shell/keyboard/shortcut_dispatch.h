// From a key press to a command: the entries of the shortcut table bound to a
// key are found in table order and run through the main-menu commands or the
// context-menu commands. Main thread only; every entry point checks it.
#pragma once

#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "sdk/metadb/metadb.h"

namespace tlyn_shell {

// Where a context shortcut without tracks of its own finds them: first the
// current edit context's selection, then, when that is empty, the UI
// selection. Each fills items and its selection type and may leave items
// empty. A source left null is the program's own: the edit context manager's
// current context, the UI selection manager's selection (nothing when the
// service is not registered).
struct shortcut_selection_sources {
    void (*edit_context)(metadb_handle_list_t& items, GUID& type) = nullptr;
    void (*ui_selection)(metadb_handle_list_t& items, GUID& type) = nullptr;
};
void set_shortcut_selection_sources(const shortcut_selection_sources& sources);

// Runs one entry: a main-menu command (dynamic ones through execute_dynamic,
// whose answer is returned), a context command on the items, on the active
// playlist's selection or on the playing track. False when the command is
// not found, there is nothing to act on, or the type is not one of the four.
bool execute_shortcut(const shortcut_record& entry, const metadb_handle_list_t& items, const GUID& caller);

// The first usable entry bound to the key (low 16 bits) runs; a context
// entry acts on the selection and gives way to later entries while nothing
// is selected. False when nothing ran or while the program shuts down.
bool shortcut_process_key(uint32_t key);
// Every entry of the type bound to the key runs, in table order; true when
// one of them reported true.
bool shortcut_process_key_for_type(uint32_t type, const metadb_handle_list_t& items, uint32_t key,
                                   const GUID& caller);
// The key text of the first entry of the type bound to the action.
bool shortcut_describe(const GUID& command, const GUID& sub, zcl::string_base& out, uint32_t type,
                       bool global_only);

} // namespace tlyn_shell

// The context menu as the program orders it: every contextmenu_item under
// its group, groups under their parents, pruned of groups that hold nothing,
// and the user's choice of which commands and popups are shown, stored as
// two GUID lists under "core.contextMenuState.on" and ".off".
//
// Main thread; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/ui/contextmenu.h"

namespace tlyn_shell {

inline constexpr const char* contextmenu_state_on_key = "core.contextMenuState.on";
inline constexpr const char* contextmenu_state_off_key = "core.contextMenuState.off";
// The older configuration's copy of the user's choice.
inline constexpr GUID contextmenu_state_legacy_guid = {
    0x8CF8E8B6, 0xB6C1, 0x475F, {0xAC, 0x2E, 0x22, 0x16, 0x29, 0x95, 0x72, 0xD2}};

// One element of an ordered child list.
struct contextmenu_entry {
    enum kind_t : uint32_t { popup = 0, command = 1, separator = 2 };
    uint32_t kind = separator;
    // The group for a popup, the command's item_guid for a command.
    GUID guid = zcl::guid_null;

    friend bool operator==(const contextmenu_entry&, const contextmenu_entry&) = default;
};

struct contextmenu_model {
    // Every command of state 1 or 2 and every popup, whatever the user
    // switched off.
    bool full_view = false;
    // Every command of every item, whatever its state.
    bool include_all = false;
    std::map<GUID, std::vector<service_ptr_t<contextmenu_group>>, zcl::guid_less> groups_by_parent;
    std::map<GUID, std::vector<service_ptr_t<contextmenu_item>>, zcl::guid_less> items_by_parent;
};

contextmenu_model contextmenu_model_build(bool full_view, bool include_all);

// Appends the group's children in menu order: by priority, then by the GUID
// bytes; a separator before each popup or command that follows a section,
// never two in a row and never first.
void ordered_children(const contextmenu_model& model, const GUID& group, std::vector<contextmenu_entry>& out);

bool command_visible(const contextmenu_model& model, contextmenu_item& item, uint32_t index);

// The user's choice, loaded on first use.
void contextmenu_state_load();
void contextmenu_state_save();
// The stored choice for a command or popup, or fallback when there is none.
bool stored_visibility(const GUID& guid, bool fallback);
// Replaces the whole choice and saves it (the preferences page's Apply).
void contextmenu_state_replace(const std::map<GUID, bool, zcl::guid_less>& state);
// Forgets the choice: the next use loads it again. For tests.
void contextmenu_state_unload();

} // namespace tlyn_shell

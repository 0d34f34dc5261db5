// The context-menu commands that open the Properties dialog: Properties
// itself (the Details tab while Shift is held) and one per tab, the latter
// never shown in menus but runnable by their GUIDs.
#include "player/properties/dialog/properties_commands.h"

#include "platform/ui/core/input.h"
#include "platform/ui/core/state.h"
#include "player/properties/dialog/properties_window.h"
#include "player/shell/menus/context/builtin_context_commands.h"
#include "sdk/service/core_api.h"

namespace MultiProperties {

namespace {

// Holds the five Properties commands in one constant table and serves them to the context menu by
// index. GUID, name, description and state are read straight from the row; running a command works
// out the tab from the index and the Shift key, then opens the dialog on the given tracks. The
// menu item itself keeps no state, so one registered object serves every menu.
struct command_t {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t state;
    int tab;
};

// Row order matters: row 0 is the command that heeds Shift, and rows 1 to 4 must keep the order
// promised in the header. It is not the order of the tabs: row 3 opens tab 3 (Artwork) and row 4
// opens tab 2 (ReplayGain).
const command_t g_commands[5] = {
    {properties_command_guid, "Properties",
     "Shows more information about one or more items and edits their properties.",
     contextmenu_item::state_default_on, tabMetadata},
    {{0xDF9290D6, 0x82B5, 0x46A6, {0xA3, 0x4A, 0xF8, 0x43, 0xD0, 0x92, 0xF8, 0xA4}},
     "Properties (Metadata tab)",
     "Properties dialog, opening the Metadata tab directly.",
     contextmenu_item::state_never,
     tabMetadata},
    {{0x8D65CB54, 0x7B56, 0x4302, {0x95, 0x11, 0xEB, 0x5A, 0xBE, 0x2A, 0x73, 0xBA}},
     "Properties (Info tab)",
     "Properties dialog, opening the properties (details) tab directly.",
     contextmenu_item::state_never,
     tabDetails},
    {{0xEF446E6F, 0x3543, 0x4156, {0xAC, 0x5E, 0x2B, 0x1B, 0xD3, 0xC2, 0xC7, 0xF2}},
     "Properties (Artwork tab)",
     "Properties dialog, opening the Artwork tab directly.",
     contextmenu_item::state_never,
     tabArtwork},
    {{0x1D6169F8, 0x0BAA, 0x48D3, {0xB2, 0xC0, 0x5A, 0x04, 0x8A, 0x3E, 0xB6, 0x5B}},
     "Properties (ReplayGain tab)",
     "Properties dialog, opening the ReplayGain tab directly.",
     contextmenu_item::state_never,
     tabReplayGain},
};

class properties_commands : public tlyn_shell::builtin_context_item {
public:
    uint32_t item_count() override { return 5; }
    // The remainder keeps any index inside the table: 7 reads row 2.
    GUID item_guid(uint32_t index) override { return g_commands[index % 5].guid; }
    void item_name(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(g_commands[index % 5].name);
    }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(g_commands[index % 5].description);
        return true;
    }
    uint32_t item_state(uint32_t index) override { return g_commands[index % 5].state; }
    double sort_priority() override { return 0; }
    GUID parent_group() override { return contextmenu_groups::root_section; }
    // GetKeyState() is negative while the key is down. Shift is read as the command runs, not as
    // the menu opens.
    void command(uint32_t index, const metadb_handle_list_t& tracks, const GUID&) override {
        // Owned by the main window, which has the activation and its focus
        // control back when the dialog closes.
        open_properties(tracks, properties_command_tab(index, ui::GetKeyState(ui::VK_SHIFT) < 0),
                        ui::detail::to_hwnd(core_api::get_main_window()));
    }
};

service_factory_single_t<properties_commands, contextmenu_item> g_properties_commands;

} // namespace

int properties_command_tab(uint32_t index, bool shiftHeld) {
    // Only a plain 0 heeds Shift. An index of 5 wraps to row 0 below and gives the Metadata tab
    // whatever the key.
    if (index == 0) return shiftHeld ? tabDetails : tabMetadata;
    return g_commands[index % 5].tab;
}

} // namespace MultiProperties

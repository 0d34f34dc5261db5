// The Edit menu's standard commands, all on the current edit context: undo
// and redo, clear and select all, search, the selection's remove and crop,
// and the clean-up of duplicates and dead items.
#include "player/shell/menus/flows/file_flows.h"
#include "player/shell/menus/main/standard_command_set.h"
#include "player/shell/menus/main/standard_groups.h"
#include "sdk/ui/ui_edit_context.h"

namespace tlyn_shell {

namespace {

namespace flag = ui_edit_context_flags;
// Builds five command sets from constant tables and registers each as a main menu service. An
// entry pairs a state function, which yields the disabled flag or 0 when the menu is displayed,
// with an action run on execution. Most of these fetch the current edit context anew on each call,
// so display and execution follow whatever context is current at that moment. The actions that
// clear, remove or crop items store an undo backup first, while the clean-up actions hand over to
// file_flows.
constexpr uint32_t disabled = mainmenu_display_flags::disabled;

ui_edit_context::ptr context() {
    return ui_edit_context_manager::get()->get_context();
}

// The result is a flag to add, not a truth value: true gives 0, which leaves the entry enabled.
// standard_command_set ORs it into the entry's fixed flags.
uint32_t enabled_if(bool condition) {
    return condition ? 0u : disabled;
}

// Every wanted bit must be present, not just one of them; a plain flags & wanted test would accept
// a partial match when wanted combines several bits.
bool has(uint32_t flags, uint32_t wanted) {
    return (flags & wanted) == wanted;
}

// Something selected in a list that allows removing.
uint32_t selection_state() {
    auto c = context();
    return enabled_if(has(c->get_flags(), flag::can_remove) && c->get_selection_count(1) > 0);
}

constexpr standard_command g_undo[] = {
    {{0x29910B33, 0x79E9, 0x40DA, {0x99, 0x2B, 0x5A, 0x4A, 0xA4, 0x28, 0x1F, 0x78}},
     "Undo",
     "Undoes the last operation.",
     0,
     [] { return enabled_if(has(context()->get_flags(), flag::can_undo)); },
     [](uint32_t) { context()->undo_restore(); }},
    {{0x7A9D9450, 0xA8BF, 0x4A88, {0xB4, 0x4F, 0xDC, 0xD8, 0x3A, 0x49, 0xDD, 0x7A}},
     "Redo",
     "Redoes the last undone operation.",
     0,
     [] { return enabled_if(has(context()->get_flags(), flag::can_redo)); },
     [](uint32_t) { context()->redo_restore(); }},
};

constexpr standard_command g_list[] = {
    {{0x55559142, 0x7AEA, 0x4C20, {0x9B, 0x72, 0x1D, 0x48, 0xE9, 0x70, 0xA2, 0x74}},
     "Clear",
     "Clears the playlist.",
     0,
     [] {
         auto c = context();
         return enabled_if(c->get_item_count(1) > 0 && has(c->get_flags(), flag::can_remove));
     },
     [](uint32_t) {
         auto c = context();
         // The backup must come before the change, since a backup taken after clear() would hold
         // the emptied list.
         c->undo_backup();
         c->clear();
     }},
    {{0x03445FCC, 0x71D9, 0x4E01, {0xAE, 0x02, 0xA5, 0x57, 0xD3, 0x0B, 0x4C, 0xD7}},
     "Select all",
     "Selects every item.",
     0,
     [] { return enabled_if(context()->get_item_count(1) > 0); },
     [](uint32_t) { context()->select_all(); }},
};

constexpr standard_command g_search[] = {
    {{0xA6CFC2A8, 0x56B3, 0x4D12, {0x88, 0xE7, 0x02, 0x37, 0x96, 0x1A, 0xC4, 0x7E}},
     "Search",
     "Searches the items matching a pattern.",
     0,
     [] {
         auto c = context();
         // A search needs something to choose between: one item leaves the command disabled, two
         // enable it.
         return enabled_if(has(c->get_flags(), flag::is_active_playlist) && c->get_item_count(2) >= 2);
     },
     [](uint32_t) {
         auto c = context();
         // The state function only affects display and execute_command does not consult it, so the
         // action tests the active-playlist flag again and beeps when it is missing. The item
         // count is not tested again.
         if (has(c->get_flags(), flag::is_active_playlist))
             c->search();
         else
             command_beep();
     }},
};

// Both entries share selection_state, so Remove and Crop are enabled and disabled together.
constexpr standard_command g_selection[] = {
    {{0xE0EEA319, 0xE282, 0x4E6C, {0x8B, 0x82, 0x4D, 0xFD, 0x42, 0xA1, 0xD4, 0xED}},
     "Remove",
     "Removes the selected items.",
     0,
     selection_state,
     [](uint32_t) {
         auto c = context();
         c->undo_backup();
         c->clear_selected();
     }},
    {{0x383D4E8D, 0x7E30, 0x4FB8, {0xB5, 0xDD, 0x8C, 0x97, 0x5D, 0x89, 0xE5, 0x8E}},
     "Crop",
     "Keeps only the selected items.",
     0,
     selection_state,
     [](uint32_t) {
         auto c = context();
         // Taken before cropping so that the backup still contains the unselected items.
         c->undo_backup();
         c->crop_selection();
     }},
};

// Passed to has(), so a context offering just one of the two flags keeps both clean-up commands
// disabled.
constexpr uint32_t clean_up_flags = flag::can_remove | flag::positional;

constexpr standard_command g_clean_up[] = {
    {{0xD08C2921, 0x7750, 0x4979, {0x98, 0xF9, 0x3A, 0x51, 0x3A, 0x31, 0xFF, 0x96}},
     "Remove duplicates",
     "Removes duplicate items from the playlist.",
     0,
     [] {
         auto c = context();
         return enabled_if(c->get_item_count(2) >= 2 && has(c->get_flags(), clean_up_flags));
     },
     [](uint32_t) { file_flows::remove_duplicates(); }},
    {{0xC297BADB, 0x8098, 0x45A9, {0xA5, 0xE8, 0xB5, 0x3A, 0x0D, 0x78, 0x0C, 0xE3}},
     "Remove dead items",
     "Removes the items whose files are gone.",
     0,
     [] {
         auto c = context();
         // One item is enough here, whereas duplicates need at least two.
         return enabled_if(c->get_item_count(1) >= 1 && has(c->get_flags(), clean_up_flags));
     },
     [](uint32_t) { file_flows::remove_dead_items(); }},
};

service_factory_single_t<standard_command_set<std::size(g_undo)>, mainmenu_commands>
    g_undo_set(g_undo, standard_groups::edit_undo, 0u, "undo commands: index out of range");
service_factory_single_t<standard_command_set<std::size(g_list)>, mainmenu_commands>
    g_list_set(g_list, standard_groups::edit_list, 0u, "list commands: index out of range");
// Joins the same group as g_list_set; the differing sort priorities, 0 there and 0x80000000 here,
// set the two apart.
service_factory_single_t<standard_command_set<std::size(g_search)>, mainmenu_commands>
    g_search_set(g_search, standard_groups::edit_list, 0x80000000u, "search commands: index out of range");
service_factory_single_t<standard_command_set<std::size(g_selection)>, mainmenu_commands>
    g_selection_set(g_selection, standard_groups::edit_selection, 0u,
                    "selection commands: index out of range");
service_factory_single_t<standard_command_set<std::size(g_clean_up)>, mainmenu_commands>
    g_clean_up_set(g_clean_up, standard_groups::edit_clean_up, 0u, "clean-up commands: index out of range");

} // namespace

} // namespace tlyn_shell

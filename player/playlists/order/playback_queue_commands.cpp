/*
 * Registers the menu commands of the playback queue and carries them out on the playlist manager.
 * The main-menu command clears the queue with a mask that is set at every position. The
 * context-menu item holds no state: for each query or command it finds the manager, wraps it in a
 * short-lived playback_queue_context_commands and passes index, tracks and caller on. The
 * identifiers and texts of both paths come from one table, read through context_text.
 */
#include "player/playlists/order/playback_queue_commands.h"

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/exceptions.h"
#include "player/playlists/playlist_manager_impl.h"
#include "player/playlists/order/playback_menu_command.h"
#include "sdk/ui/contextmenu.h"

namespace {

struct command_text {
    GUID guid;
    const char* name;
    const char* description;
};

// Indexed by command_add (0) and command_remove (1), so the rows must keep that order.
const command_text g_context[2] = {
    {{0x6A8212B3, 0x203A, 0x4B4F, {0xA6, 0x34, 0xBE, 0x09, 0x5F, 0x60, 0x95, 0xCE}},
     "Add to playback queue",
     "Adds the selected items to the playback queue."},
    {{0xBA558EDB, 0x87DC, 0x4B19, {0x99, 0xA5, 0x89, 0x8C, 0x15, 0x72, 0x85, 0xBD}},
     "Remove from playback queue",
     "Removes the selected items from the playback queue."},
};

const command_text& context_text(uint32_t index) {
    // Guards the table for all the text and identifier getters, which pass their index on
    // unchecked.
    if (index >= 2) throw zcl::exception_invalid_params();
    return g_context[index];
}

// "Clear playback queue", shown while the queue holds anything.
service_factory_single_t<playback_menu_command, mainmenu_commands> g_clear_queue(
    GUID{0xD448C3A4, 0x4ADF, 0x47C6, {0x8B, 0x81, 0x15, 0xCC, 0xB4, 0x5B, 0x69, 0xE5}}, "Clear playback queue",
    "Removes every track from the playback queue.", 0u, [] { return playlist_manager::get()->queue_count() > 0; },
    [] { playlist_manager::get()->queue_remove_by_mask(zcl::bit_array_true()); });

// The two track commands as the context menus list them, at the top of the
// built-in track commands' group. They act on the registered manager, which
// in the program is always this module's; another manager shows neither.
class playback_queue_context_item : public contextmenu_item_simple_v2 {
public:
    // Must agree with the size of g_context and with the bound in context_text.
    uint32_t item_count() override { return 2; }
    GUID item_guid(uint32_t index) override { return context_text(index).guid; }
    void item_name(uint32_t index, zcl::string_base& out) override { out.set_bounded(context_text(index).name); }
    // An empty default path adds no submenu of its own below the parent group.
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(context_text(index).description);
        return true;
    }
    double sort_priority() override { return playback_queue_context_commands::sort_priority; }
    GUID parent_group() override { return playback_queue_context_commands::parent_group; }
    bool context_get_display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base&, uint32_t&,
                             const GUID& caller) override {
        // Looked up anew on each call, so the item keeps no pointer to a manager between menus.
        playlist_manager_impl* manager = program_manager();
        // The name and flags passed in are left as they are; only the result decides whether the
        // command shows.
        return manager && playback_queue_context_commands(*manager).display(index, tracks, caller);
    }
    void context_command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override {
        if (playlist_manager_impl* manager = program_manager())
            playback_queue_context_commands(*manager).command(index, tracks, caller);
    }

private:
    static playlist_manager_impl* program_manager() {
        // The cast gives null for a manager of another class, and both callers then do nothing.
        return dynamic_cast<playlist_manager_impl*>(playlist_manager::get().get_ptr());
    }
};

service_factory_single_t<playback_queue_context_item, contextmenu_item> g_queue_context;

} // namespace

const GUID playback_queue_context_commands::parent_group = {
    0xE6E7DC71, 0x114B, 0x4848, {0x92, 0x8C, 0x2A, 0xDC, 0x3F, 0x86, 0xBE, 0xB4}};

GUID playback_queue_context_commands::item_guid(uint32_t index) const {
    return context_text(index).guid;
}

void playback_queue_context_commands::item_name(uint32_t index, zcl::string_base& out) const {
    out.set_bounded(context_text(index).name);
}

void playback_queue_context_commands::item_description(uint32_t index, zcl::string_base& out) const {
    out.set_bounded(context_text(index).description);
}

bool playback_queue_context_commands::display(uint32_t index, const metadb_handle_list_t& tracks,
                                              const GUID& caller) {
    // Shown even when the queue is full; playback_queue::add then takes only what still fits.
    if (index == command_add) return true;
    if (index != command_remove) return false;
    // The count is compared first, so a selection of 257 tracks is turned down without asking the
    // manager to look each one up.
    return tracks.get_count() <= playback_queue::capacity && m_manager.queue_is_all_queued(tracks, caller);
}

void playback_queue_context_commands::command(uint32_t index, const metadb_handle_list_t& tracks,
                                              const GUID& caller) {
    // Another index does nothing here, whereas the text getters throw for it. The tracks and
    // caller go to the manager unchanged, so adding and removing see the same selection that
    // display judged.
    if (index == command_add)
        m_manager.queue_add_tracks(tracks, caller);
    else if (index == command_remove)
        m_manager.queue_remove_tracks(tracks, caller);
}

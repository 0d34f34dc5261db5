#include "player/shell/menus/context/builtin_context_commands.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "player/playlists/incoming/open_folder.h"
#include "player/playlists/incoming/ui_data_object.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/tracks_to_text.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/ole_transfer.h"

namespace tlyn_shell {

namespace {

// The one node of a built-in command.
class builtin_node final : public contextmenu_item_node_root {
public:
    builtin_node(builtin_context_item& owner, uint32_t index) : m_owner(owner), m_index(index) {}

    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID& caller) override {
        if (tracks.get_count() == 0) return false;
        m_owner.item_name(m_index, label);
        flags = 0;
        return m_owner.display(m_index, tracks, label, flags, caller);
    }
    uint32_t node_type() override { return type_command; }
    void execute(const metadb_handle_list_t& tracks, const GUID& caller) override {
        m_owner.command(m_index, tracks, caller);
    }
    std::size_t child_count() override { return 0; }
    contextmenu_item_node* child(std::size_t) override { return nullptr; }
    bool node_description(zcl::string_base& out) override { return m_owner.item_description(m_index, out); }
    GUID node_guid() override { return zcl::guid_null; }
    bool shortcut_assignable() override { return true; }

private:
    // A static service, alive for the run.
    builtin_context_item& m_owner;
    uint32_t m_index;
};

void group_name(const GUID& group, zcl::string_base& out) {
    contextmenu_group_display_name(group, out);
}

// Open, empty and fill the layer's clipboard with text.
void set_clipboard_text(const std::string& text) {
    if (!ui::OpenClipboard(nullptr)) throw std::runtime_error("The clipboard is in use by another window");
    ui::EmptyClipboard();
    const ui::BOOL set = ui::set_clipboard_text(text);
    ui::CloseClipboard();
    if (!set) throw std::runtime_error("The text could not be put on the clipboard");
}

void set_clipboard_tracks(const metadb_handle_list_t& tracks) {
    data_object::ptr object = ole_transfer::get()->create_tracks_dataobject(tracks);
    ui::com_ptr<ui::IDataObject> shaped = tamberlyne_playlists::ui_data_object_of(object);
    const ui::HRESULT result = ui::OleSetClipboard(shaped.get());
    if (ui::FAILED(result)) throw std::runtime_error("The clipboard could not take the tracks");
}

metadb_handle_list_t clipboard_tracks() {
    metadb_handle_list_t out;
    ui::com_ptr<ui::IDataObject> held;
    if (ui::FAILED(ui::OleGetClipboard(held.put())) || !held) return out;
    data_object::ptr object = tamberlyne_playlists::data_object_of_ui(held.get());
    if (ole_transfer::get()->parse_tracks(*object, out) != data_result::ok) out.remove_all();
    return out;
}

void check_clipboard_index(uint32_t index) {
    if (index >= 3) throw zcl::exception_invalid_params();
}

service_factory_single_t<play_command, contextmenu_item> g_play;
service_factory_single_t<open_folder_command, contextmenu_item> g_open_folder;
service_factory_single_t<clipboard_commands, contextmenu_item> g_clipboard;
service_factory_single_t<tag_maintenance_commands, contextmenu_item> g_tag_maintenance;

} // namespace

// ---- the shared base ----

bool builtin_context_item::display(uint32_t, const metadb_handle_list_t&, zcl::string_base&, uint32_t&,
                                   const GUID&) {
    return true;
}

std::unique_ptr<contextmenu_item_node_root>
builtin_context_item::instantiate_item(uint32_t index, const metadb_handle_list_t&, const GUID&) {
    return std::make_unique<builtin_node>(*this, index);
}

void builtin_context_item::execute_by_guid(uint32_t index, const GUID& node,
                                           const metadb_handle_list_t& tracks, const GUID& caller) {
    if (node == zcl::guid_null) command(index, tracks, caller);
}

// ---- Play ----

void play_command::item_name(uint32_t, zcl::string_base& out) {
    out.set_bounded("Play");
}
void play_command::item_default_path(uint32_t, zcl::string_base& out) {
    out.set_bounded("");
}
bool play_command::item_description(uint32_t, zcl::string_base& out) {
    out.set_bounded("Plays the selected track.");
    return true;
}
bool play_command::display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base&, uint32_t&,
                           const GUID& caller) {
    return index == 0 && tracks.get_count() == 1 && caller != contextmenu_caller::active_playlist_selection;
}
void play_command::command(uint32_t, const metadb_handle_list_t& tracks, const GUID&) {
    core_api::ensure_main_thread();
    if (tracks.get_count() != 1) return;
    // From its row in the active playlist when it is there, else through
    // the playback queue.
    playback_control_internal::get()->play_now(tracks[0], SIZE_MAX, SIZE_MAX);
}

// ---- Open containing folder ----

void open_folder_command::item_name(uint32_t, zcl::string_base& out) {
    out.set_bounded("Open containing folder");
}
void open_folder_command::item_default_path(uint32_t, zcl::string_base& out) {
    out.set_bounded("");
}
bool open_folder_command::item_description(uint32_t, zcl::string_base& out) {
    out.set_bounded("Opens the folder containing the selected items.");
    return true;
}
bool open_folder_command::display(uint32_t, const metadb_handle_list_t& tracks, zcl::string_base&,
                                  uint32_t& flags, const GUID&) {
    if (!tamberlyne_playlists::open_containing_folder_available(tracks))
        flags |= contextmenu_display_flags::disabled_grayed;
    return true;
}
void open_folder_command::command(uint32_t, const metadb_handle_list_t& tracks, const GUID&) {
    std::vector<std::string> locations;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        locations.push_back(tracks[i]->get_location().get_path());
    tamberlyne_playlists::folder_grouping grouping;
    try {
        grouping = tamberlyne_playlists::shell_group_paths_by_folder(
            locations, tamberlyne_playlists::group_need_local_path);
    } catch (const tamberlyne_io::exception_io&) {
        // A track without a local file: there is no folder to open.
        return;
    }
    tamberlyne_playlists::shell_open_folders_select_items(grouping);
}

// ---- Clipboard ----

GUID clipboard_commands::item_guid(uint32_t index) {
    check_clipboard_index(index);
    const GUID all[] = {builtin_commands::copy_names, builtin_commands::copy, builtin_commands::collect};
    return all[index];
}
void clipboard_commands::item_name(uint32_t index, zcl::string_base& out) {
    check_clipboard_index(index);
    const char* const names[] = {"Copy names", "Copy", "Collect"};
    out.set_bounded(names[index]);
}
void clipboard_commands::item_default_path(uint32_t index, zcl::string_base& out) {
    check_clipboard_index(index);
    group_name(contextmenu_groups::utilities, out);
}
bool clipboard_commands::item_description(uint32_t index, zcl::string_base& out) {
    check_clipboard_index(index);
    const char* const texts[] = {
        "Copies information about the selected tracks to the system clipboard.",
        "Copies the selected tracks to the system clipboard.",
        "Appends the selected tracks to the current system clipboard contents.",
    };
    out.set_bounded(texts[index]);
    return true;
}
uint32_t clipboard_commands::item_state(uint32_t index) {
    check_clipboard_index(index);
    return state_default_off;
}
std::unique_ptr<contextmenu_item_node_root>
clipboard_commands::instantiate_item(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) {
    check_clipboard_index(index);
    return builtin_context_item::instantiate_item(index, tracks, caller);
}
void clipboard_commands::execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                                         const GUID& caller) {
    check_clipboard_index(index);
    builtin_context_item::execute_by_guid(index, node, tracks, caller);
}
bool clipboard_commands::display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base& label,
                                 uint32_t&, const GUID&) {
    check_clipboard_index(index);
    if (index == 0) label.set_bounded(tracks.get_count() == 1 ? "Copy name" : "Copy names");
    return true;
}
void clipboard_commands::command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) {
    check_clipboard_index(index);
    try {
        switch (index) {
        case 0: {
            std::string text;
            if (tracks_to_text(tracks, caller, text)) set_clipboard_text(text);
            break;
        }
        case 1:
            set_clipboard_tracks(tracks);
            break;
        case 2: {
            metadb_handle_list_t all = clipboard_tracks();
            for (std::size_t i = 0; i < tracks.get_count(); ++i)
                all.add_item(tracks[i]);
            set_clipboard_tracks(all);
            break;
        }
        }
    } catch (const std::exception& e) {
        console_broadcast_labelled("Clipboard operation failed", e.what());
    }
}

// ---- Tag maintenance ----

namespace {
struct tag_command {
    GUID guid;
    const char* name;
    const char* description;
};
const tag_command tag_commands[] = {
    {builtin_commands::reload_info, "Reload info from files",
     "Reloads the displayed information of the selected tracks."},
    {builtin_commands::reload_info_if_changed, "Reload info from file(s) if changed",
     "Reloads the displayed information from the selected tracks, skipping files whose last check found them "
     "unchanged."},
    {builtin_commands::rewrite_tags, "Rewrite file tags",
     "Overwrites the tags of the selected tracks with the currently displayed (cached) information."},
    {builtin_commands::remove_tags, "Remove tags from files",
     "Removes the known tag types from the selected tracks."},
};
} // namespace

GUID tag_maintenance_commands::item_guid(uint32_t index) {
    return index < 4 ? tag_commands[index].guid : zcl::guid_null;
}
void tag_maintenance_commands::item_name(uint32_t index, zcl::string_base& out) {
    out.set_bounded(index < 4 ? tag_commands[index].name : "");
}
void tag_maintenance_commands::item_default_path(uint32_t, zcl::string_base& out) {
    group_name(contextmenu_groups::tagging, out);
}
bool tag_maintenance_commands::item_description(uint32_t index, zcl::string_base& out) {
    if (index >= 4) return false;
    out.set_bounded(tag_commands[index].description);
    return true;
}
void tag_maintenance_commands::command(uint32_t index, const metadb_handle_list_t& tracks, const GUID&) {
    if (index >= 4) return;
    service_ptr_t<metadb_io> io = metadb_io::get();
    const core_window_handle parent = core_api::get_main_window();
    switch (index) {
    case 0:
        io->load_info_async(tracks, metadb_io::load_mode_force, parent, metadb_io::op_flag_rescan_subsongs,
                            {});
        break;
    case 1:
        io->load_info_async(tracks, metadb_io::load_mode_if_changed, parent,
                            metadb_io::op_flag_rescan_subsongs, {});
        break;
    case 2:
        io->rewrite_info_async(tracks, parent, 0, {});
        break;
    case 3:
        io->remove_tags_async(tracks, parent, 0, {});
        break;
    }
}

} // namespace tlyn_shell

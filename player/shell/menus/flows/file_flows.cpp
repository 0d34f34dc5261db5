// The open, add, load and save flows of the File menu: each runs its dialog
// through the file dialog service, returns at once, and finishes from the
// dialog's completion on the main thread. The folders and the playlist format
// the user chose are remembered for the next run.
#include "player/shell/menus/flows/file_flows.h"

#include <exception>
#include <set>
#include <string>
#include <vector>

#include "foundation/zcl/paths.h"
#include "foundation/zcl/utf8.h"
#include "player/shell/menus/context/builtin_context_commands.h"
#include "player/shell/menus/flows/file_flows_state.h"
#include "player/shell/menus/flows/insertion_target.h"
#include "player/shell/menus/main/standard_command_set.h"
#include "sdk/config/cfg_var.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/open_file_filter.h"
#include "sdk/ui/popup_message.h"

namespace tlyn_shell {

config_string_value cfg_last_files_folder(file_flows::guid_last_files_folder, "");
config_string_value cfg_last_playlist_folder(file_flows::guid_last_playlist_folder, "");
config_string_value cfg_last_playlist_extension(file_flows::guid_last_playlist_extension, "kbl");

namespace file_flows {

namespace {

// A new setup of the kind make gives; empty without a dialog service, which
// is told on the console.
template <typename Make> tlyn::fileDialogSetup::ptr setup(Make make) {
    tlyn::fileDialogProvider::ptr provider;
    if (!std_api_try_get(provider)) {
        console_broadcast("No file dialog is available.");
        return {};
    }
    const service_ptr made = make(*provider);
    tlyn::fileDialogSetup::ptr out;
    if (made.is_valid()) made->service_query_t(out);
    return out;
}

std::vector<std::string> paths_of(const tlyn::array::ptr& result) {
    std::vector<std::string> paths;
    if (result.is_empty()) return paths;
    for (std::size_t i = 0; i < result->count(); ++i) {
        const tlyn::string::ptr path = tlyn::fileDialogPathOf(result->item(i));
        if (path.is_valid()) paths.emplace_back(path->c_str());
    }
    return paths;
}

std::string folder_of(const std::string& path) {
    return zcl::file_path_parent(zcl::stringLite(path.c_str())).c_str();
}

void process(const std::vector<std::string>& paths, process_locations_notify::ptr notify) {
    zcl::list_t<const char*> locations;
    for (const std::string& path : paths)
        locations.add_item(path.c_str());
    playlist_incoming_item_filter_v2::get()->process_locations_async(locations, 0, nullptr, nullptr,
                                                                     core_api::get_main_window(), notify);
}

// The chosen paths into a new insertion target.
void insert(const std::vector<std::string>& paths, open_mode mode) {
    if (paths.empty()) return;
    process(paths, new service_impl_main_thread_t<insertion_target>(mode));
}

// Files with the last-files folder remembered.
void insert_files(const tlyn::array::ptr& result, open_mode mode) {
    const std::vector<std::string> paths = paths_of(result);
    if (paths.empty()) return;
    cfg_last_files_folder.set(folder_of(paths.front()).c_str());
    insert(paths, mode);
}

// Creates a playlist named after the file once its items are ready.
class load_notify : public process_locations_notify {
public:
    explicit load_notify(std::string name) : m_name(std::move(name)) {}
    void on_processed(const metadb_handle_list_t& items) override {
        auto manager = playlist_manager::get();
        const std::size_t index = manager->create_playlist(m_name.c_str(), m_name.size(), SIZE_MAX);
        if (index == SIZE_MAX) return;
        manager->playlist_insert_items(index, 0, items, zcl::bit_array_not(zcl::bit_array_true()));
        manager->set_active_playlist(index);
    }
    void on_cancelled() override {}

private:
    std::string m_name;
};

} // namespace

void open_files(open_mode mode) {
    auto dialog = setup([](tlyn::fileDialogProvider& p) { return p.setupOpen(); });
    if (dialog.is_empty()) return;
    zcl::stringLite filter;
    build_open_file_filter(filter);
    dialog->setFileTypes(filter.c_str());
    dialog->setDefaultType(1);
    dialog->setTitle(mode == open_mode::add ? "Add files" : "Open");
    dialog->setDirectory(cfg_last_files_folder.get().c_str());
    dialog->setMultiSelect(1);
    dialog->run(tlyn::fileDialogNotify::create(
        [mode](const tlyn::array::ptr& result) { insert_files(result, mode); }));
}

void add_folder() {
    auto dialog = setup([](tlyn::fileDialogProvider& p) { return p.setupFolder(); });
    if (dialog.is_empty()) return;
    dialog->setTitle("Select folder to add");
    dialog->setDirectory(cfg_last_files_folder.get().c_str());
    dialog->setMultiSelect(1);
    dialog->run(tlyn::fileDialogNotify::create(
        [](const tlyn::array::ptr& result) { insert_files(result, open_mode::add); }));
}

void add_location() {
    auto dialog = setup([](tlyn::fileDialogProvider& p) { return p.setupAddLocation(); });
    if (dialog.is_empty()) return;
    dialog->setTitle("Add location");
    dialog->runSimple([](const char* location) { insert({location}, open_mode::add); });
}

std::string playlist_filter() {
    std::string extensions;
    service_enum_t<playlist_loader> formats;
    playlist_loader::ptr format;
    while (formats.next(format)) {
        if (!extensions.empty()) extensions += ";";
        extensions += std::string("*.") + format->get_extension();
    }
    return "Playlist files|" + extensions;
}

void load_playlist() {
    auto dialog = setup([](tlyn::fileDialogProvider& p) { return p.setupOpen(); });
    if (dialog.is_empty()) return;
    dialog->setFileTypes(playlist_filter().c_str());
    dialog->setMultiSelect(1);
    dialog->setDefaultExtension("kbl");
    dialog->setTitle("Load playlist");
    dialog->setDirectory(cfg_last_playlist_folder.get().c_str());
    dialog->run(tlyn::fileDialogNotify::create([](const tlyn::array::ptr& result) {
        const std::vector<std::string> paths = paths_of(result);
        if (paths.empty()) return;
        cfg_last_playlist_folder.set(folder_of(paths.front()).c_str());
        for (const std::string& path : paths) {
            const zcl::stringLite name =
                zcl::file_path_split(zcl::file_path_name_with_ext(path.c_str()).c_str());
            process({path}, new service_impl_t<load_notify>(name.c_str()));
        }
    }));
}

save_filter writable_playlist_filter(const char* preferred_extension) {
    save_filter out;
    service_enum_t<playlist_loader> formats;
    playlist_loader::ptr format;
    int index = 0;
    while (formats.next(format)) {
        if (!format->can_write()) continue;
        const std::string ext = format->get_extension();
        out.types += ext + " files|*." + ext + "|";
        if (out.default_index < 0 && zcl::stricmp_utf8(ext.c_str(), preferred_extension) == 0)
            out.default_index = index;
        ++index;
    }
    if (!out.types.empty()) out.types.pop_back();
    if (out.default_index < 0) out.default_index = 0;
    return out;
}

std::string error_writing_text(const char* message) {
    return std::string("Error writing playlist (") + message + ").";
}

void save_tracks_to(const std::string& path, const metadb_handle_list_t& tracks) {
    cfg_last_playlist_extension.set(zcl::file_path_ext(path.c_str()).c_str());
    try {
        playlist_loader::g_save_playlist(path.c_str(), tracks, tamberlyne_io::g_abort_dummy);
    } catch (const std::exception& e) {
        popup_message_show(error_writing_text(e.what()).c_str(), "Error", popup_icon::error);
        return;
    }
    cfg_last_playlist_folder.set(folder_of(path).c_str());
}

std::vector<std::string> save_all_file_names(const std::vector<std::string>& playlist_names,
                                             const char* extension) {
    std::vector<std::string> names;
    // Byte for byte: file names on Linux keep letter case apart.
    std::set<std::string> taken;
    for (const std::string& playlist : playlist_names) {
        const zcl::stringLite base =
            zcl::validate_file_name(playlist.c_str(), false, false, zcl::file_name_char_replacement);
        std::string name = std::string(base.c_str()) + "." + extension;
        for (int n = 2; taken.count(name); ++n)
            name = std::string(base.c_str()) + " (" + std::to_string(n) + ")." + extension;
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

void save_all_to(const std::string& folder, const std::string& extension) {
    cfg_last_playlist_folder.set(folder.c_str());
    auto manager = playlist_manager::get();
    std::vector<std::string> playlist_names;
    for (std::size_t i = 0; i < manager->get_playlist_count(); ++i) {
        zcl::stringLite name;
        manager->playlist_get_name(i, name);
        playlist_names.emplace_back(name.c_str());
    }
    const std::vector<std::string> files = save_all_file_names(playlist_names, extension.c_str());
    std::string report;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = zcl::file_path_join(folder.c_str(), files[i].c_str()).c_str();
        try {
            metadb_handle_list_t items;
            playlist_helpers::items_in_mask(*manager, i, items, zcl::bit_array_true());
            playlist_loader::g_save_playlist(path.c_str(), items, tamberlyne_io::g_abort_dummy);
        } catch (const std::exception& e) {
            report += "Could not save playlist to \"" + path + "\" : " + e.what() + "\n";
        }
    }
    if (!report.empty()) popup_message_show(report.c_str(), "Information", popup_icon::information);
}

} // namespace file_flows

} // namespace tlyn_shell

namespace tlyn {

using namespace tlyn_shell;
using namespace tlyn_shell::file_flows;

void menuSavePlaylist(const metadb_handle_list_t& tracks) {
    auto dialog = setup([](tlyn::fileDialogProvider& p) { return p.setupSave(); });
    if (dialog.is_empty()) return;
    const save_filter filter = writable_playlist_filter(cfg_last_playlist_extension.get().c_str());
    dialog->setFileTypes(filter.types.c_str());
    dialog->setDefaultType(filter.default_index);
    dialog->setDefaultExtension("m3u8");
    dialog->setDirectory(cfg_last_playlist_folder.get().c_str());
    metadb_handle_list_t copy;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        copy.add_item(tracks[i]);
    dialog->runSimple([copy](const char* path) { save_tracks_to(path, copy); });
}

void menuFileSaveAllPlaylists() {
    if (playlist_manager::get()->get_playlist_count() == 0) return;
    auto format = setup([](tlyn::fileDialogProvider& p) { return p.setupSavePlaylist(); });
    if (format.is_empty()) return;
    format->setFileName(cfg_last_playlist_extension.get().c_str());
    format->runSimple([](const char* chosen) {
        const std::string extension = chosen;
        cfg_last_playlist_extension.set(extension.c_str());
        if (playlist_manager::get()->get_playlist_count() == 0) {
            command_beep();
            return;
        }
        auto folder = setup([](tlyn::fileDialogProvider& p) { return p.setupFolder(); });
        if (folder.is_empty()) return;
        folder->setTitle("Select destination folder");
        folder->setDirectory(cfg_last_playlist_folder.get().c_str());
        folder->runSimple([extension](const char* chosen_folder) { save_all_to(chosen_folder, extension); });
    });
}

} // namespace tlyn

namespace tlyn_shell {

namespace {

// "Save as playlist..." in the context menu's Utilities.
class save_as_playlist_command : public builtin_context_item {
public:
    uint32_t item_count() override { return 1; }
    GUID item_guid(uint32_t) override {
        return {0x69EAA594, 0x13D9, 0x4237, {0x9B, 0xD7, 0x11, 0xA3, 0x9F, 0xDD, 0x14, 0x54}};
    }
    void item_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Save as playlist..."); }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t, zcl::string_base& out) override {
        out.set_bounded("Saves the given items as a playlist.");
        return true;
    }
    uint32_t item_state(uint32_t) override { return state_default_on; }
    double sort_priority() override { return 0; }
    GUID parent_group() override { return contextmenu_groups::utilities; }
    void command(uint32_t, const metadb_handle_list_t& tracks, const GUID&) override {
        tlyn::menuSavePlaylist(tracks);
    }
};

service_factory_single_t<save_as_playlist_command, contextmenu_item> g_save_as_playlist;

} // namespace

} // namespace tlyn_shell

// A host for the track context menu's end-to-end test: loads the built
// tam_deridod.so through its entry with a test core over a profile folder,
// runs start-up as the player does, and works the plug-in's group of the
// track context menu for one playlist entry as the player's menu does: the
// commands it shows, "Open in browser", "Copy" > "URL" and, for an entry
// with an artist, "Search" > "Songs by this artist". The player's side is
// played by the host: a track database of paths, playlists in memory, the
// player's title formatting and track fields, the desktop's opener of web
// pages (recorded), the window layer's clipboard.
//
//   menus_host <module> <profile> <settings.json> <path> [read [<connect-to,...> <ca-file>]]
//
// With "read" the entry's information is read as the player reads it when
// an entry joins a playlist: through the input that claims the path (for an
// item, the plug-in's, which analyses it), and the menu formats the entry
// from that information with the player's track fields. Without it the
// entry has no information. With the last two, the module's transfers take
// the connect-to entries and trust the CA file (the site's hosts played by
// peers on loopback); the search's feed job runs at once on the player's job
// runner, which the host plays too.
//
// With VIDEO_MENUS_HOST_DATA_API_KEY set, the module is handed that data-API
// key as the player hands it the component's stored settings: a search of
// the data API starts its feed job only with one.
//
// Lines printed:
//   info<TAB>name<TAB>value         each metadata field read for the entry
//   node<TAB>label path<TAB>flags   each node of the plug-in's tree, depth first
//   opened<TAB>url                  what reached the opener
//   clipboard<TAB>text              the clipboard after "Copy" > "URL"
//   playlist<TAB>name<TAB>entry...  each playlist after the search
//   error<TAB>text                  a step that could not be taken
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/testing/driver.h"
#include "player/metadb/titleformat_chain_hook.h"
#include "player/metadb/titleformat_track_fields.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/testing/module_host.h"
#include "plugins/video/testing/playlists_by_name.h"
#include "plugins/video/tests/support/host_lines.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/input/input.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/instant_threaded_process.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/contextmenu.h"

namespace {

using video_test::PrintLine;

// The plug-in's context-menu item (the module's headers need its build).
constexpr GUID kContextItem = {0x92C49868, 0xE0AD, 0x41F2, {0x8B, 0x27, 0xBE, 0xD0, 0xAE, 0x96, 0xA8, 0xFF}};

service_factory_single_t<tam_testing::held_queue> g_main_queue;
service_factory_single_t<video_testing::path_database> g_database;
service_factory_single_t<video_testing::playlists_by_name> g_playlists;
service_factory_single_t<tam_testing::instant_threaded_process> g_jobs;

class RecordingOpener : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override { PrintLine("opened", {url}); }
};
service_factory_single_t<RecordingOpener> g_opener;

// An entry with the information its input read, formatted as the player
// formats a track: the caller's hook first, then the track fields of that
// information.
class ReadTrack : public tam_testing::info_track {
public:
    using info_track::info_track;
    bool format_title(titleformat_hook* hook, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override {
        if (!script || !record.is_valid()) return false;
        track_field_hook fields(location, record->info());
        titleformat_chain_hook chain;
        chain.add(hook);
        chain.add(&fields);
        script->run(chain.single_or_self(), out, filter);
        return true;
    }
};

// The entry at path with the information the first input that claims the
// path reads for it; null (an error line) when none can. The read runs on a
// worker while the main thread goes on, as the player's load job does.
metadb_handle_ptr ReadEntry(ui::test::Driver& drv, const std::string& path) {
    input_entry_list inputs;
    if (!input_entry::g_find_inputs_by_path(inputs, path.c_str())) {
        PrintLine("error", {"no input claims " + path});
        return nullptr;
    }
    service_ptr_t<tam_testing::info_record> record = new service_impl_t<tam_testing::info_record>();
    tamberlyne_io::abort_callback_impl abort;
    std::string failure;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            service_ptr_t<input_info_reader> reader;
            inputs.front()->open_for_info_read(reader, nullptr, path.c_str(), abort);
            reader->get_info(0, record->data, abort);
        } catch (const std::exception& e) {
            failure = std::string("reading the entry's information: ") + e.what();
        }
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done) {
        if (std::chrono::steady_clock::now() > end) abort.abort();
        drv.pump();
        g_main_queue.get_static_instance().run_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    if (!failure.empty()) {
        PrintLine("error", {failure});
        return nullptr;
    }
    const file_info& info = record->data;
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i)
        PrintLine("info",
                  {info.meta_field_name_at(i), info.count_meta_values(i) ? info.meta_value_at(i, 0) : ""});
    auto track = new service_impl_t<ReadTrack>(path);
    track->record = record;
    return track;
}

using Visit = std::function<void(contextmenu_item_node& node, const std::string& path, uint32_t flags)>;

void Walk(contextmenu_item_node& node, const std::string& path, const metadb_handle_list_t& tracks,
          const Visit& visit) {
    for (std::size_t i = 0; i < node.child_count(); ++i) {
        contextmenu_item_node* child = node.child(i);
        if (!child || child->node_type() == contextmenu_item_node::type_separator) continue;
        zcl::stringLite label;
        uint32_t flags = 0;
        if (!child->query_display(label, flags, tracks, contextmenu_caller::active_playlist_selection)) continue;
        const std::string at = path.empty() ? label.c_str() : path + "/" + label.c_str();
        visit(*child, at, flags);
        if (child->node_type() == contextmenu_item_node::type_group) Walk(*child, at, tracks, visit);
    }
}

// The plug-in's tree for the tracks; null (an error line) without one.
std::unique_ptr<contextmenu_item_node_root> Tree(const metadb_handle_list_t& tracks) {
    std::unique_ptr<contextmenu_item_node_root> root;
    module_host::each<contextmenu_item>([&](contextmenu_item& item) {
        for (uint32_t i = 0; i < item.item_count() && !root; ++i)
            if (item.item_guid(i) == kContextItem)
                root = item.instantiate_item(i, tracks, contextmenu_caller::active_playlist_selection);
    });
    if (!root) PrintLine("error", {"no context menu of the plug-in"});
    return root;
}

bool Run(ui::test::Driver& drv, const std::string& path, bool read) {
    metadb_handle_ptr track;
    if (read)
        track = ReadEntry(drv, path);
    else
        g_database.get_static_instance().handle_create(track, playable_location(path.c_str(), 0));
    if (!track.is_valid()) return false;
    metadb_handle_list_t tracks;
    tracks.add_item(track);
    auto root = Tree(tracks);
    if (!root) return false;
    contextmenu_item_node* open = nullptr;
    contextmenu_item_node* copy_url = nullptr;
    contextmenu_item_node* by_artist = nullptr;
    Walk(*root, "", tracks, [&](contextmenu_item_node& node, const std::string& at, uint32_t flags) {
        PrintLine("node", {at, std::to_string(flags)});
        if (at == "Open in browser") open = &node;
        if (at == "Search/Songs by this artist" && flags == 0) by_artist = &node;
        if (at.rfind("Copy", 0) == 0 && at.size() > 4 && at.substr(at.find('/') + 1) == "URL")
            copy_url = &node;
    });
    if (!open) {
        PrintLine("error", {"no Open in browser"});
        return false;
    }
    open->execute(tracks, contextmenu_caller::active_playlist_selection);
    if (copy_url) {
        if (ui::OpenClipboard(nullptr)) {
            ui::EmptyClipboard();
            ui::CloseClipboard();
        }
        copy_url->execute(tracks, contextmenu_caller::active_playlist_selection);
        std::string text = "(none)";
        if (ui::OpenClipboard(nullptr)) {
            text = ui::get_clipboard_text().value_or("(none)");
            ui::CloseClipboard();
        }
        PrintLine("clipboard", {text});
    }
    if (by_artist) {
        by_artist->execute(tracks, contextmenu_caller::active_playlist_selection);
        // The search reaches its playlist through the main thread's queue.
        auto& playlists = g_playlists.get_static_instance();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end &&
               (playlists.entries.empty() || playlists.entries.back().empty())) {
            drv.pump();
            g_main_queue.get_static_instance().run_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (std::size_t i = 0; i < playlists.names.size(); ++i) {
            std::vector<std::string> fields{playlists.names[i]};
            fields.insert(fields.end(), playlists.entries[i].begin(), playlists.entries[i].end());
            PrintLine("playlist", fields);
        }
    }
    g_main_queue.get_static_instance().run_all();
    return true;
}

// One stored record of the module's settings, the data-API key, read as
// the player reads the component's stored file.
void StoreDataApiKey(component_client& client, const std::string& key) {
    // {381C7B56-F5C3-48D1-A0AE-DA92A2F0455F} as stored.
    static const uint8_t id[16] = {0x56, 0x7B, 0x1C, 0x38, 0xC3, 0xF5, 0xD1, 0x48,
                                   0xA0, 0xAE, 0xDA, 0x92, 0xA2, 0xF0, 0x45, 0x5F};
    const auto le32 = [](std::string& out, std::size_t value) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string payload(1, '\x01'); // a value is stored
    le32(payload, key.size());
    payload += key;
    std::string record(reinterpret_cast<const char*>(id), sizeof id);
    le32(record, payload.size());
    record += payload;
    tamberlyne_io::memory_stream_reader stream(record);
    client.read_config(&stream, tamberlyne_io::g_abort_dummy);
}

} // namespace

int main(int argc, char** argv) {
    // The player's title formatting, which the search templates format the
    // entry with; its compiler registers itself once it is linked in.
    titleformat_compiler_instance();
    if ((argc != 5 && argc != 6 && argc != 8) || (argc >= 6 && std::strcmp(argv[5], "read") != 0)) {
        std::fprintf(stderr, "usage: menus_host module profile settings path [read [connect-to,... ca-file]]\n");
        return 2;
    }
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api, true);
    if (!client) return 2;
    if (const char* key = std::getenv("VIDEO_MENUS_HOST_DATA_API_KEY")) StoreDataApiKey(*client, key);
    int rc = 1;
    {
        ui::test::Driver drv;
        module_host::StartWithWindows(argv[3]);
        if (argc == 8) std_api_get<inet::TestNetworkHooks>()->Set(module_host::Split(argv[6], ','), argv[7]);
        // What start-up queued for the main thread runs before any command,
        // as the player's loop runs it.
        drv.pump();
        g_main_queue.get_static_instance().run_all();
        rc = Run(drv, argv[4], argc >= 6) ? 0 : 1;
        g_main_queue.get_static_instance().run_all();
        module_host::each<initquit>([](initquit& q) { q.on_quit(); });
        drv.pump();
        g_main_queue.get_static_instance().run_all();
    }
    client->services_init(false);
    return rc;
}

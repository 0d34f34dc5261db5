/*
 * Remembers which audio stream to decode for a decoder and path, and offers the context-menu
 * command that opens the chooser. Choices live in the config store; set_choice writes one and then
 * has stream_choice_reload read the file's info again on a pool thread and announce it on the main
 * thread. One store instance serves both the registered service and direct callers. Choices in the
 * older binary form are converted into the same kind of setting when they are loaded.
 */
#include "player/playback/input/stream_choice.h"

#include <cstring>
#include <set>
#include <string>

#include "foundation/zcl/guid.h"
#include "foundation/zcl/paths.h"
#include "sdk/service/abort_callback.h"
#include "sdk/config/cfg_var.h"
#include "sdk/filesystem/file.h"
#include "sdk/config/config_store.h"
#include "sdk/input/input.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/core_api.h"
#include "platform/ui/core/state.h"
#include "player/playback/ui/stream_choice_dialog.h"

namespace tlyn_playback {

namespace {

// Larger selections hide the command, which bounds the path comparisons made each time the menu is
// built.
constexpr std::size_t max_tracks = 100;

service_factory_single_ref_t<stream_choice_store> g_store_factory(stream_choice_store_impl::program());
service_factory_single_t<stream_choice_command, contextmenu_item> g_command_factory;

// The GUIDs of the entries that name themselves as multi-stream, made once
// per process.
const std::set<GUID, zcl::guid_less>& selector_guids() {
    // The language makes this initialisation run once even with several threads calling. The set
    // is never refreshed, so the first call has to come after the services are registered.
    static const std::set<GUID, zcl::guid_less> guids = [] {
        std::set<GUID, zcl::guid_less> out;
        service_enum_t<input_stream_selector> selectors;
        service_ptr_t<input_stream_selector> selector;
        while (selectors.next(selector))
            out.insert(selector->get_guid());
        return out;
    }();
    return guids;
}

// Choices kept by older versions: 16-byte records of a 64-bit key number, a
// 32-bit choice and 4 unused bytes, all little-endian. Each becomes the
// setting of that key number; nothing is written back.
class stream_choice_legacy_import final : public cfg_var_legacy::cfg_var {
public:
    // Identifies the old saved data; with another value those records would no longer reach this
    // class.
    static constexpr GUID guid = {0x7A2D6969, 0x01BF, 0x4494, {0xA5, 0x19, 0x6E, 0xED, 0x2A, 0x3D, 0x3F, 0x12}};
    stream_choice_legacy_import() noexcept : cfg_var(guid) {}

    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        // Counts whole records only: 40 bytes give two records, and the last 8 bytes stay unread.
        for (std::size_t n = size / 16; n > 0; --n) {
            uint8_t record[16];
            stream->read_object(record, sizeof record, abort);
            uint64_t key = 0;
            // Builds the number from the highest byte down, whatever the machine's byte order.
            // Bytes 2A 01 followed by six zeros give 0x012A, hence the setting "streamChoice.298".
            for (int i = 7; i >= 0; --i)
                key = (key << 8) | record[i];
            uint32_t choice = 0;
            for (int i = 11; i >= 8; --i)
                choice = (choice << 8) | record[i];
            // The cast turns a stored 0xFFFFFFFF into -1, which get_choice reports as no choice.
            tlyn::configStore::get()->setConfigInt(("streamChoice." + std::to_string(key)).c_str(),
                                                   static_cast<int32_t>(choice));
        }
    }
};

stream_choice_legacy_import g_legacy_import;

} // namespace

// Built on first use, because the store factory above already asks for it during static
// initialisation.
stream_choice_store_impl& stream_choice_store_impl::program() {
    static stream_choice_store_impl instance;
    return instance;
}

// The older class GUID is answered with this same object, so callers using either identifier share
// one set of choices.
bool stream_choice_store_impl::service_query(service_ptr& out, const GUID& guid) {
    if (guid == legacy_class_guid) {
        out = this;
        return true;
    }
    return implement_service_query<stream_choice_store>(this, out, guid);
}

int32_t stream_choice_store_impl::get_choice(const GUID& decoder, const char* path) {
    const int64_t stored =
        tlyn::configStore::get()->getConfigInt(stream_choice_setting_name(decoder, path).c_str(), -1);
    // Anything outside the int32_t range counts as no choice instead of being cut down: 4294967297
    // gives -1, not 1.
    return stored < 0 || stored > INT32_MAX ? -1 : static_cast<int32_t>(stored);
}

void stream_choice_store_impl::set_choice(const GUID& decoder, const char* path, int32_t index) {
    // Stored before the reload starts, since the reload runs on another thread and should find the
    // new choice.
    tlyn::configStore::get()->setConfigInt(stream_choice_setting_name(decoder, path).c_str(), index);
    stream_choice_reload(path);
}

void stream_choice_reload(const char* path) {
    // The task can outlive the caller's string, so it works on its own copy.
    std::string target = path;
    cpuThreadPoolRunSingle([target] {
        service_ptr_t<metadb_hint_list> hints;
        try {
            hints = metadb_io::get()->create_hint_list();
            service_ptr_t<input_info_reader> reader;
            input_entry::g_open_for_info_read(reader, tamberlyne_io::file_ptr(), target.c_str(), tamberlyne_io::g_abort_dummy);
            if (reader.is_valid()) hints->add_hint_reader(target.c_str(), reader.get_ptr(), tamberlyne_io::g_abort_dummy);
        } catch (...) {
            // The choice stays stored; the info is read again at the next load.
        }
        // Runs even when the reading failed, as long as the hint list was created; on_done itself
        // is left to the main thread.
        if (hints.is_valid()) tlyn::postToMainThread([hints] { hints->on_done(); });
    });
}

bool stream_choice_command::item_description(uint32_t, zcl::string_base& out) {
    out.set_bounded("Selects the audio stream to decode, if the file contains multiple audio streams.");
    return true;
}

// True when the selection is 1 to 100 tracks of a single file and a multi-stream input claims that
// file. Paths are compared exactly, including upper and lower case.
bool stream_choice_command::applies_to(const metadb_handle_list_t& tracks) {
    const std::size_t count = tracks.get_count();
    if (count == 0 || count > max_tracks) return false;
    const char* path = tracks[0]->get_location().get_path();
    for (std::size_t i = 1; i < count; ++i)
        if (std::strcmp(tracks[i]->get_location().get_path(), path) != 0) return false;
    const auto& guids = selector_guids();
    if (guids.empty()) return false;
    const zcl::stringLite extension = zcl::file_path_ext(path);
    service_enum_t<input_entry> entries;
    service_ptr_t<input_entry> entry;
    while (entries.next(entry)) {
        service_ptr_t<input_entry_v2> v2;
        if (!entry->service_query_t(v2)) continue;
        // Both tests are needed: the entry must be one of the selectors, and it must claim this
        // path.
        if (guids.count(v2->get_guid()) && v2->is_our_path(path, extension.c_str())) return true;
    }
    return false;
}

bool stream_choice_command::context_get_display(uint32_t, const metadb_handle_list_t& tracks, zcl::string_base&,
                                                uint32_t&, const GUID&) {
    return applies_to(tracks);
}

void stream_choice_command::context_command(uint32_t, const metadb_handle_list_t& tracks, const GUID&) {
    // An empty selection has no first track to read. For the others the first path is enough,
    // because applies_to shows the command only when the paths are equal.
    if (tracks.get_count() == 0) return;
    show_stream_choice(tracks[0]->get_location().get_path(), ui::detail::to_hwnd(core_api::get_main_window()));
}

} // namespace tlyn_playback

// The scanner's program host, its track source, the scan service and the
// ReplayGain context commands.
#include "player/tools/replaygain/scan_program.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ui/core/state.h"
#include "player/tools/replaygain/results_filters.h"
#include "player/tools/replaygain/ui/results_dialog.h"
#include "sdk/config/cfg_var.h"
#include "sdk/filesystem/fileReadAhead.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/input/input_manager_v3.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/popup_message.h"

namespace {

// Holds the scan window's last placement as raw bytes. The callbacks made in rg_program_env read
// and write it, and the bytes are the 24 that rg_window_position_bytes lays out. The GUID is the
// key of the stored value, so a changed GUID loses the saved placement.
config_blob_value rg_cfg_progress_position(
    {0xD228B3D2, 0x175E, 0x4027, {0x91, 0x0C, 0x6E, 0xA5, 0xD6, 0x91, 0xAD, 0x9C}});

std::string display_path_of(const metadb_handle_ptr& track) {
    zcl::stringLite out;
    tamberlyne_io::filesystem::g_get_display_path(track->get_location().get_path(), out);
    return out.c_str();
}

// Adapts an input decoder to the interface the job's workers use. The counted reference keeps the
// decoder alive until the worker drops this object, and whatever the decoder throws passes through
// run unchanged, as the interface promises.
class program_decoder : public rg_track_decoder {
public:
    explicit program_decoder(service_ptr_t<input_decoder> decoder) : m_decoder(std::move(decoder)) {}
    bool run(audio_chunk& chunk, tamberlyne_io::abort_callback& abort) override {
        return m_decoder->run(chunk, abort);
    }

private:
    service_ptr_t<input_decoder> m_decoder;
};

class program_host : public rg_scan_host {
public:
    // hardware_concurrency may return 0 when the count is unknown; the max turns that into 1, so
    // the job can count on at least one thread.
    unsigned hardware_threads() override { return std::max(1u, std::thread::hardware_concurrency()); }
    // A track without info in the database reports a length of 0 rather than failing, so callers
    // must accept 0 as "unknown".
    double nominal_length(const metadb_handle_ptr& track) override {
        file_info_impl info;
        return track->get_info(info) ? info.get_duration() : 0.0;
    }
    std::string display_path(const metadb_handle_ptr& track) override { return display_path_of(track); }
    // Decided from the path alone, without opening the file. If the input manager service is
    // missing, the answer is false and parallel reading counts as fast.
    bool parallel_reading_slow(const metadb_handle_ptr& track) override {
        service_ptr_t<input_manager_v3> inputs;
        if (!std_api_try_get(inputs)) return false;
        return inputs->match_path(track->get_location().get_path(), input_entry_flags::flag2) != 0;
    }
    // Opens in three steps: an optional buffered file, the decoder for the path, then the choice
    // of the track within the file. The same abort goes into each step, so a cancel can interrupt
    // a slow open as well as the decoding after it.
    std::unique_ptr<rg_track_decoder> open(const metadb_handle_ptr& track, std::size_t read_ahead_bytes,
                                           tamberlyne_io::abort_callback& abort) override {
        const char* path = track->get_location().get_path();
        // Stays empty when no read-ahead is wanted or no file system claims the path. The decoder
        // lookup then receives an empty file together with the path.
        file_ptr file;
        // With several slots each file is read through a buffer of its own;
        // a path no file system claims is left to the decoder.
        if (read_ahead_bytes > 0 && tamberlyne_io::filesystem::g_get_interface(path).is_valid()) {
            tamberlyne_io::filesystem::g_open(file, path, tamberlyne_io::open_mode_read, abort);
            // The read-ahead wrapper replaces the plain file in the same variable, so the decoder
            // below only sees the buffered one.
            file = tamberlyne_io::fileReadAhead::create(file, read_ahead_bytes, abort);
        }
        service_ptr_t<input_decoder> decoder;
        input_entry::g_open_for_decoding(decoder, file, path, abort);
        // Must come before initialize, which would otherwise be called through an empty pointer.
        // The throw reaches the worker like any other opening error.
        if (decoder.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
        // One file can hold several tracks; the subsong index picks the one this handle stands
        // for.
        decoder->initialize(track->get_location().get_subsong(), 3, abort);
        return std::make_unique<program_decoder>(std::move(decoder));
    }
    // Prefers the second version of the scanner service, which can be told to measure gain and
    // peak. When the query fails, the plain instantiate of the first version serves instead.
    replaygain_scan_instance::ptr make_scanner() override {
        auto entry = replaygain_scanner_entry::get();
        service_ptr_t<replaygain_scanner_entry_v2> v2;
        if (entry->service_query_t(v2))
            return v2->instantiate(replaygain_scan_instance::flag_gain | replaygain_scan_instance::flag_peak);
        return entry->instantiate();
    }
    void post_to_main(std::function<void()> call) override { tlyn::postToMainThread(std::move(call)); }
    // Reads a steady clock, which doesn't jump when the system time is changed. Its zero point is
    // arbitrary, so only differences between two calls mean anything.
    double now_seconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void console(const std::string& line) override { console_broadcast(line.c_str()); }
    void show_results(const std::vector<replaygain_track_result>& results, bool, double elapsed, double audio,
                      bool true_peak) override {
        rg_results_show(results, elapsed, audio, true_peak);
    }
    // Copies the handles in their order into the list type the database call takes, then queues
    // the update and returns; the tags aren't necessarily written when this call ends.
    void update_tags(const std::vector<metadb_handle_ptr>& tracks, service_ptr_t<file_info_filter> filter) override {
        metadb_handle_list_t list;
        for (const auto& t : tracks)
            list.add_item(t);
        metadb_io::get()->update_info_async(list, filter, core_api::get_main_window(), 2, nullptr);
    }
    void job_ended() override {}
};

// Answers the grouping code's questions from the track database, without opening files. Compiled
// title patterns are cached per instance, so the cache lasts as long as the source that one
// grouping run or one menu display creates.
class program_track_source : public rg_track_source {
public:
    // Returns nullopt when the database has no info for the track at all. That differs from a
    // record that is present but has no gain in it, so callers must handle both.
    std::optional<replaygain_record> replaygain(const metadb_handle_ptr& track) override {
        file_info_impl info;
        if (!track->get_info(info)) return std::nullopt;
        return info.load_replaygain();
    }
    bool pattern_compiles(const std::string& pattern) override { return script(pattern).is_valid(); }
    // A pattern that doesn't compile gives an empty string, not an error; pattern_compiles is the
    // way to tell that apart from a pattern that formats to nothing.
    std::string format(const metadb_handle_ptr& track, const std::string& pattern) override {
        zcl::stringLite out;
        auto compiled = script(pattern);
        if (compiled.is_valid()) track->format_title(nullptr, out, compiled.get_ptr(), nullptr);
        return out.c_str();
    }

private:
    service_ptr_t<titleformat_object> script(const std::string& pattern) {
        auto found = m_scripts.find(pattern);
        if (found != m_scripts.end()) return found->second;
        service_ptr_t<titleformat_object> compiled;
        // A failed compile is stored as an empty pointer, so a bad pattern is compiled once and
        // then found in the map on each later call, for every track it is tried on.
        if (!titleformat_compiler::get()->compile(compiled, pattern.c_str())) compiled.release();
        m_scripts.emplace(pattern, compiled);
        return compiled;
    }
    std::map<std::string, service_ptr_t<titleformat_object>> m_scripts;
};

// Passed to g_run_replaygain as its question to the user. If the popup service is missing, or the
// reply lacks the Yes bit, the answer is false.
bool ask_rescan() {
    service_ptr_t<popup_message_v3> box;
    if (!std_api_try_get(box)) return false;
    popup_message_v3::query q;
    q.title = "ReplayGain";
    q.message = "All the selected tracks already have ReplayGain information. Scan them anyway?";
    q.buttons = popup_message_v3::buttonYes | popup_message_v3::buttonNo;
    q.defaultButton = 0;
    q.icon = popup_icon::question;
    return (box->show_query(q) & popup_message_v3::buttonYes) != 0;
}

class scanner_process_impl : public replaygain_scanner_process {
public:
    // Grouping by tags needs loaded info, so the work is split: the parameters are fixed here, the
    // info load runs asynchronously, and rg_run_after_load does the rest from the callback.
    void scan(const metadb_handle_list_t& tracks, int type, bool quiet) override {
        std::vector<metadb_handle_ptr> list;
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            list.push_back(tracks[i]);
        // The pattern setting is read when the command is given, so a change made while the info
        // loads doesn't affect this scan. The other scan types carry an empty pattern.
        const std::string pattern = type == scan_albums_by_tags ? rg_album_pattern_get() : std::string();
        // The callback fires after this method has returned, so the parameters live in a shared
        // object that the lambda keeps alive. A local captured by reference would be gone by then.
        auto params = std::make_shared<run_rg_params_t>(rg_params_for(type, pattern, std::move(list), quiet));
        metadb_io::get()->load_info_async(tracks, 0, core_api::get_main_window(), quiet ? 4 : 0,
                                          tlyn::callback_from_function([params](uint32_t code) {
                                              // Only code 0 goes on to the scan; with any other
                                              // code nothing is started and no message is shown
                                              // from here.
                                              if (code == 0) rg_run_after_load(*params);
                                          }));
    }
};

service_factory_single_t<scanner_process_impl, replaygain_scanner_process> g_scanner_process;

struct command_text {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t state;
};

// The row number is the command's index throughout this class. For the first four rows it is also
// the scan type passed to the scanner service, so rows can't be reordered or inserted without
// matching the type values and remove_command.
constexpr command_text commands[] = {
    {{0x487DAED1, 0x02FB, 0x4336, {0xA8, 0x13, 0x5E, 0x90, 0x31, 0x7A, 0xB0, 0x41}},
     "Scan per-file track gain",
     "Scans the selected tracks for ReplayGain information, each as a separate track.",
     contextmenu_item::state_default_on},
    {{0x3850F34C, 0xF619, 0x4296, {0xB8, 0xA0, 0x26, 0xC6, 0x17, 0xAB, 0x1D, 0x16}},
     "Scan as a single album",
     "Scans the selected tracks for ReplayGain information as one album.",
     contextmenu_item::state_default_on},
    {{0x6A2DBA02, 0x260C, 0x436F, {0x8F, 0x41, 0x01, 0x90, 0xA4, 0x29, 0x82, 0x66}},
     "Scan as albums (by tags)",
     "Scans the selected tracks for ReplayGain information as one or more albums, told apart by their tags.",
     contextmenu_item::state_default_on},
    {{0x4EDDB3D4, 0x9D77, 0x4F08, {0xA2, 0x6A, 0x3B, 0x0E, 0xF8, 0x8B, 0x74, 0x7D}},
     "Scan as albums (by folders)",
     "Scans the selected tracks for ReplayGain information as one or more albums, told apart by their "
     "folders.",
     contextmenu_item::state_default_off},
    {{0x54C82A92, 0x5824, 0x4381, {0x8D, 0x1B, 0x79, 0xFB, 0xB1, 0xE2, 0xAB, 0xB8}},
     "Remove ReplayGain information from files",
     "Removes the ReplayGain information of the selected tracks from their files.",
     contextmenu_item::state_default_on},
};
// The row of the remove command in the table above, counted from 0. It is the one command that
// doesn't start a scan.
constexpr uint32_t remove_command = 4;

class replaygain_commands : public contextmenu_item_simple {
public:
    uint32_t item_count() override { return std::size(commands); }
    GUID item_guid(uint32_t index) override { return commands[index].guid; }
    void item_name(uint32_t index, zcl::string_base& out) override { out.set_bounded(commands[index].name); }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded("ReplayGain"); }
    bool item_description(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(commands[index].description);
        return true;
    }
    uint32_t item_state(uint32_t index) override { return commands[index].state; }

    // With no tracks, every command is hidden. Removal is greyed instead of hidden, and only that
    // row pays for a look through the tracks' records.
    bool context_get_display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base&,
                             uint32_t& flags, const GUID&) override {
        if (tracks.get_count() == 0) return false;
        if (index == remove_command) {
            auto source = rg_program_track_source_create();
            if (rg_remove_greyed(as_vector(tracks), *source)) flags |= contextmenu_display_flags::disabled_grayed;
        }
        return true;
    }
    // The index is checked against the table because it is cast to a scan type below; index 1, for
    // example, starts the single-album scan. Removal returns early, since 4 must not reach the
    // service as a type.
    void context_command(uint32_t index, const metadb_handle_list_t& tracks, const GUID&) override {
        if (tracks.get_count() == 0 || index >= std::size(commands)) return;
        if (index == remove_command) {
            metadb_io::get()->update_info_async(tracks, rg_remove_filter_create(), core_api::get_main_window(), 0,
                                                nullptr);
            return;
        }
        replaygain_scanner_process::get()->scan(tracks, static_cast<int>(index), rg_quiet_get());
    }

private:
    static std::vector<metadb_handle_ptr> as_vector(const metadb_handle_list_t& tracks) {
        std::vector<metadb_handle_ptr> out;
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            out.push_back(tracks[i]);
        return out;
    }
};

service_factory_single_t<replaygain_commands, contextmenu_item> g_replaygain_commands;

} // namespace

std::shared_ptr<rg_scan_host> rg_program_host_create() {
    return std::make_shared<program_host>();
}

std::unique_ptr<rg_track_source> rg_program_track_source_create() {
    return std::make_unique<program_track_source>();
}

// The settings are read once here, so a scan keeps the values it started with even if the user
// changes them while it runs.
rg_scan_env rg_program_env() {
    rg_scan_env env;
    env.host = rg_program_host_create();
    env.settings = rg_scan_settings_read();
    env.parent = ui::detail::to_hwnd(core_api::get_main_window());
    env.load_position = [] {
        const auto block = rg_cfg_progress_position.get();
        // An empty vector means nothing was saved. rg_window_position_parse rejects it because its
        // size isn't 24, and the window then keeps its default placement.
        if (block.is_empty()) return std::vector<uint8_t>();
        const auto* data = static_cast<const uint8_t*>(block->data());
        return std::vector<uint8_t>(data, data + block->size());
    };
    env.save_position = [](const std::vector<uint8_t>& bytes) {
        rg_cfg_progress_position.set(bytes.data(), bytes.size());
    };
    return env;
}

void rg_run_after_load(const run_rg_params_t& params) {
    auto source = rg_program_track_source_create();
    // An empty result means there is no job to run, and nothing is opened. The source is needed
    // only for this call and doesn't have to outlive it.
    auto job = g_run_replaygain(params, *source, ask_rescan);
    // The true asks for the large-album check, as this is the first start of the job; the warning
    // dialog starts it again with false.
    if (job) rg_scan_job_start(std::move(*job), true, rg_program_env());
}

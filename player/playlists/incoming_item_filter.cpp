// The incoming item filter: locations become tracks through an import job on
// a worker thread behind a progress window.
#include "player/playlists/incoming_item_filter.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/bugcheck.h"
#include "player/filesystems/net/net_credentials.h"
#include "sdk/config/config_cache.h"
#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/metadb/metadb_handle_list_helper.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/ui/ole_transfer.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/ui/popup_message.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/titleformat/titleformat.h"

namespace tamberlyne_playlists {

// Turns file locations, URLs and dropped data into a list of track handles, and makes relative
// locations absolute. An import_job copies the locations, opens them on a worker thread, collects
// the entries that pass the masks, and back in on_finish drops repeats, sorts and asks for missing
// track info. The blocking entry points run that job modally with a collector as its notify, while
// the async ones pass the caller's notify through. Dropped data that already holds tracks skips
// the job and goes straight to the info load. The sort script is shared through a locked one-entry
// cache keyed by the pattern text.
config_string_value cfg_incoming_sort_pattern(
    {0x999F46BB, 0x739E, 0x4DFB, {0xB9, 0x29, 0x12, 0x88, 0x11, 0xB6, 0xA7, 0x82}}, "%path_sort%");
// Stands in when a job is created with a null restrict mask; an empty mask passed explicitly is
// kept and switches the check off.
config_string_value cfg_incoming_restrict(
    {0xD77493EE, 0x6248, 0x4BE8, {0x91, 0xE9, 0x36, 0x42, 0xB5, 0x84, 0xF3, 0x04}}, "*");
config_string_value cfg_incoming_exclude(
    {0x3CAEB521, 0xD0DE, 0x4991, {0x9C, 0xEB, 0x4B, 0x4C, 0xFF, 0x40, 0x73, 0xAC}}, "*.CUE");
config_string_value cfg_shell_playlist_name(
    {0x48C0DAF0, 0x456C, 0x48BB, {0x8E, 0xA1, 0x62, 0xB3, 0xF9, 0x0B, 0x56, 0x7C}}, "Default");

namespace {

tlyn::configBoolCache g_shell_playlist_override("core.shell.playlistOverride.enabled", false);
tlyn::configBoolCache g_shell_bring_to_front("core.shell.bringToFront", true);

constexpr const char* job_title = "Processing files";
constexpr const char* default_sort_pattern = "%path_sort%";

// A pattern that fails to compile comes back as an empty pointer, so callers must test the result
// before using it.
service_ptr_t<titleformat_object> compile_or_null(const char* pattern) {
    service_ptr_t<titleformat_object> script;
    if (!titleformat_compiler::get()->compile(script, pattern)) script.release();
    return script;
}

// The sort script cache: the text last compiled and its script, empty until
// first use.
struct sort_script_cache {
    std::shared_mutex lock; // guards cfg_incoming_sort_pattern and the two below
    std::string source;
    service_ptr_t<titleformat_object> script;
};

sort_script_cache& g_sort_cache() {
    // Built on first use, which C++ makes safe between threads and which spares callers any
    // dependence on static initialisation order.
    static sort_script_cache cache;
    return cache;
}

service_ptr_t<titleformat_object> incoming_sort_script() {
    // Gives the namespace function a second name: inside incoming_item_filter_impl the member
    // get_incoming_sort_script hides it, and an unqualified call there would call itself.
    return get_incoming_sort_script();
}

// Drops repeated handles, keeping the first of each.
void remove_repeats(metadb_handle_list_t& list) {
    // Repeats are found by handle address, not by path or tags. The list keeps its references
    // until the end, so the raw pointers stay valid meanwhile. For example, A, B, A becomes A, B.
    std::unordered_set<const metadb_handle*> seen;
    metadb_handle_list_t kept;
    for (std::size_t i = 0; i < list.get_count(); ++i)
        if (seen.insert(list[i].get_ptr()).second) kept.add_item(list[i]);
    list = kept;
}

void remove_repeats_and_sort(metadb_handle_list_t& list) {
    // Without a valid script the list keeps its order but has still lost its repeats.
    remove_repeats(list);
    if (auto script = incoming_sort_script(); script.is_valid())
        metadb_handle_list_sort_by_script(list, script.get_ptr());
}

uint32_t progress_flags(uint32_t op_flags) {
    // Aborting is possible whatever the caller passes; op_flags only influence focus and how soon
    // the window shows.
    uint32_t flags = threaded_process::flag_allow_abort | threaded_process::flag_item_line;
    if (op_flags & playlist_incoming_item_filter::op_flag_background) flags |= threaded_process::flag_no_focus;
    if (op_flags & playlist_incoming_item_filter::op_flag_delay_ui) flags |= threaded_process::flag_delayed_show;
    return flags;
}

// Hands the outcome of an info load on to the caller's notify.
class info_loaded_notify : public completion_notify {
public:
    // Keeps its own references to the notify and to the full result list, because the load
    // finishes after the code that started it has returned.
    info_loaded_notify(process_locations_notify::ptr notify, metadb_handle_list_t results)
        : m_notify(std::move(notify)), m_results(std::move(results)) {}
    void on_completion(uint32_t code) override {
        // Only an abort counts as cancelled. Any other code, a failed read included, still
        // delivers the tracks, so unreadable info does not cost the user the import.
        if (code == metadb_io::result_aborted)
            m_notify->on_cancelled();
        else
            m_notify->on_processed(m_results);
    }

private:
    process_locations_notify::ptr m_notify;
    metadb_handle_list_t m_results;
};

class import_job : public threaded_process_callback, public playlist_loader_callback_v2 {
public:
    // Masks and locations are copied here, before the worker starts. The caller's pointers need to
    // live only until the constructor returns, and a later change of the mask settings does not
    // affect a job already created.
    import_job(const zcl::list_base_const_t<const char*>& locations, uint32_t op_flags, const char* restrict_mask,
               const char* exclude_mask, platform::window_handle parent, process_locations_notify::ptr notify,
               bool skip_info_load)
        : m_op_flags(op_flags),
          m_restrict(restrict_mask ? restrict_mask : cfg_incoming_restrict.get()),
          m_exclude(exclude_mask ? exclude_mask : cfg_incoming_exclude.get()), m_notify(std::move(notify)),
          m_hints(metadb_io::get()->create_hint_list()), m_parent(parent), m_skip_info_load(skip_info_load) {
        for (std::size_t i = 0; i < locations.get_count(); ++i)
            {
            const char* location = nullptr;
            // The list interface hands an item out through a reference, and a null one is stored
            // as an empty string so that the later std::string uses stay valid.
            locations.get_item(location, i);
            m_locations.emplace_back(location ? location : "");
            // A password typed into a location is kept among the saved
            // credentials: the location's canonical path drops it. Entries
            // of playlists never come this way.
            tlyn_net::net_credentials_save_from_url(m_locations.back());
        }
    }

    using t_service_interfaces = service_interface_list<threaded_process_callback, playlist_loader_callback_v2>;

    // ---- threaded_process_callback ----

    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        zcl::set_thread_name("Tlyn Import Locations Thread");
        // on_progress reaches the window through this pointer, which is valid only while run is on
        // the stack.
        m_status = &status;
        // Clears m_status through a destructor so that it also happens when an abort leaves run by
        // exception.
        struct reset {
            threaded_process_status*& slot;
            ~reset() { slot = nullptr; }
        } reset_status{m_status};

        std::vector<std::string> messages;
        for (const std::string& location : m_locations) {
            // Checked before each location, so a cancelled job stops between locations even if a
            // loader never looks at the abort object.
            tamberlyne_io::throw_exception_aborted(abort);
            // A failure costs one location, not the job: its message is noted and the loop goes
            // on, so tracks from the other locations still arrive.
            try {
                if (playlist_loader::g_try_open_or_process(location.c_str(), *this, abort,
                                                           entry_user_requested))
                    m_from_playlist = true;
            } catch (const tamberlyne_io::exception_aborted&) {
                // Passed on so that cancelling ends the run instead of being listed as a failed
                // location by the handler below.
                throw;
            } catch (const std::exception& e) {
                messages.push_back(location + ": " + e.what());
            }
        }
        // One popup lists the failures of the whole run, rather than one popup for each. An
        // aborted run never gets here.
        if (!messages.empty()) {
            std::string text = "The following errors occurred while loading files from these locations:";
            for (const auto& m : messages)
                text += "\n" + m;
            popup_message_show(text.c_str(), "Information", popup_icon::information);
        }
    }

    void on_finish(platform::window_handle, bool aborted) override {
        // A local reference keeps the notify alive for the calls below, independent of the member.
        process_locations_notify::ptr notify = m_notify;
        if (aborted) {
            notify->on_cancelled();
            return;
        }
        // The hints collected during the scan are completed before is_info_loaded is asked below;
        // the other way round, tracks whose info was just read could count as missing and be read
        // again.
        m_hints->on_done();
        // Once any location was opened as a playlist, the whole result keeps its order and its
        // repeats, since both can be deliberate in a playlist. op_flag_no_filter has the same
        // effect.
        if (!(m_op_flags & playlist_incoming_item_filter::op_flag_no_filter) && !m_from_playlist &&
            m_results.get_count() > 1)
            remove_repeats_and_sort(m_results);
        // Set by process_locations, which does its own blocking load after the job.
        if (m_skip_info_load) {
            notify->on_processed(m_results);
            return;
        }
        // Remote tracks without info are left out of the load, so the import does not wait on the
        // network for them. They are still in m_results and reach the caller.
        metadb_handle_list_t missing;
        for (std::size_t i = 0; i < m_results.get_count(); ++i) {
            const metadb_handle_ptr& h = m_results[i];
            if (!h->is_info_loaded() && !tamberlyne_io::filesystem::g_is_remote(h->get_location().get_path())) missing.add_item(h);
        }
        if (missing.get_count() == 0) {
            notify->on_processed(m_results);
            return;
        }
        // Only the missing tracks are loaded, but the notify carries the complete list. With 10
        // results and 3 missing, 3 are read and 10 are delivered.
        metadb_io::get()->load_info_async(missing, metadb_io::load_mode_missing, m_parent,
                                          metadb_io::op_flag_no_errors | metadb_io::op_flag_no_focus,
                                          new service_impl_t<info_loaded_notify>(notify, m_results));
    }

    // ---- playlist_loader_callback ----

    void on_progress(const char* path) override {
        if (path && m_status) m_status->show_item_path(path);
    }
    void on_entry(const metadb_handle_ptr& handle, t_entry_type type, const tamberlyne_io::t_filestats&,
                  bool) override {
        // The path shared by the entry callbacks: on_entry_info and on_entry_info_v2 end here as
        // well, so the masks are applied in one place before a track is added.
        if (wanted(handle->get_location().get_path(), type)) m_results.add_item(handle);
    }
    bool want_info(const metadb_handle_ptr& handle, t_entry_type type, const tamberlyne_io::t_filestats& stats,
                   bool) override {
        // Answers whether the loader should read the file's tags. A masked-out entry is not worth
        // reading, and one without info is.
        if (!wanted(handle->get_location().get_path(), type)) return false;
        if (!handle->is_info_loaded()) return true;
        const tamberlyne_io::t_filestats known = handle->get_file_stats();
        // Loaded info is trusted only while size and timestamp both match. A file known with size
        // 100 and now found with size 120 is read again, even with an equal timestamp.
        return known.m_size != stats.m_size || known.m_timestamp != stats.m_timestamp;
    }
    void on_entry_info(const metadb_handle_ptr& handle, t_entry_type type, const tamberlyne_io::t_filestats& stats,
                       const file_info& info, bool fresh) override {
        // The hint is recorded before the masks are applied, so info already read is kept even if
        // on_entry then rejects the track.
        m_hints->add_hint(handle, info, tamberlyne_io::t_filestats2::from_legacy(stats), fresh);
        on_entry(handle, type, stats, fresh);
    }
    void on_entry_info_v2(const metadb_handle_ptr& handle, t_entry_type type,
                          const metadb_info_container::ptr& record, tamberlyne_io::abort_callback&) override {
        service_ptr_t<metadb_hint_list_v3> v3;
        // The record is passed on only if the hint list offers the v3 interface; without it the
        // track is still added, just without a hint.
        if (m_hints->service_query_t(v3)) v3->add_hint_record(handle, record, false);
        // Empty stats are enough here because on_entry does not use them.
        on_entry(handle, type, {}, false);
    }
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        metadb::get()->handle_create(out, location);
    }
    bool is_path_wanted(const char* path, t_entry_type type) override { return wanted(path, type); }
    bool want_browse_info() override { return true; }
    void on_browse_info(const metadb_handle_ptr& handle, const file_info& info,
                        tamberlyne_io::t_filetimestamp time) override {
        file_info_impl known;
        tamberlyne_io::t_filetimestamp known_time = 0;
        // Browse info replaces what is known only when strictly newer: with a known time of 50, an
        // offer of 50 is ignored and one of 60 is added.
        if (handle->copy_browse_info(known, known_time) && known_time >= time) return;
        service_ptr_t<metadb_hint_list_v2> browse;
        if (m_hints->service_query_t(browse)) browse->add_hint_browse(handle, info, time);
    }

private:
    bool wanted(const char* path, t_entry_type type) const {
        return incoming_path_wanted(path, type, m_restrict, m_exclude);
    }

    std::vector<std::string> m_locations;
    const uint32_t m_op_flags;
    const std::string m_restrict, m_exclude;
    process_locations_notify::ptr m_notify;
    // Filled by the entry callbacks while run is working, and read in on_finish once the run is
    // over.
    metadb_handle_list_t m_results;
    service_ptr_t<metadb_hint_list> m_hints;
    platform::window_handle m_parent;
    // Set if at least one location was opened through a playlist loader; it applies to the job as
    // a whole, not to single tracks.
    bool m_from_playlist = false;
    const bool m_skip_info_load;
    threaded_process_status* m_status = nullptr;
};

// Keeps the outcome of a modal run.
class collector : public process_locations_notify {
public:
    void on_processed(const metadb_handle_list_t& items) override {
        tracks = items;
        done = true;
    }
    void on_cancelled() override { done = false; }
    metadb_handle_list_t tracks;
    // Stays false if no callback arrives, so a run without an outcome reads as cancelled.
    bool done = false;
};

// Keeps what a dropped data object held.
class dropped_collector final : public dropped_items_receiver {
public:
    void on_locations(const std::vector<std::string>& items) override { locations = items; }
    void on_tracks(const metadb_handle_list_t& items) override {
        tracks = items;
        tracks_given = true;
    }
    std::vector<std::string> locations;
    metadb_handle_list_t tracks;
    // Tells a drop of tracks from a drop of locations; an empty track list alone could not.
    bool tracks_given = false;
};

zcl::list_t<const char*> pointers_of(const std::vector<std::string>& texts) {
    // The pointers borrow from texts, so the vector must outlive the list and not change while the
    // list is in use.
    zcl::list_t<const char*> out;
    for (const std::string& text : texts)
        out.add_item(text.c_str());
    return out;
}

class incoming_item_filter_impl : public playlist_incoming_item_filter_v4 {
public:
    bool sort_incoming(const metadb_handle_list_t& in, metadb_handle_list_t& out) override {
        if (in.get_count() == 0) return false;
        // Working on a copy lets a caller pass the same list as in and out. An empty input returns
        // false and leaves out untouched.
        metadb_handle_list_t copy = in;
        if (copy.get_count() > 1) remove_repeats_and_sort(copy);
        out = copy;
        return true;
    }

    bool process_locations(const zcl::list_base_const_t<const char*>& locations, metadb_handle_list_t& out,
                           bool filter, const char* restrict_mask, const char* exclude_mask,
                           platform::window_handle parent) override {
        service_ptr_t<collector> result = new service_impl_t<collector>();
        // Info loading inside the job is switched off, because this method needs the info before
        // it returns and loads it itself below.
        service_ptr_t<threaded_process_callback> job = new service_impl_t<import_job>(
            locations, filter ? 0 : op_flag_no_filter, restrict_mask, exclude_mask, parent,
            process_locations_notify::ptr(result.get_ptr()), true);
        threaded_process::g_run_modal(job, progress_flags(filter ? 0 : op_flag_no_filter), parent, job_title);
        // g_run_modal has returned by now, so the collector holds the final outcome. A cancelled
        // import leaves out as it was.
        if (!result->done) return false;
        // Assigned before the info load, so out is already filled if that load is aborted and the
        // method returns false.
        out = result->tracks;
        return metadb_io::get()->load_info_blocking(out, metadb_io::load_mode_missing, parent, false) !=
               metadb_io::result_aborted;
    }

    void process_locations_async(const zcl::list_base_const_t<const char*>& locations, uint32_t op_flags,
                                 const char* restrict_mask, const char* exclude_mask, platform::window_handle parent,
                                 process_locations_notify::ptr notify) override {
        service_ptr_t<threaded_process_callback> job = new service_impl_t<import_job>(
            locations, op_flags, restrict_mask, exclude_mask, parent, std::move(notify), false);
        threaded_process::g_run_modeless(job, progress_flags(op_flags), parent, job_title);
    }

    bool process_dropped_files(data_object* data, metadb_handle_list_t& out, bool filter,
                               platform::window_handle parent) override {
        dropped_collector received;
        if (data == nullptr || !read_dropped_data(received, data)) return false;
        if (!received.tracks_given) {
            // The strings live in received, which stays on the stack for the whole blocking call.
            const auto items = pointers_of(received.locations);
            return process_locations(items, out, filter, nullptr, nullptr, parent);
        }
        if (metadb_io::get()->load_info_blocking(received.tracks, metadb_io::load_mode_missing, parent, true) ==
            metadb_io::result_aborted)
            return false;
        // Set only after the load went through, so an abort leaves the caller's list unchanged.
        out = received.tracks;
        return true;
    }
    bool check_dropped_data(data_object* data) override {
        // check_dataobject reports more than this method needs; effect and native are just places
        // for it to write to.
        uint32_t effect = 0;
        bool native = false;
        return data && ole_transfer::get()->check_dataobject(*data, effect, native) == data_result::ok;
    }
    bool dropped_data_is_native(data_object* data) override {
        uint32_t effect = 0;
        bool native = false;
        return data && ole_transfer::get()->check_dataobject(*data, effect, native) == data_result::ok && native;
    }
    data_object::ptr make_tracks_dataobject(const metadb_handle_list_t& tracks) override {
        return ole_transfer::get()->create_tracks_dataobject(tracks);
    }
    bool check_dropped_data_effect(data_object* data, uint32_t& effect) override {
        bool native = false;
        return data && ole_transfer::get()->check_dataobject(*data, effect, native) == data_result::ok;
    }
    bool read_dropped_data(dropped_items_receiver& receiver, data_object* data) override {
        return data && ole_transfer::get()->parse_dropped_items(*data, receiver) == data_result::ok;
    }
    void process_dropped_files_async(data_object* data, uint32_t op_flags, platform::window_handle parent,
                                     process_locations_notify::ptr notify) override {
        dropped_collector received;
        if (data == nullptr || !read_dropped_data(received, data)) {
            // Posted rather than called directly, so the caller does not get its callback from
            // inside this call.
            tlyn::postToMainThread([notify] { notify->on_cancelled(); });
            return;
        }
        if (!received.tracks_given) {
            // These pointers end with this method although the job runs on. That works because
            // import_job copies the strings in its constructor, before process_locations_async
            // returns.
            const auto items = pointers_of(received.locations);
            process_locations_async(items, op_flags, nullptr, nullptr, parent, std::move(notify));
            return;
        }
        // Errors are reported: the tracks came whole from the player itself.
        metadb_io::get()->load_info_async(received.tracks, metadb_io::load_mode_missing, parent,
                                          op_flags & (op_flag_background | op_flag_delay_ui),
                                          new service_impl_t<info_loaded_notify>(notify, received.tracks));
    }

    bool guess_playlist_name(const metadb_handle_list_t& tracks, zcl::string_base& out) override {
        // Tried from the most specific to the most general. Several songs of one album differ in
        // the first pattern but agree on the second, giving "Artist - Album". A single track has
        // nothing to disagree with and gets "Artist - Title" when both are tagged.
        static const char* const patterns[] = {"[[%artist% - ]%title%]", "[[%album artist% - ]%album%]",
                                               "[%album artist%]", "[%composer%]"};
        if (tracks.get_count() == 0) return false;
        for (const char* pattern : patterns) {
            auto script = compile_or_null(pattern);
            if (script.is_empty()) continue;
            zcl::stringLite first;
            tracks[0]->format_title(nullptr, first, script.get_ptr(), nullptr);
            // An empty text would make untagged tracks agree on a blank name, so the next pattern
            // is tried.
            if (first.is_empty()) continue;
            bool same = true;
            for (std::size_t i = 1; same && i < tracks.get_count(); ++i) {
                zcl::stringLite other;
                tracks[i]->format_title(nullptr, other, script.get_ptr(), nullptr);
                // Case is ignored when comparing, and the name keeps the spelling of the first
                // track.
                same = zcl::stricmp_utf8(first.c_str(), other.c_str()) == 0;
            }
            if (same) {
                out.set_bounded(first.c_str());
                return true;
            }
        }
        return false;
    }

    void get_incoming_sort_pattern(zcl::string_base& out) override {
        // The qualified name is needed: unqualified, it would find this member instead of the
        // namespace function.
        out.set_bounded(tamberlyne_playlists::get_incoming_sort_pattern().c_str());
    }
    service_ptr_t<titleformat_object> get_incoming_sort_script() override { return incoming_sort_script(); }
};

service_factory_single_t<incoming_item_filter_impl, playlist_incoming_item_filter> g_incoming_item_filter;

} // namespace

std::string get_incoming_sort_pattern() {
    // Readers share the lock, and the setting is copied out under it, so a concurrent
    // set_incoming_sort_pattern cannot change the text midway.
    std::shared_lock guard(g_sort_cache().lock);
    std::string pattern = cfg_incoming_sort_pattern.get();
    return pattern.empty() ? default_sort_pattern : pattern;
}

service_ptr_t<titleformat_object> get_incoming_sort_script() {
    // Read before the exclusive lock is taken. get_incoming_sort_pattern locks the same mutex,
    // which is not recursive, so calling it below the guard could deadlock.
    const std::string pattern = get_incoming_sort_pattern();
    sort_script_cache& cache = g_sort_cache();
    std::unique_lock guard(cache.lock);
    if (cache.script.is_valid() && cache.source == pattern) return cache.script;
    // The source is stored even if it does not compile. The fallback script is then cached under
    // the bad text, and the next call returns it without compiling again.
    cache.source = pattern;
    cache.script = compile_or_null(pattern.c_str());
    if (cache.script.is_empty()) cache.script = compile_or_null(default_sort_pattern);
    // The callers rely on a usable script, and with the built-in pattern failing there is nothing
    // left to fall back on.
    if (cache.script.is_empty()) uBugCheck("The default sort pattern does not compile");
    return cache.script;
}

void set_incoming_sort_pattern(const std::string& pattern) {
    std::unique_lock guard(g_sort_cache().lock);
    // The cached script is not touched here; the next get_incoming_sort_script sees that the text
    // differs from the cached source and compiles again.
    cfg_incoming_sort_pattern.set(pattern.c_str());
}

bool incoming_path_wanted(const char* path, playlist_loader_callback::t_entry_type type,
                          const std::string& restrict_mask, const std::string& exclude_mask) {
    // What the user named or a playlist lists is accepted before inputs or masks are looked at.
    // With the default masks, a "disc.CUE" found in a folder is refused, while the same file
    // opened directly is accepted.
    if (type == playlist_loader_callback::entry_user_requested ||
        type == playlist_loader_callback::entry_from_playlist)
        return true;
    input_entry_list inputs;
    // A file that no input claims could not be played, so it is dropped whatever the masks say.
    if (!input_entry::g_find_inputs_by_path(inputs, path)) return false;
    if (!restrict_mask.empty() && !zcl::wildcard_match_filename(path, restrict_mask.c_str(), true)) return false;
    // Exclude is tested after restrict and wins when both match.
    if (!exclude_mask.empty() && zcl::wildcard_match_filename(path, exclude_mask.c_str(), true)) return false;
    return true;
}

} // namespace tamberlyne_playlists

// ---- Making a location absolute ----

namespace {

bool starts_with_nocase(const std::string& text, const char* prefix) {
    return zcl::utf8_prefix_nocase(text.c_str(), prefix) != nullptr;
}

// Removes "." and ".." segments of a URL path.
std::string remove_dot_segments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t at = 0;
    const bool absolute = !path.empty() && path[0] == '/';
    if (absolute) at = 1;
    bool trailing = false;
    // The bound is inclusive so that a path ending in a slash yields one last empty segment, which
    // keeps that slash: "/a/" stays "/a/".
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::string segment = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        trailing = false;
        if (segment == ".") {
            trailing = true;
        } else if (segment == "..") {
            // A ".." with nothing left to remove is ignored, so the path cannot climb above its
            // root: "/../a" becomes "/a".
            if (!out.empty()) out.pop_back();
            trailing = true;
        } else {
            out.push_back(segment);
        }
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    std::string joined = absolute ? "/" : "";
    for (std::size_t i = 0; i < out.size(); ++i)
        joined += (i ? "/" : "") + out[i];
    // A final "." or ".." names a folder, so the slash is put back: "/a/b/.." becomes "/a/".
    if (trailing && !out.empty()) joined += "/";
    return joined;
}

// Resolves a relative reference against an absolute URL, as a web page does.
std::string resolve_url(const std::string& base, const std::string& reference) {
    const std::size_t scheme_end = base.find("://");
    const std::string scheme = base.substr(0, scheme_end + 1); // "http:"
    // The search starts behind "://", otherwise the slashes of the scheme would be taken for the
    // start of the path.
    const std::size_t path_start = base.find('/', scheme_end + 3);
    const std::string authority =
        base.substr(0, path_start == std::string::npos ? std::string::npos : path_start); // "http://h"
    std::string base_path = path_start == std::string::npos ? "/" : base.substr(path_start);
    // The query goes first, because a slash inside it would mislead the rfind that looks for the
    // last folder.
    base_path = base_path.substr(0, base_path.find_first_of("?#"));

    if (reference.rfind("//", 0) == 0) return scheme + reference;
    if (!reference.empty() && reference[0] == '/') return authority + remove_dot_segments(reference);
    if (!reference.empty() && (reference[0] == '?' || reference[0] == '#')) return authority + base_path + reference;
    // Query and fragment are split off so that dots and slashes in them are not treated as path
    // segments.
    const std::size_t tail = reference.find_first_of("?#");
    const std::string ref_path = reference.substr(0, tail);
    const std::string rest = tail == std::string::npos ? "" : reference.substr(tail);
    // Everything after the last slash of the base is replaced, as the base names a document and
    // not a folder.
    const std::string merged = base_path.substr(0, base_path.rfind('/') + 1) + ref_path;
    return authority + remove_dot_segments(merged) + rest;
}

} // namespace

void process_locations_canonicalize_path(zcl::string_base& out, const char* location, const char* base) {
    // Null arguments are treated as empty strings.
    const std::string where(location ? location : "");
    const std::string from(base ? base : "");
    // An absolute path or anything with a scheme is returned unchanged, and base plays no part.
    if ((!where.empty() && where[0] == '/') || where.find("://") != std::string::npos) {
        out.set_bounded(where.c_str());
        return;
    }
    if (starts_with_nocase(from, "http://") || starts_with_nocase(from, "https://") ||
        starts_with_nocase(from, "ftp://")) {
        std::string anchor = from;
        if (anchor.back() != '/') anchor += '/';
        out.set_bounded(resolve_url(anchor + "dummy", where).c_str());
        return;
    }
    // Backslashes are turned into slashes in the location but not in base: "/home/u" with
    // "cd1\a.flac" gives "/home/u/cd1/a.flac". Dot segments stay as they are on this path.
    std::string relative = where;
    for (char& c : relative)
        if (c == '\\') c = '/';
    std::string joined = from;
    // With an empty base no slash is added, so the location stays relative instead of turning into
    // a path from the root.
    if (!joined.empty() && joined.back() != '/') joined += '/';
    out.set_bounded((joined + relative).c_str());
}

// The play-statistics collector, the media-library callback, the start-up
// scan at stage 40 and the follow-up of tag edits.
#include "plugins/playcount/stats_events.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include "plugins/playcount/cpu_fifo.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_op.h"
#include "plugins/playcount/stats_sync.h"
#include "sdk/config/cfg_var.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/playback/playback_statistics.h"
#include "sdk/service/component.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/main_thread_calls.h"

namespace playcount {

namespace {

config_bool_value
    g_monitor_playing({0x9035A43F, 0xE915, 0x4EEC, {0x8D, 0xF9, 0x79, 0x20, 0xD4, 0xD2, 0xFF, 0x19}}, true);

std::atomic<bool> g_library_ready{false};

// The stage at which the media library has initialised.
constexpr uint32_t library_stage = 40;

service_factory_single_t<playback_statistics_collector_impl> g_collector;
service_factory_single_t<stats_library_callback> g_library_callback;
service_factory_single_t<library_scan> g_library_scan;
service_factory_single_t<tag_edit_follow_up> g_tag_edit;

void merge_pairs(const std::vector<std::pair<uint64_t, uint64_t>>& pairs) {
    // Shared with the main-thread commit, which may outlive an aborted wait.
    auto batch = std::make_shared<StatsOp>();
    for (const auto& [old_key, new_key] : pairs)
        batch->MergeStats(new_key, batch->read_record(old_key), PCDB::merge_keep_most);
    if (core_api::is_shutting_down()) return;
    auto failure = std::make_shared<std::exception_ptr>();
    tlyn::inMainThreadSynchronous(
        [batch, failure] {
            try {
                batch->commit();
            } catch (...) {
                *failure = std::current_exception();
            }
        },
        async_task_manager::get()->get_shutdown_abort());
    if (*failure) std::rethrow_exception(*failure);
}

} // namespace

void playback_statistics_collector_impl::on_item_played(metadb_handle_ptr item) {
    if (!monitor_playing()) return;
    // Posted even on the main thread: the caller is inside the engine's
    // notification and the record changes after it.
    tlyn::postToMainThread([item] {
        bump_play_stats(item);
        metadb_handle_list_t one;
        one.add_item(item);
        auto_stamp_tags(one, 0);
    });
}

void stats_library_callback::on_items_added(const metadb_handle_list_t& items) {
    if (!g_library_ready || core_api::is_shutting_down()) return;
    PCDB::OnAdded(items);
}

void stats_library_callback::on_items_removed(const metadb_handle_list_t&) {}

void stats_library_callback::on_items_modified(const metadb_handle_list_t& items) {
    // Changes the library makes while it rewrites its own records carry this
    // state; they add no tracks.
    if (library_manager::get()->test_state(library_state_modifying)) return;
    on_items_added(items);
}

void library_scan::on_init_stage(uint32_t stage) {
    if (stage != library_stage) return;
    metadb_handle_list_t all;
    library_manager::get()->get_all_items(all);
    PCDB::OnAdded(std::move(all));
    g_library_ready = true;
}

void tag_edit_follow_up::will_update(const metadb_handle_list_t& handles, records_view& records) {
    if (active_mapping().is_empty()) return;
    const std::size_t n = handles.get_count() < records.count() ? handles.get_count() : records.count();
    // The containers keep the infos alive while the keys are computed.
    std::vector<metadb_info_container::ptr> held(n);
    std::vector<metadb_info_container::ptr> fresh(n);
    std::vector<const file_info*> old_infos(n, nullptr);
    std::vector<const file_info*> new_infos(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        if (handles[i]->get_info_ref(held[i])) old_infos[i] = &held[i]->info();
        fresh[i] = records.get(i).info;
        if (fresh[i].is_valid()) new_infos[i] = &fresh[i]->info();
    }
    auto pairs = changed_keys(handles, old_infos, new_infos);
    if (!pairs.empty()) follow_key_changes(std::move(pairs));
}

bool monitor_playing() {
    return g_monitor_playing.get();
}

void set_monitor_playing(bool on) {
    g_monitor_playing.set(on);
}

bool library_ready() {
    return g_library_ready;
}

std::vector<std::pair<uint64_t, uint64_t>> changed_keys(const metadb_handle_list_t& handles,
                                                        const std::vector<const file_info*>& old_infos,
                                                        const std::vector<const file_info*>& new_infos) {
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    service_ptr_t<metadb_index_client> mapping = active_mapping();
    if (mapping.is_empty()) return pairs;
    for (std::size_t i = 0; i < handles.get_count() && i < old_infos.size() && i < new_infos.size(); ++i) {
        if (!old_infos[i] || !new_infos[i]) continue;
        const playable_location& location = handles[i]->get_location();
        const uint64_t old_key = mapping->hash_of_track(*old_infos[i], location);
        const uint64_t new_key = mapping->hash_of_track(*new_infos[i], location);
        if (old_key != new_key) pairs.emplace_back(old_key, new_key);
    }
    return pairs;
}

void follow_key_changes(std::vector<std::pair<uint64_t, uint64_t>> pairs) {
    tlyn::CPUFIFO::add([pairs = std::move(pairs)] { merge_pairs(pairs); });
}

} // namespace playcount

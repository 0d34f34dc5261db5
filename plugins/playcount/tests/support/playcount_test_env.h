// The world the statistics tests run in: the player's real index manager
// over a metadb.sqlite in a temporary folder (the track database tests'
// store), seen through a core of the test's own. That core answers for the
// services the test controls (the index manager, wrapped to count
// transactions, commits and refreshes; a main-thread queue the test runs by
// hand; a CPU pool with a thread per run; the shut-down token; a popup that
// records what it shows; the MD5 hasher) and hands every other lookup to the
// program's own registry. The test's thread is the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "player/metadb/tests/support/metadb_test_env.h"
#include "plugins/playcount/stats_record.h"
#include "sdk/metadb/metadb.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/testing/thread_per_run_pool.h"

namespace playcount_test {

// Forwards to the real index manager and counts what reaches it.
class counting_index_manager : public metadb_index_manager_v2 {
public:
    void add(const service_ptr_t<metadb_index_client>& client, const GUID& index_id,
             uint64_t retention) override;
    void remove(const GUID& index_id) override;
    void set_record(const GUID& index_id, uint64_t hash, const void* data, std::size_t size) override;
    void get_record(const GUID& index_id, uint64_t hash, std::vector<uint8_t>& out) override;
    void refresh_hashes(const GUID& index_id, const std::vector<uint64_t>& hashes) override;
    void refresh_all() override;
    void library_handles_by_hash(const GUID& index_id, uint64_t hash, metadb_handle_list_t& out) override;
    void get_all_hashes(const GUID& index_id, std::vector<uint64_t>& out) override;
    bool have_orphaned_data(const GUID& index_id) override;
    void erase_orphaned_data(const GUID& index_id) override;
    void index_hint(const GUID& index_id) override;
    service_ptr_t<metadb_index_transaction> begin_transaction() override;

    std::atomic<int> transactions{0};
    std::atomic<int> commits{0};
    // When set, every transaction's commit throws and writes nothing.
    std::atomic<bool> fail_commits{false};
    // Records written through transactions and directly.
    std::atomic<int> records{0};
    // Guards refreshes and refresh_threads.
    std::mutex lock;
    std::vector<std::vector<uint64_t>> refreshes;
    std::vector<std::thread::id> refresh_threads;
};

// Answers its own registrations first, then the program's registry.
class overlay_core final : public tam_testing::test_core_api {
public:
    explicit overlay_core(core_api_interface* base) : m_base(base) {}
    service_class_ref find_service_class(const GUID& guid) override;
    bool create_service(service_ptr& out, service_class_ref cls, std::size_t n) override;
    std::size_t count_services(service_class_ref cls) override;

private:
    bool own(service_class_ref cls);
    core_api_interface* m_base;
    // Guards m_own: pool threads look services up too.
    std::mutex m_lock;
    std::set<service_class_ref> m_own;
};

struct popup_record {
    std::string message;
    std::string title;
};

class statistics_env {
public:
    // existing_file: a metadb.sqlite to start from, copied.
    explicit statistics_env(const std::string& existing_file = {});
    ~statistics_env();
    statistics_env(const statistics_env&) = delete;
    statistics_env& operator=(const statistics_env&) = delete;

    // Registers the statistics index as start-up does.
    void register_index();
    // Registers a configuration store over config.sqlite in the store's
    // folder (settings such as the tag synchronisation switch).
    void add_config_store();
    // A track at path whose stored info holds the tags (name, values) and
    // the length.
    metadb_handle_ptr track(const std::string& path,
                            const std::vector<std::pair<std::string, std::vector<std::string>>>& tags,
                            double length = 0);
    // A track without stored info.
    metadb_handle_ptr bare_track();
    // A track with its own title, so its own key.
    metadb_handle_ptr track(const char* title);
    // Stores the record as the track's, through the index manager directly.
    void put(const metadb_handle_ptr& handle, const playcount::t_playback_stats& record);
    // Runs main-thread callbacks until done() holds; false after 20 seconds.
    bool pump_until(const std::function<bool()>& done);

    metadb_test::temp_store store;
    std::unique_ptr<overlay_core> core;
    service_ptr_t<counting_index_manager> manager;
    service_ptr_t<tam_testing::held_queue> queue;
    service_ptr_t<tam_testing::thread_per_run_pool> pool;
    std::vector<popup_record> popups;
    std::thread::id main_thread;
    // The clock the operations see.
    std::atomic<uint64_t> now{0};

private:
    std::unique_ptr<tam_testing::core_api_scope> m_scope;
    service_ptr m_async;
    service_ptr m_popup;
    service_ptr m_hasher;
    service_ptr m_config;
};

using tags_t = std::vector<std::pair<std::string, std::vector<std::string>>>;
// An info record holding the tags, each field with its values in order, and
// the length.
void fill_info(file_info& info, const tags_t& tags, double length);

// The hexadecimal text of the stored value of key, as sqlite3 reads it.
std::string stored_hex(const statistics_env& env, uint64_t key);
// "count first last added rating", for comparing records.
std::string describe(const playcount::t_playback_stats& s);
// A record of these values, reserved 0.
playcount::t_playback_stats rec(uint64_t count, uint64_t first, uint64_t last, uint64_t added,
                                uint32_t rating);

} // namespace playcount_test

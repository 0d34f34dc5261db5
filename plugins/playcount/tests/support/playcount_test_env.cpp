/*
 * Builds the world a statistics test runs in and takes it down again. The constructor opens a
 * temporary store, fills an overlay core with fakes and puts that core in force; from then on the
 * code under test reaches the real index manager through counting_index_manager, which notes some
 * calls and forwards them all. Helpers that call real() directly, such as put, leave those
 * counters alone. Main-thread work waits in the held queue until the test runs it, often through
 * pump_until while pool threads are busy. The destructor's order matters, because the clock and
 * the services refer to the environment.
 */
#include "plugins/playcount/tests/support/playcount_test_env.h"

#include "player/core/config/config_store.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "player/core/services/md5_hasher.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "plugins/playcount/stats_index.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_op.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/main_thread_calls.h"

namespace playcount_test {

namespace {

// One instance serves the whole process, so what is registered here outlasts a single environment
// and has to be removed by its destructor.
metadb2::metadb_index_manager_impl& real() {
    return metadb2::metadb_index_manager_impl::instance();
}

// Wraps a real transaction and reports to the manager that began it. It holds that manager by
// plain reference, so it must not outlive it.
class counting_transaction : public metadb_index_transaction {
public:
    counting_transaction(counting_index_manager& owner, service_ptr_t<metadb_index_transaction> inner)
        : m_owner(owner), m_inner(std::move(inner)) {}
    void set_record(const GUID& index_id, uint64_t hash, const void* data, std::size_t size) override {
        // Counted when handed over, so records of a transaction that is later dropped or fails to
        // commit are included.
        ++m_owner.records;
        m_inner->set_record(index_id, hash, data, size);
    }
    void commit() override {
        // The attempt is counted before the injected failure, so commits also includes those that
        // threw. The inner commit is then not reached.
        ++m_owner.commits;
        if (m_owner.fail_commits) throw std::runtime_error("injected commit failure");
        m_inner->commit();
    }

private:
    counting_index_manager& m_owner;
    service_ptr_t<metadb_index_transaction> m_inner;
};

class fake_async_tasks : public async_task_manager {
public:
    tamberlyne_io::abort_callback& get_shutdown_abort() override { return m_abort; }
    service_ptr acquire() override { return {}; }

private:
    tamberlyne_io::abort_callback_impl m_abort;
};

// Appends to a list owned by the environment. The length arguments are ignored, so both texts must
// be null-terminated.
class recording_popup : public popup_message_service {
public:
    explicit recording_popup(std::vector<popup_record>& out) : m_out(out) {}
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        m_out.push_back({message, title});
    }

private:
    std::vector<popup_record>& m_out;
};

} // namespace

void counting_index_manager::add(const service_ptr_t<metadb_index_client>& client, const GUID& index_id,
                                 uint64_t retention) {
    real().add(client, index_id, retention);
}
void counting_index_manager::remove(const GUID& index_id) {
    real().remove(index_id);
}
void counting_index_manager::set_record(const GUID& index_id, uint64_t hash, const void* data,
                                        std::size_t size) {
    // A direct write has no transaction around it, so it counts as one record and one commit,
    // while transactions stays unchanged.
    ++records;
    ++commits;
    real().set_record(index_id, hash, data, size);
}
void counting_index_manager::get_record(const GUID& index_id, uint64_t hash, std::vector<uint8_t>& out) {
    real().get_record(index_id, hash, out);
}
void counting_index_manager::refresh_hashes(const GUID& index_id, const std::vector<uint64_t>& hashes) {
    {
        // Both lists grow under one lock, so entry i of refresh_threads is the thread that asked
        // for entry i of refreshes. The lock is released before forwarding, so the real refresh
        // never runs while it is held.
        std::lock_guard guard(lock);
        refreshes.push_back(hashes);
        refresh_threads.push_back(std::this_thread::get_id());
    }
    real().refresh_hashes(index_id, hashes);
}
void counting_index_manager::refresh_all() {
    real().refresh_all();
}
void counting_index_manager::library_handles_by_hash(const GUID& index_id, uint64_t hash,
                                                     metadb_handle_list_t& out) {
    real().library_handles_by_hash(index_id, hash, out);
}
void counting_index_manager::get_all_hashes(const GUID& index_id, std::vector<uint64_t>& out) {
    real().get_all_hashes(index_id, out);
}
bool counting_index_manager::have_orphaned_data(const GUID& index_id) {
    return real().have_orphaned_data(index_id);
}
void counting_index_manager::erase_orphaned_data(const GUID& index_id) {
    real().erase_orphaned_data(index_id);
}
void counting_index_manager::index_hint(const GUID& index_id) {
    real().index_hint(index_id);
}
service_ptr_t<metadb_index_transaction> counting_index_manager::begin_transaction() {
    ++transactions;
    return new service_impl_t<counting_transaction>(*this, real().begin_transaction());
}

bool overlay_core::own(service_class_ref cls) {
    std::lock_guard guard(m_lock);
    return m_own.count(cls) != 0;
}

// A class found among the test's own registrations is remembered, because create_service and
// count_services get only the class reference and must know which registry it came from.
// Registrations are looked up afresh on each call, so a service added later, such as the
// configuration store, is found too.
service_class_ref overlay_core::find_service_class(const GUID& guid) {
    if (service_class_ref mine = test_core_api::find_service_class(guid)) {
        std::lock_guard guard(m_lock);
        m_own.insert(mine);
        return mine;
    }
    return m_base->find_service_class(guid);
}

// A reference that find_service_class did not answer from the test's registrations goes to the
// base core.
bool overlay_core::create_service(service_ptr& out, service_class_ref cls, std::size_t n) {
    return own(cls) ? test_core_api::create_service(out, cls, n) : m_base->create_service(out, cls, n);
}

std::size_t overlay_core::count_services(service_class_ref cls) {
    return own(cls) ? test_core_api::count_services(cls) : m_base->count_services(cls);
}

statistics_env::statistics_env(const std::string& existing_file)
    : store(false, existing_file), main_thread(std::this_thread::get_id()) {
    // The overlay takes the core in force now as its fallback, so this must come before the scope
    // below installs the overlay itself.
    core = std::make_unique<overlay_core>(g_core_api);
    core->pin_main_thread();
    manager = new service_impl_t<counting_index_manager>();
    queue = new service_impl_t<tam_testing::held_queue>();
    pool = new service_impl_t<tam_testing::thread_per_run_pool>();
    m_async = new service_impl_t<fake_async_tasks>();
    m_popup = new service_impl_t<recording_popup>(popups);
    m_hasher = new service_impl_t<md5_hasher_impl>();
    core->add(metadb_index_manager::class_guid, manager.get_ptr());
    core->add(main_thread_queue::class_guid, queue.get_ptr());
    core->add(tlyn::cpuThreadPool::class_guid, pool.get_ptr());
    core->add(async_task_manager::class_guid, m_async.get_ptr());
    core->add(popup_message_service::class_guid, m_popup.get_ptr());
    core->add(md5_hasher::class_guid, m_hasher.get_ptr());
    // Installed after the services are registered, so no lookup through the overlay sees a
    // half-filled set.
    m_scope = std::make_unique<tam_testing::core_api_scope>(*core);
    // The clock captures this environment and may be read from pool threads, hence the atomic now
    // and the reset in the destructor.
    playcount::set_stats_clock([this] { return now.load(); });
}

statistics_env::~statistics_env() {
    // Pool threads may still use the clock, the mapping and the services, so they are joined
    // before any of these goes away.
    pool->join_all();
    playcount::set_stats_clock(nullptr);
    playcount::set_active_mapping(nullptr);
    // The manager outlives the store: a test after this one in the same
    // process starts without the index.
    real().remove(playcount::playcount_index_id);
    metadb2::current_store().flush();
    // The overlay is withdrawn while it and its services still exist; the members are destroyed
    // only after this body ends.
    m_scope.reset();
}

void statistics_env::register_index() {
    playcount::init_my_index();
}

metadb_handle_ptr
statistics_env::track(const std::string& path,
                      const std::vector<std::pair<std::string, std::vector<std::string>>>& tags,
                      double length) {
    file_info_impl info;
    fill_info(info, tags, length);
    metadb_handle_ptr handle = metadb_handle_create(playable_location(path.c_str(), 0));
    metadb_handle_list_t list;
    list.add_item(handle);
    // The second argument runs parallel to the list, with one entry for its one handle. The file
    // stats are left at their defaults.
    metadb2::update(list,
                    {{metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr}});
    return handle;
}

metadb_handle_ptr statistics_env::bare_track() {
    return metadb_handle_create(playable_location(metadb_test::unique_path("bare").c_str(), 0));
}

void fill_info(file_info& info, const tags_t& tags, double length) {
    for (const auto& [name, values] : tags) {
        // The first value creates the field and yields its index; later ones are appended to it.
        // For artist with A and B, A goes through append_meta_field and B through
        // append_meta_value. A field with no values adds nothing.
        std::size_t index = field_not_found;
        for (const std::string& value : values) {
            if (index == field_not_found)
                index = info.append_meta_field(name.c_str(), value.c_str());
            else
                info.append_meta_value(index, value.c_str());
        }
    }
    info.set_duration(length);
}

metadb_handle_ptr statistics_env::track(const char* title) {
    return track(metadb_test::unique_path("track"), {{"artist", {"Someone"}}, {"title", {title}}});
}

void statistics_env::add_config_store() {
    config_store_impl::options options;
    options.folder = store.folder;
    // Posted functions are dropped, so nothing the store posts is run. The 60-second write delay
    // is longer than the 20 seconds pump_until waits.
    options.poster = [](std::function<void()>) {};
    options.writeDelaySeconds = 60.0;
    m_config = new service_impl_t<config_store_impl>(options);
    core->add(tlyn::configStore::class_guid, m_config.get_ptr());
}

// The key is dereferenced unchecked, so the track must have one: register the index first and use
// a track with stored info.
void statistics_env::put(const metadb_handle_ptr& handle, const playcount::t_playback_stats& record) {
    const playcount::stats_bytes bytes = playcount::stats_to_bytes(record);
    real().set_record(playcount::playcount_index_id, *playcount::key_for_handle(*handle), bytes.data(),
                      bytes.size());
}

// The condition is tested before the deadline, so one that already holds returns true without
// running any callback. The short sleep gives pool threads time to queue more work. The deadline
// is looked at only between rounds, so a callback that blocks is not cut short.
bool statistics_env::pump_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        queue->run_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string describe(const playcount::t_playback_stats& s) {
    return std::to_string(s.count) + " " + std::to_string(s.first_played) + " " +
           std::to_string(s.last_played) + " " + std::to_string(s.added) + " " + std::to_string(s.rating);
}

playcount::t_playback_stats rec(uint64_t count, uint64_t first, uint64_t last, uint64_t added,
                                uint32_t rating) {
    playcount::t_playback_stats r;
    r.count = count;
    r.first_played = first;
    r.last_played = last;
    r.added = added;
    r.rating = rating;
    return r;
}

// Pending writes are flushed first, because sqlite3 reads the file and not the store's memory.
// SQLite integers are signed 64-bit, so the key is cast to match: a key with all bits set is
// looked up as -1.
std::string stored_hex(const statistics_env& env, uint64_t key) {
    metadb2::current_store().flush();
    return metadb_test::sqlite3_run(env.store.path,
                                    "SELECT hex(value) FROM " +
                                        metadb2::index_data_table_name(playcount::playcount_index_id) +
                                        " WHERE key = " + std::to_string(static_cast<int64_t>(key)));
}

} // namespace playcount_test

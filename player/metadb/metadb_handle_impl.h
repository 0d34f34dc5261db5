// The handle of one playable location and the track database service that
// makes them. Handles are unique per location while anybody holds them: they
// live in a cache of 256 shards chosen by the low byte of the path's CRC-32.
// Each handle caches its record under its own reader/writer lock. Any thread.
#pragma once

#include <atomic>
#include <functional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "sdk/metadb/metadb.h"

class metadb_handle_impl final : public metadb_handle_v4 {
public:
    metadb_handle_impl(std::string_view path, uint32_t subsong, uint32_t hash);
    metadb_handle_impl(const metadb_handle_impl&) = delete;
    metadb_handle_impl& operator=(const metadb_handle_impl&) = delete;

    // Every handle of the program is one of these.
    static metadb_handle_impl& from(const metadb_handle_ptr& handle) {
        return static_cast<metadb_handle_impl&>(*handle);
    }

    int release() noexcept override;
    int add_ref() noexcept override;
    bool service_query(service_ptr& out, const GUID& guid) override;

    const playable_location& get_location() const override { return m_location; }
    bool format_title(titleformat_hook* hook, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override;
    void lock_info_scope() override;
    void unlock_info_scope() override;
    tamberlyne_io::t_filestats get_file_stats() override;
    bool has_info() override;
    bool copy_info(file_info& out) override;
    bool peek_info(const file_info*& out) override;
    bool is_info_loaded() override { return has_info(); }
    bool get_info(file_info& out) override { return copy_info(out); }
    bool get_info_locked(const file_info*& out) override { return peek_info(out); }
    bool format_title_from_info(const file_info& info, titleformat_hook* hook, zcl::string_base& out,
                                titleformat_object* script, titleformat_output_filter* filter) override;
    bool format_title_nonlocking(titleformat_hook* hook, zcl::string_base& out, titleformat_object* script,
                                 titleformat_output_filter* filter) override {
        return format_title(hook, out, script, filter);
    }
    bool format_title_from_external_info_nonlocking(const file_info& info, titleformat_hook* hook,
                                                    zcl::string_base& out, titleformat_object* script,
                                                    titleformat_output_filter* filter) override {
        return format_title_from_info(info, hook, out, script, filter);
    }
    bool copy_browse_info(file_info& out, tamberlyne_io::t_filetimestamp& time) override;
    bool peek_browse_info(const file_info*& out, tamberlyne_io::t_filetimestamp& time) override;
    metadb_info_container::ptr info_or_empty() override;
    bool info_record(metadb_info_container::ptr& out) override;
    metadb_info_container::ptr get_full_info_ref() override { return info_or_empty(); }
    bool get_info_ref(metadb_info_container::ptr& out) override { return info_record(out); }
    void info_and_browse_records(metadb_info_container::ptr& info,
                                 metadb_info_container::ptr& browse) override;
    metadb_v2_rec_t get_record() override;
    tamberlyne_io::t_filestats2 get_file_stats2() override;
    void format_title_record(const metadb_v2_rec_t& record, titleformat_hook* hook, zcl::string_base& out,
                             titleformat_object* script, titleformat_output_filter* filter) override;
    bool wants_browse_info(tamberlyne_io::t_filetimestamp time) override;
    void store_record(const metadb_v2_rec_t& record) override;
    void drop_cached_record() override;
    metadb_v2_rec_t cached_record() override;

    // The record cached now, or nothing; stores record only when nothing is
    // cached yet (a record cached meanwhile is kept).
    void store_if_not_cached(const metadb_v2_rec_t& record);
    // Copies the cached record (possibly all empty) when there is one.
    bool try_cached(metadb_v2_rec_t& out);
    // try_cached, and when nothing is cached, stores record: one look under
    // the lock. Low-memory mode stores nothing and answers false.
    bool try_cached_or_store(metadb_v2_rec_t& out, const metadb_v2_rec_t& record);

    // Whether a record was cached at some recent moment: read without the
    // lock, so only a guess for choosing how to read many handles.
    bool probably_cached() const { return m_isCached.load(std::memory_order_relaxed); }

    uint32_t path_hash() const { return m_hash; }
    int reference_count() const { return m_count.load(); }

private:
    friend struct metadb_handle_cache_access;
    ~metadb_handle_impl() = default;

    playable_location m_location;
    const uint32_t m_hash;
    std::atomic<int> m_count{0};
    // Guards m_cached and the changes of m_isCached (atomic only so that
    // probably_cached may peek at it).
    std::shared_mutex m_lock;
    metadb_v2_rec_t m_cached;
    std::atomic<bool> m_isCached{false};
};

// The handle of a location (found or made). Any thread.
metadb_handle_ptr metadb_handle_create(const playable_location& location);
// Whether a handle of the location is in the cache now; makes nothing and
// takes no reference. Any thread.
bool metadb_handle_exists(const char* path, uint32_t subsong);
// How many handles the cache holds now (all shards).
std::size_t metadb_handle_cache_size();
// Byte-wise order of two handles' paths; subsongs are not compared.
int metadb_handle_compare_path(const metadb_handle_ptr& a, const metadb_handle_ptr& b);

namespace metadb2 {

// "core.lowMemMode": nothing is cached, updates are written at once. Read
// from the configuration store once per process unless set.
bool low_memory_mode();
void set_low_memory_mode(bool enabled);

// Reads of one location and of lists, through the store.
metadb_v2_rec_t query(const playable_location& location);
void queryInfoMulti(const metadb_handle_list_t& handles,
                    const std::function<void(std::size_t, const metadb_v2_rec_t&)>& callback);
// Stores records[i] in handle i, writes them to the store (in the background,
// or at once in low-memory mode) and announces the change.
void update(metadb_handle_list_t handles, std::vector<metadb_v2_rec_t> records);

} // namespace metadb2

// The track database service.
class metadb_impl : public metadb_v2 {
public:
    static metadb_impl& instance();

    void lock_info_scope() override;
    void unlock_info_scope() override;
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override;
    void query_location(metadb_v2_rec_t& out, const playable_location& location) override;
    void queryMulti(const metadb_handle_list_t& list, metadb_query_multi_callback& callback) override;
    void queryMultiParallel(const metadb_handle_list_t& list,
                            metadb_query_multi_parallel_callback& callback) override;
    void format_title_record(const metadb_handle_ptr& handle, const metadb_v2_rec_t& record,
                             titleformat_hook* hook, zcl::string_base& out, titleformat_object* script,
                             titleformat_output_filter* filter) override;

    using metadb::handle_create;

    // The worker count queryMultiParallel uses for n handles.
    static std::size_t parallel_workers(std::size_t n);

private:
    // Whether a list is read best by reading the whole table (most of its
    // rows are wanted); top is then the table's highest rowid.
    static bool reads_whole_table(const metadb_handle_list_t& list, int64_t& top);
    // queryMultiParallel by reading every row in rowid ranges and finding
    // the positions by name.
    static void scanParallel(const metadb_handle_list_t& list, metadb_query_multi_parallel_callback& callback,
                             std::size_t workers, int64_t top);
};

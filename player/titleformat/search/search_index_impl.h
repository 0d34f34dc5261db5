// The common part of every search index: the table of indexed tracks with
// their records and simple-search texts, the value maps of the configured
// index fields, and the narrowing of a search to the tracks that can match.
//
// The data is guarded by one tlyn::readWriteLock: searches and tests read,
// changes write with a token that never aborts. Changes arrive on the main
// thread; filling without records runs as one CPU-pool job that holds the
// write lock until it ends, so a search started meanwhile waits and then
// sees the whole fill.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "player/titleformat/search/query_settings.h"
#include "player/titleformat/search/read_write_lock.h"
#include "player/titleformat/search/search_filter_impl.h"
#include "sdk/metadb/search_index.h"

namespace search_tools {

// FNV-1a over the bytes of a folded value.
struct fnv1a_hash {
    std::size_t operator()(const std::string& text) const noexcept;
};

// One entry of "search.indexFields": a field name, or a script when the text
// holds one of % # $ ( ), with the tracks of each folded value. Entries
// whose set became empty stay until the index goes.
struct index_field {
    std::string text;
    service_ptr_t<titleformat_object> script;
    std::unordered_map<std::string, std::unordered_set<const metadb_handle*>, fnv1a_hash> values;
};

// "search.indexFields" from the configuration store ("%rating%;genre;artist"
// without one), read once per process.
const std::string& index_fields_setting();
// The fields of a setting text: split at ';', empty entries skipped.
std::vector<index_field> parse_index_fields(std::string_view setting);

class search_index_impl : public search_index, protected metadb_io_callback_v2_dynamic {
public:
    // low_memory: keep only the handles (records are read from the track
    // database at every search).
    explicit search_index_impl(bool low_memory, std::string_view fields = index_fields_setting());
    // Waits until no reader or writer holds the lock.
    virtual ~search_index_impl();

    tlyn::array::ptr search(const search_filter::ptr& filter, const metadb_handle_list_t* tracks,
                            uint32_t flags, tamberlyne_io::abort_callback& abort) override;
    void test(const search_filter::ptr& filter, const metadb_handle_list_t& tracks, bool* out,
              tamberlyne_io::abort_callback& abort) override;
    void add_tracks(const metadb_handle_list_t& tracks, metadb_io_callback_v2_data* data) override;
    void remove_tracks(const metadb_handle_list_t& tracks) override;

    // The tracks a search over every indexed track tests for the filter,
    // after waiting for a running fill. Any thread.
    metadb_handle_list_t candidates(const search_filter::ptr& filter, tamberlyne_io::abort_callback& abort);
    bool low_memory() const { return m_low_memory; }

protected:
    // Main thread, each under the write lock.
    void add(const metadb_handle_list_t& tracks, metadb_io_callback_v2_data* data);
    void remove(const metadb_handle_list_t& tracks);
    void change(const metadb_handle_list_t& tracks, metadb_io_callback_v2_data& data);
    // Drops every indexed track that is not in tracks (all for an empty
    // list); adds none.
    void reset_to(const metadb_handle_list_t& tracks);

    // Follows the track database: for indexes whose tracks do not come with
    // change notifications of their own. Main thread.
    void follow_database();

    // Keeps only the tracks of a search over every indexed track that the
    // source still holds (playlist indexes). Any thread.
    virtual tlyn::array::ptr narrow_result(const tlyn::array::ptr& result) { return result; }

private:
    void on_changed_sorted_v2(const metadb_handle_list_t& handles, metadb_io_callback_v2_data& data,
                              bool refresh_only) override;
    double get_callback_priority() override { return 1000.0; }

    struct built;
    built build(const metadb_handle_ptr& handle, const metadb_v2_rec_t& record,
                zcl::stringLite& buffer) const;
    void insert(built&& entry);
    void erase_values(const metadb_handle* handle);
    void fill(const metadb_handle_list_t& tracks);
    metadb_handle_list_t preselect(const query_node& tree) const;
    metadb_handle_list_t all_handles_low_memory();

    const bool m_low_memory;
    const std::shared_ptr<const field_selection> m_selection;
    const bool m_keep_path;
    tlyn::readWriteLock m_lock;
    // Guarded by m_lock.
    search_index_data_t m_table;
    std::vector<index_field> m_fields;
    // The folded values each track was entered under, per field, so that it
    // leaves the maps exactly as it entered them.
    std::unordered_map<const metadb_handle*, std::vector<std::vector<std::string>>> m_entered;
    // Low-memory mode: the handles, guarded by m_lock, and the list made from
    // them on first need, guarded by m_cache_lock (readers build it).
    std::unordered_map<const metadb_handle*, metadb_handle_ptr> m_handles;
    std::mutex m_cache_lock;
    std::optional<metadb_handle_list_t> m_all_cache;
    bool m_following_database = false;
};

} // namespace search_tools

// The filter objects behind search_filter_manager: a compiled query with its
// refresh registration, list evaluation on the CPU thread pool, and searching
// with sort keys; and the internal interface through which combining and the
// search indexes reach a filter's matcher tree and evaluate it against an
// index's stored records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "player/titleformat/search/query_matcher.h"
#include "sdk/metadb/search_filter.h"
#include "sdk/threads/time_tick.h"

namespace search_tools {

// What a search index keeps of one track.
struct search_index_rec_t {
    metadb_handle_v4_ptr handle;
    metadb_v2_rec_t record;
    std::string all_fields; // every selected value, each after a tab
    std::string path;       // the display path, empty when simple search leaves PATH out
};

// An index's main table, keyed by handle identity.
using search_index_data_t = std::unordered_map<const metadb_handle*, search_index_rec_t>;

// Tracks per worker of the thread-pool strategies.
inline constexpr std::size_t tracks_per_worker = 2000;

} // namespace search_tools

// The second face of every filter made here. Any thread, like the public one.
class search_filter_internal : public service_base {
    TAM_SERVICE_INTERFACE(search_filter_internal, service_base,
                          {0x2C3D298D, 0xF7EB, 0x4149, {0x9B, 0xDB, 0x38, 0x83, 0x4A, 0x7A, 0x37, 0xFA}})
public:
    // Position 3. The exported tree, with the query text on the root.
    virtual std::unique_ptr<query_node> node_tree() = 0;
    // Position 4. search evaluated from the index's records; list items that
    // are not in the index do not match.
    virtual tlyn::array::ptr search_with_index(const search_tools::search_index_data_t& index,
                                               const metadb_handle_list_t& list, uint32_t flags,
                                               tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. test_multi evaluated from the index's records.
    virtual void index_test(const search_tools::search_index_data_t& index, const metadb_handle_list_t& list,
                            bool* out, tamberlyne_io::abort_callback& abort) = 0;
};

// Owned by its references; destroyed on the main thread (the refresh
// registration lives there). Evaluation only reads the tree, so any number of
// threads may test at once.
class search_filter_impl : public search_filter_v4, public search_filter_internal, private time_tick_client {
public:
    using t_service_interfaces = service_interface_list<search_filter_v4, search_filter_internal>;

    // Takes the compiled root. With a time-relative tree: flag_no_refresh
    // fixes the conditions at the current time; otherwise refresh is required
    // (exception_no_refresh) and the filter registers for time ticks (main
    // thread).
    search_filter_impl(query_matcher_ptr root, std::string text, uint32_t flags,
                       const completion_notify::ptr& refresh);
    ~search_filter_impl();

    bool test(const metadb_handle_ptr& handle, const file_info* info) override;
    void test_multi(const metadb_handle_list_t& list, bool* out) override;
    bool get_sort_pattern(service_ptr_t<titleformat_object>& script, int& direction) override;
    void test_multi_ex(const metadb_handle_list_t& list, bool* out,
                       tamberlyne_io::abort_callback& abort) override;
    bool has_sort_clause() override;
    void test_v4(const metadb_handle_list_t& list, metadb_io_callback_v2_data* data, bool* out,
                 tamberlyne_io::abort_callback& abort) override;
    tlyn::array::ptr search(const metadb_handle_list_t& list, uint32_t flags, uint32_t reserved,
                            tamberlyne_io::abort_callback& abort) override;

    std::unique_ptr<query_node> node_tree() override;
    tlyn::array::ptr search_with_index(const search_tools::search_index_data_t& index,
                                       const metadb_handle_list_t& list, uint32_t flags,
                                       tamberlyne_io::abort_callback& abort) override;
    void index_test(const search_tools::search_index_data_t& index, const metadb_handle_list_t& list,
                    bool* out, tamberlyne_io::abort_callback& abort) override;

    // Gives the tree to a combined filter; this filter must not be evaluated
    // afterwards.
    query_matcher_ptr take_root() { return std::move(m_root); }

private:
    void on_time_tick(uint64_t time) override;
    tlyn::array::ptr search_impl(const metadb_handle_list_t& list, uint32_t flags,
                                 tamberlyne_io::abort_callback& abort,
                                 const search_tools::search_index_data_t* index);

    query_matcher_ptr m_root;
    std::string m_text;
    bool m_needs_info;
    uint32_t m_flags;
    completion_notify::ptr m_refresh;
    bool m_registered = false;
};

namespace search_tools {

// Compiles text into a filter: parse flags 3 with flag_allow_sort, else 1.
search_filter::ptr make_filter(const char* text, const completion_notify::ptr& refresh, uint32_t flags);

// The system time as a Windows file time.
uint64_t system_filetime_now();

} // namespace search_tools

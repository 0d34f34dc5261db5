// The compiled form of a query: a tree of matchers, each deciding one track
// through a match_context, with the exceptions a query can raise and the
// exported syntax tree (query_node) that other code inspects.
//
// A tree is immutable after parsing except for the thresholds of "DURING
// LAST" conditions, which set_now updates atomically; test may run on many
// threads at once, each with its own query_scratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/exceptions.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/titleformat/titleformat.h"

// Every failure of a query. Parse errors are thrown out of the parser only;
// testing a track never throws them.
TLYN_DECLARE_EXCEPTION(exception_search_filter, tamberlyne_io::detail::exception_with_text,
                       "Search filter error");
TLYN_DECLARE_EXCEPTION(exception_parse_error, exception_search_filter, "Invalid filter expression");
TLYN_DECLARE_EXCEPTION(exception_time_error, exception_parse_error, "Invalid date/time format");
TLYN_DECLARE_EXCEPTION(exception_no_refresh, exception_search_filter,
                       "System time operations are not available in this context");
TLYN_DECLARE_EXCEPTION(exception_no_sort, exception_search_filter,
                       "Sort operations are not available in this context");
namespace search_tools {
TLYN_DECLARE_EXCEPTION(exception_sortby_error, exception_parse_error, "Invalid SORT syntax");
}

// The exported syntax tree: what a query does, for code that does not know
// the matcher classes (search indexes, for instance).
struct query_node {
    enum kind_t : int {
        opaque = 0,
        simple_search = 1,
        is_exact = 2,
        is_wildcard = 3,
        has = 4,
        and_ = 5,
        or_ = 6,
        not_ = 7,
        present = 8,
        missing = 9,
        equal = 10,
        greater = 11,
        less = 12,
        time_range = 13,
        all = 14,
        none = 15,
    };
    int kind = opaque;
    std::string name;
    std::string value;
    std::unique_ptr<query_node> left, right;
    std::string query;       // the whole query text, on the root only
    bool asymmetric = false; // the matching kind, on every node
};

// Precomputed texts of a track when it is tested from a search index.
struct query_index_record {
    const char* all_fields = ""; // every selected value, each after a tab
    const char* path = "";       // empty when the index keeps no path
};

// The reusable strings of one evaluating thread, one per matcher (and key),
// so that joining values and formatting scripts allocate only for the first
// track. Owned by one thread for one evaluation run.
class query_scratch {
public:
    // The string of key, empty, with room for at least 1536 bytes.
    zcl::stringLite& get(const void* key);

private:
    std::unordered_map<const void*, zcl::stringLite> m_strings;
};

// What a matcher sees of one track.
struct match_context {
    const file_info& info;         // the stored info, or the browse info, or empty
    metadb_handle_v4& handle;      // runs scripts; gives the location
    const metadb_v2_rec_t& record; // as fetched for this evaluation
    query_scratch& scratch;
    const query_index_record* index; // when tested from a search index, else null
};

class query_matcher {
public:
    // 1. Whether the track matches. Never throws the query exceptions.
    virtual bool test(const match_context& context) const = 0;
    // 2. Destroys the matcher and its children.
    virtual ~query_matcher() = default;
    // 3, 4. Children of composite matchers; child(i) past the count is the
    // fatal check.
    virtual std::size_t child_count() const { return 0; }
    virtual query_matcher& child(std::size_t index) const;
    // 5. The script and direction (1 ascending, -1 descending) results are
    // ordered by; false when the query gives none.
    virtual bool get_sort(service_ptr_t<titleformat_object>& script, int& direction) const;
    // 6. True only for a sort clause.
    virtual bool is_sort_clause() const { return false; }
    // 7. For a time-relative condition, the granularity (100 ns units) at
    // which its result can change.
    virtual bool refresh_interval(uint64_t& interval) const;
    // 8. Gives time-relative conditions the current time (a file time).
    virtual void set_now(uint64_t now);
    // 9. This matcher's node of the exported tree.
    virtual std::unique_ptr<query_node> to_node() const;
    // 10. Whether testing reads the track's info (false: the path or nothing).
    virtual bool needs_info() const = 0;

    query_matcher() = default;
    query_matcher(const query_matcher&) = delete;
    query_matcher& operator=(const query_matcher&) = delete;
};

using query_matcher_ptr = std::unique_ptr<query_matcher>;

namespace search_tools {

// Tests one track: with its stored info first, then, when that fails and the
// record has a browse info, with the browse info and without the index
// record. Any thread, with that thread's scratch.
bool test_track(const query_matcher& root, metadb_handle_v4& handle, const metadb_v2_rec_t& record,
                query_scratch& scratch, const query_index_record* index = nullptr);

// The root's node tree with the query text on the root and the matching kind
// on every node.
std::unique_ptr<query_node> export_tree(const query_matcher& root, const char* query, bool asymmetric);

// The smallest refresh interval of the tree (the root's first); false when
// the tree holds no time-relative condition.
bool tree_refresh_interval(const query_matcher& root, uint64_t& interval);

// Calls set_now on every matcher of the tree.
void tree_set_now(query_matcher& root, uint64_t now);

} // namespace search_tools

// Operations on track lists: sorting by the text of title-formatting scripts
// (keys computed in parallel, then a parallel sort), the difference of two
// lists sorted by identity, and removing repeated handles.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/metadb/metadb.h"

namespace tamberlyne_io {
class abort_callback;
}

namespace metadb_handle_list_helper {

// One criterion: a script, +1 ascending or -1 descending, and an optional
// hook of the criterion's own.
struct sorter_t {
    service_ptr_t<titleformat_object> script;
    int32_t direction = 1;
    titleformat_hook* hook = nullptr;
};

// On entry order[i] is the tie-break index of track i (callers fill 0..n-1);
// on return order[k] is that of the track sorting to position k. Keys compare
// logically (digits as numbers, case ignored), then by UTF-16 code units;
// equal keys fall back to the tie-break index, so the result is total. The
// list is not changed. Throws exception_aborted when abort is set. Blocks.
void sort_by_format_get_order_v3(const metadb_handle_list_t& list, uint64_t* order, const sorter_t* sorters,
                                 std::size_t count, tamberlyne_io::abort_callback& abort);
// One ascending script without a hook; fills order with 0..n-1 first.
void sort_by_format_get_order(const metadb_handle_list_t& list, uint64_t* order, titleformat_object* script);

// Items of a only, and of b only; both inputs sorted by identity. Each item
// is emitted once however often it repeats.
void sorted_difference(const metadb_handle_list_t& a, const metadb_handle_list_t& b,
                       metadb_handle_list_t& only_a, metadb_handle_list_t& only_b);

} // namespace metadb_handle_list_helper

// Sorts the list in place by the script; a pattern that does not compile
// leaves it alone.
void metadb_handle_list_sort_by_format(metadb_handle_list_t& list, const char* pattern);
void metadb_handle_list_sort_by_script(metadb_handle_list_t& list, titleformat_object* script);
// Leaves the list ordered by identity with each handle once.
void metadb_handle_list_remove_duplicates(metadb_handle_list_t& list);

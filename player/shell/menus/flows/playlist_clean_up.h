// The Edit menu's clean-up of the current edit context: duplicate items
// removed at once, dead items found by a background scan and removed when it
// completes. Both save one undo point before they remove anything and act
// only on a context that reads and removes by position (flags can_remove and
// positional). Main thread, except the scan itself.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "sdk/threads/threaded_process.h"
#include "sdk/ui/ui_edit_context.h"

namespace tlyn_shell {

// The positions of items in the order the walk visits them.
using item_order = std::function<std::vector<std::size_t>(const metadb_handle_list_t& items)>;
// By "%path_sort%", ties by position.
std::vector<std::size_t> path_sort_order(const metadb_handle_list_t& items);

// Keeps the first item of every track handle in the order's walk; true when
// something was removed.
bool remove_duplicate_items(ui_edit_context& context, const item_order& order = path_sort_order);

// The scan job of the dead-item clean-up over the context's items, as the
// progress window runs it: progress done * 5000 / total, and the removal on
// the main thread in on_finish unless aborted or the context no longer
// allows it.
// The check runs on the worker: metadb_check_dead_items by default.
using dead_items_check = std::function<bool(
    tamberlyne_io::abort_callback& abort,
    const std::function<void(std::size_t done, std::size_t total)>& progress,
    const metadb_handle_list_t& tracks, const std::function<void(std::size_t index, bool dead)>& receiver)>;
service_ptr_t<threaded_process_callback> make_dead_items_job(ui_edit_context::ptr context,
                                                             dead_items_check check = {});

} // namespace tlyn_shell

/*
 * Removes unwanted items from an edit context along two paths that end alike: a mask of positions
 * is built, an undo point is saved, and the masked items go in one call. Duplicates are found and
 * removed at once by a walk over the items. Dead items are collected by a job whose scan runs on a
 * worker, and its finish step matches them against the items the context holds by then. Both paths
 * tell tracks apart by handle pointer, and both give up when the context lacks a required flag.
 */
#include "player/shell/menus/flows/playlist_clean_up.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <vector>

#include "player/shell/menus/flows/file_flows.h"
#include "sdk/metadb/metadb_handle_list_helper.h"
#include "sdk/playlist/dead_items.h"
#include "sdk/service/core_api.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/ui_edit_context.h"

namespace tlyn_shell {

namespace {

constexpr uint32_t clean_up_flags = ui_edit_context_flags::can_remove | ui_edit_context_flags::positional;

bool allows_clean_up(ui_edit_context& context) {
    // Both bits must be set, hence the comparison with the whole mask; a plain non-zero test would
    // accept a context that has just one of them.
    return (context.get_flags() & clean_up_flags) == clean_up_flags;
}

// Marks the context's current items whose handle is in the set, saves an
// undo point and removes them; false when none is marked.
bool remove_marked(ui_edit_context& context, const std::set<const metadb_handle*>& doomed) {
    // The items are read afresh because positions may have shifted since the doomed handles were
    // collected. Every current item with such a handle is marked, including copies added
    // meanwhile.
    metadb_handle_list_t items;
    context.get_all_items(items);
    zcl::bit_array_bytes mask(items.get_count());
    bool any = false;
    for (std::size_t i = 0; i < items.get_count(); ++i)
        if (doomed.count(items[i].get_ptr())) {
            mask.set(i, true);
            any = true;
        }
    if (!any) return false;
    context.undo_backup();
    context.remove_items(mask);
    return true;
}

class dead_items_job : public threaded_process_callback {
public:
    dead_items_job(ui_edit_context::ptr context, dead_items_check check)
        : m_context(std::move(context)),
          m_check(check ? std::move(check) : dead_items_check(metadb_check_dead_items)) {
        // The snapshot is taken before the job is handed over, so the worker reads this list and
        // not the context.
        m_context->get_all_items(m_tracks);
    }

    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        m_dead.clear();
        m_check(
            abort,
            [&status](std::size_t done, std::size_t total) {
                // A zero total would divide by zero. Multiplying first keeps the fraction: 3 of 8
                // gives 15000 / 8 = 1875, while 3 / 8 alone would already be 0.
                if (total) status.report_progress(static_cast<uint32_t>(done * 5000 / total));
            },
            m_tracks,
            [this](std::size_t index, bool dead) {
                if (dead) m_dead.insert(m_tracks[index].get_ptr());
            });
    }
    void on_finish(platform::window_handle, bool aborted) override {
        // An aborted scan removes nothing, even if it had already found dead tracks. The flags are
        // tested at this point because the context may have changed while the scan ran.
        if (aborted || m_dead.empty() || !allows_clean_up(*m_context)) return;
        remove_marked(*m_context, m_dead);
    }

private:
    ui_edit_context::ptr m_context;
    const dead_items_check m_check;
    metadb_handle_list_t m_tracks;
    // Written by the worker, read on the main thread once it has ended.
    std::set<const metadb_handle*> m_dead;
};

} // namespace

std::vector<std::size_t> path_sort_order(const metadb_handle_list_t& items) {
    const std::size_t n = items.get_count();
    std::vector<uint64_t> order(n);
    service_ptr_t<titleformat_object> script;
    // If the script does not compile, the order falls back to 0, 1, 2 and so on, so the walk still
    // visits each item once.
    if (titleformat_compiler::get()->compile(script, "%path_sort%"))
        metadb_handle_list_helper::sort_by_format_get_order(items, order.data(), script.get_ptr());
    else
        for (std::size_t i = 0; i < n; ++i)
            order[i] = i;
    return std::vector<std::size_t>(order.begin(), order.end());
}

bool remove_duplicate_items(ui_edit_context& context, const item_order& order) {
    if (!allows_clean_up(context)) return false;
    metadb_handle_list_t items;
    context.get_all_items(items);
    const std::size_t n = items.get_count();
    if (n < 2) return false;
    // Every handle seen so far in the walk, not only the one before: the
    // subsongs of one file share a path, so two items of the same subsong
    // need not be neighbours in path order.
    std::unordered_set<const metadb_handle*> seen(n);
    zcl::bit_array_bytes mask(n);
    bool any = false;
    for (std::size_t position : order(items)) {
        // The range test comes first because the order is supplied by the caller and indexes the
        // list. insert reports true for a handle's first visit, which is kept: handles A, B, A
        // walked as 2, 0, 1 keep position 2 and mark position 0.
        if (position >= n || seen.insert(items[position].get_ptr()).second) continue;
        mask.set(position, true);
        any = true;
    }
    if (!any) return false;
    context.undo_backup();
    context.remove_items(mask);
    return true;
}

service_ptr_t<threaded_process_callback> make_dead_items_job(ui_edit_context::ptr context,
                                                             dead_items_check check) {
    return new service_impl_t<dead_items_job>(std::move(context), std::move(check));
}

namespace file_flows {

void remove_duplicates() {
    remove_duplicate_items(*ui_edit_context_manager::get()->get_context());
}

void remove_dead_items() {
    threaded_process::get()->run_modeless(make_dead_items_job(ui_edit_context_manager::get()->get_context()),
                                          threaded_process::flag_allow_abort |
                                              threaded_process::flag_progress_bar,
                                          core_api::get_main_window(), "Scanning for dead items");
}

} // namespace file_flows

} // namespace tlyn_shell

// The autoplaylist instance: library changes become jobs, jobs become
// computations, computations become playlist edits.
#include "player/titleformat/autoplaylist/autoplaylist_instance_impl.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "foundation/zcl/containers/bit_array.h"
#include "player/titleformat/autoplaylist/autoplaylist_manager_impl.h"
#include "player/titleformat/autoplaylist/autoplaylist_worker.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/metadb/metadb_handle_list_helper.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/titleformat/titleformat.h"

using tamberlyne_io::abort_callback;
using tamberlyne_io::abort_callback_impl;
using tamberlyne_io::exception_aborted;

namespace autoplaylist {

namespace {

// Keeps a playlist in step with what a provider picks from the library. Library callbacks and
// provider refreshes are queued through delay_action() and defer(), and run_pending() takes them
// one at a time on the main thread. Removals edit the playlist directly; other changes take a
// snapshot, let compute() work out additions, removals and an order, and hand that plan to
// apply(). With an asynchronous provider compute() runs on a worker, and m_busy holds the queue
// until the result is back. Posted calls check the shared cancel object before they touch the
// instance, which may be gone by then.
bool address_less(const metadb_handle_ptr& a, const metadb_handle_ptr& b) {
    return a.get_ptr() < b.get_ptr();
}

handle_vector by_address(handle_vector list) {
    std::sort(list.begin(), list.end(), address_less);
    return list;
}

// The list must be in address order, as by_address() and minus() leave it; a binary search on any
// other order gives wrong answers.
bool contains(const handle_vector& sorted, const metadb_handle_ptr& h) {
    return std::binary_search(sorted.begin(), sorted.end(), h, address_less);
}

// The elements of a that the merge cannot pair with an equal element of b;
// both ordered by address.
handle_vector minus(const handle_vector& a, const handle_vector& b) {
    handle_vector out;
    // The output keeps address order, so to_remove can go to contains() and remove_entries()
    // without another sort.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), address_less);
    return out;
}

metadb_handle_list_t as_list(const handle_vector& v) {
    metadb_handle_list_t out;
    for (const metadb_handle_ptr& h : v)
        out.add_item(h);
    return out;
}

handle_vector as_vector(const metadb_handle_list_t& list) {
    handle_vector out;
    out.reserve(list.get_count());
    for (std::size_t k = 0; k < list.get_count(); ++k)
        out.push_back(list[k]);
    return out;
}

bool is_identity(const std::vector<std::size_t>& order) {
    for (std::size_t k = 0; k < order.size(); ++k)
        if (order[k] != k) return false;
    return true;
}

// The provider's order of list; the incoming-files order when the provider
// does not order.
std::vector<std::size_t> provider_order(const computation& state, const handle_vector& list) {
    // order[k] is the index in list of the track that belongs at place k: for C, A, B sorted by
    // name it is 1, 2, 0.
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const metadb_handle_list_t items = as_list(list);
    service_ptr_t<autoplaylist_client_v3> v3;
    bool sorted;
    if (state.client->service_query_t(v3)) {
        sorted = v3->sort_ex(items, order.data(), *state.cancel);
    } else {
        // The older interface takes no cancel object, so this is the last point where an abort can
        // stop the sort.
        tamberlyne_io::throw_exception_aborted(*state.cancel);
        sorted = state.client->sort(items, order.data());
    }
    if (!sorted) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        metadb_handle_list_t copy = items;
        service_ptr_t<titleformat_object> script;
        titleformat_compiler::get()->compile(script, "%path_sort%");
        std::vector<uint64_t> wide(list.size());
        metadb_handle_list_helper::sort_by_format_get_order(copy, wide.data(), script.get_ptr());
        for (std::size_t k = 0; k < wide.size(); ++k)
            order[k] = static_cast<std::size_t>(wide[k]);
    }
    return order;
}

// Whether a modification left the result in order: the changed entries and
// their neighbours still sort as they stand.
bool still_sorted(const computation& state, const handle_vector& result) {
    // Taking entries out cannot disturb the order of the rest. Additions and refreshes always go
    // to a full sort.
    if (state.type == action_removed) return true;
    if (state.type != action_modified) return false;
    if (state.candidates.empty()) return true;
    const handle_vector changed = by_address(state.candidates);
    // The set yields ascending, unique positions, so the sample keeps the order of the result.
    // Changes at 2 and 3 in a list of six give 1, 2, 3, 4. The remaining neighbours are unchanged
    // tracks, taken to be in order already.
    std::set<std::size_t> positions;
    for (std::size_t k = 0; k < result.size(); ++k) {
        if (!contains(changed, result[k])) continue;
        if (k > 0) positions.insert(k - 1);
        positions.insert(k);
        if (k + 1 < result.size()) positions.insert(k + 1);
    }
    if (positions.size() < 2) return true;
    handle_vector sample;
    for (std::size_t p : positions)
        sample.push_back(result[p]);
    return is_identity(provider_order(state, sample));
}

} // namespace

// Takes the records while the library's callback is still running, for a job that runs after it.
// Record k belongs to track k.
copied_change_data::copied_change_data(std::size_t count, metadb_io_callback_v2_data& data) {
    m_records.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        m_records.push_back(data.get(k));
}

// Fills to_add, to_remove and order in the state and edits no playlist itself, which is what lets
// run_async() put it on a worker.
void compute(computation& state) {
    handle_vector matched;
    try {
        if (state.use_provider_search) {
            service_ptr_t<autoplaylist_client_v3> v3;
            service_query_forced(v3, state.client);
            metadb_handle_list_t found;
            v3->search_items(found, *state.cancel);
            matched = as_vector(found);
        } else {
            const metadb_handle_list_t items = as_list(state.candidates);
            // Zero-filled, so a track the provider leaves unmarked counts as no match. The extra
            // slot keeps the array non-empty when there are no candidates.
            std::unique_ptr<bool[]> mask(new bool[state.candidates.size() + 1]());
            service_ptr_t<autoplaylist_client_v3> v3;
            if (state.client->service_query_t(v3)) {
                v3->filter_ex(items, state.data.get(), mask.get(), *state.cancel);
            } else {
                tamberlyne_io::throw_exception_aborted(*state.cancel);
                state.client->filter(items, mask.get());
            }
            for (std::size_t k = 0; k < state.candidates.size(); ++k)
                if (mask[k]) matched.push_back(state.candidates[k]);
        }
    } catch (const exception_aborted&) {
        // The plan is still empty at this point, so apply() would change nothing.
        return;
    }
    const handle_vector matched_sorted = by_address(matched);
    const handle_vector snapshot_sorted = by_address(state.snapshot);
    state.to_add = minus(matched_sorted, snapshot_sorted);
    // A refresh judges the whole playlist, other changes just the tracks they name. With A and B
    // listed, a refresh that matches B and C adds C and removes A. A modification of A and C that
    // matches C does the same, but never looks at B.
    if (state.type == action_refresh)
        state.to_remove = minus(snapshot_sorted, matched_sorted);
    else
        state.to_remove = minus(by_address(state.candidates), matched_sorted);

    // With no match there is nothing to add, and removals leave the remaining order intact, so no
    // order is worked out.
    if ((state.keep_sorted || state.startup) && !matched.empty()) {
        // Predicts the playlist as apply() leaves it before reordering: survivors of the snapshot,
        // then the additions at the end. The indices in order refer to this list, so both places
        // must build it the same way.
        handle_vector result;
        for (const metadb_handle_ptr& h : state.snapshot)
            if (!contains(state.to_remove, h)) result.push_back(h);
        result.insert(result.end(), state.to_add.begin(), state.to_add.end());
        if (state.startup) {
            // Known tracks keep their old place; new ones follow in arrival order.
            std::vector<std::size_t> keys(result.size());
            // With A, B, C remembered at 0, 1, 2 and a result of C, A, D, the keys are 2, 0, 3.
            // The order becomes 1, 0, 2, which gives A, C, D.
            std::size_t fresh = 0;
            for (std::size_t k = 0; k < result.size(); ++k) {
                auto it = state.startup->find(result[k].get_ptr());
                keys[k] = it != state.startup->end() ? it->second : state.startup->size() + fresh++;
            }
            state.order.resize(result.size());
            std::iota(state.order.begin(), state.order.end(), std::size_t{0});
            std::stable_sort(state.order.begin(), state.order.end(),
                             [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        } else if (!still_sorted(state, result)) {
            state.order = provider_order(state, result);
        }
        // An empty order tells apply() to leave the entries where they are. It is also empty here
        // when still_sorted() found nothing to do.
        if (is_identity(state.order)) state.order.clear();
    } else if (!state.to_add.empty()) {
        // With no overall order to keep, the new tracks are sorted just among themselves, and
        // apply() puts them behind the existing entries.
        const std::vector<std::size_t> order = provider_order(state, state.to_add);
        handle_vector sorted;
        for (std::size_t k : order)
            sorted.push_back(state.to_add[k]);
        state.to_add = std::move(sorted);
    }
}

autoplaylist_instance_impl::autoplaylist_instance_impl(autoplaylist_client::ptr client, std::size_t playlist,
                                                       uint32_t flags)
    : m_client(std::move(client)), m_flags(flags), m_playlists(playlist_manager_v7::get()),
      m_library(library_manager::get()), m_cancel(std::make_shared<tamberlyne_io::abort_callback_impl>()) {
    m_library->register_callback_v2(this);
    if (m_client->service_query_t(m_v3)) {
        m_async = m_v3->supports_async();
        m_own_items = m_v3->supplies_items();
    }
    try {
        install_lock(playlist);
    } catch (...) {
        // A destructor does not run when its constructor throws, so the registration made above is
        // undone by hand.
        m_library->unregister_callback_v2(this);
        throw;
    }
    service_ptr_t<autoplaylist_client_v2> v2;
    if (m_client->service_query_t(v2)) {
        // The client holds this callback and could call it after the instance is gone. The
        // captured cancel object is shared, so it can be asked before this is used.
        std::shared_ptr<abort_callback_impl> cancel = m_cancel;
        v2->set_refresh_notify(tlyn::callback_from_function([cancel, this](uint32_t code) {
            if (cancel->is_aborting()) return;
            defer([this, code] {
                if (m_cancel->is_aborting()) return;
                if (code == 1) store_binding(this->playlist(), *m_client, m_flags);
                delay_action(action_refresh, {}, nullptr);
            });
        }));
    }
    // For a list that is not kept sorted, remembers where each track stood while autoplaylists are
    // still settling, so that early refreshes can put the tracks back in that order.
    if ((m_flags & autoplaylist_flag_keep_sorted) == 0 && !autoplaylists_settled()) {
        metadb_handle_list_t items;
        playlist_helpers::items_in_mask(*m_playlists, playlist, items, zcl::bit_array_true());
        auto order = std::make_shared<startup_order>();
        bool repeated = false;
        // A repeated track has no single old place: for A, B, A the third emplace fails and no
        // order is remembered.
        for (std::size_t k = 0; k < items.get_count() && !repeated; ++k)
            repeated = !order->emplace(items[k].get_ptr(), k).second;
        if (!repeated && !order->empty()) m_startup = std::move(order);
    }
    delay_action(action_refresh, {}, nullptr);
}

autoplaylist_instance_impl::~autoplaylist_instance_impl() {
    // Aborting first makes queued calls and a worker's late result drop out before they reach this
    // object.
    m_cancel->abort();
    if (m_lock.is_valid() && m_lock->playlist() != SIZE_MAX)
        m_playlists->playlist_lock_uninstall(m_lock->playlist(), m_lock);
    m_library->unregister_callback_v2(this);
}

void autoplaylist_instance_impl::install_lock(std::size_t playlist) {
    service_ptr_t<autoplaylist_lock> lock =
        new service_impl_t<autoplaylist_lock>(m_client, playlist, m_flags);
    // m_lock is assigned only after the install succeeds, so a refused lock is not kept.
    if (!m_playlists->playlist_lock_install(playlist, lock)) throw exception_autoplaylist_lock_failure();
    m_lock = lock;
}

void autoplaylist_instance_impl::set_flags(uint32_t flags) {
    if (flags == m_flags) return;
    m_flags = flags;
    const std::size_t index = playlist();
    store_binding(index, *m_client, flags);
    // The lock was built with the old flags, so it is replaced by a new one, not updated.
    if (m_lock.is_valid()) {
        if (index != SIZE_MAX) m_playlists->playlist_lock_uninstall(index, m_lock);
        m_lock->forget_playlist();
        m_lock.release();
    }
    if (index != SIZE_MAX) install_lock(index);
    delay_action(action_refresh, {}, nullptr);
}

// Stops work on the playlist without destroying the instance. The library registration stays until
// the destructor, and changes reported in between are queued but dropped by the abort check in
// defer().
void autoplaylist_instance_impl::detach() {
    if (m_lock.is_valid()) {
        if (m_lock->playlist() != SIZE_MAX) m_playlists->playlist_lock_uninstall(m_lock->playlist(), m_lock);
        m_lock->forget_playlist();
        m_lock.release();
    }
    m_cancel->abort();
}

void autoplaylist_instance_impl::on_items_added(const metadb_handle_list_t& items) {
    delay_action(action_added, items, nullptr);
}
void autoplaylist_instance_impl::on_items_removed(const metadb_handle_list_t& items) {
    delay_action(action_removed, items, nullptr);
}
void autoplaylist_instance_impl::on_items_modified(const metadb_handle_list_t& items,
                                                   metadb_io_callback_v2_data& data) {
    delay_action(action_modified, items, &data);
}

void autoplaylist_instance_impl::delay_action(action_type type, const metadb_handle_list_t& tracks,
                                              metadb_io_callback_v2_data* data) {
    if (core_api::is_shutting_down()) return;
    // The arguments belong to the caller and the job runs after the call has returned, so it gets
    // its own list and records.
    auto copied = std::make_shared<handle_vector>(as_vector(tracks));
    std::shared_ptr<copied_change_data> records;
    if (data) records = std::make_shared<copied_change_data>(tracks.get_count(), *data);
    defer([this, type, copied, records] { on_delayed_action(type, copied, records); });
}

// Posts one call per job, though a single run_pending() may drain several; the calls left over
// find an empty queue.
void autoplaylist_instance_impl::defer(std::function<void()> job) {
    m_pending.push_back(std::move(job));
    std::shared_ptr<abort_callback_impl> cancel = m_cancel;
    tlyn::postToMainThread([cancel, this] {
        if (!cancel->is_aborting()) run_pending();
    });
}

void autoplaylist_instance_impl::run_pending() {
    // The queue waits while a worker computes, so the next job's snapshot already holds the
    // previous result. A removal reported during an addition thus runs once the added tracks are
    // in the playlist, where it can find them.
    while (!m_busy && !m_pending.empty()) {
        // Moved out and popped before the call, because a job may itself append to the queue.
        std::function<void()> job = std::move(m_pending.front());
        m_pending.pop_front();
        job();
        if (m_cancel->is_aborting()) return;
    }
    // The remembered order is dropped once nothing is queued or running and the library is idle.
    // From then on new tracks are simply appended, unless the list is kept sorted.
    if (m_pending.empty() && !m_busy && m_startup && !library_is_busy()) m_startup.reset();
}

void autoplaylist_instance_impl::on_delayed_action(action_type type,
                                                   const std::shared_ptr<handle_vector>& tracks,
                                                   const std::shared_ptr<copied_change_data>& data) {
    // Removed tracks need no answer from the provider, so they skip the computation.
    if (type == action_removed) {
        remove_entries(by_address(*tracks));
        return;
    }
    auto state = std::make_shared<computation>();
    state->client = m_client;
    state->type = type;
    if (type == action_refresh) {
        if (m_own_items) {
            state->use_provider_search = true;
        } else {
            metadb_handle_list_t all;
            m_library->get_all_items(all);
            state->candidates = as_vector(all);
        }
    } else {
        // Keeps the order of the callback, because the records in data line up with the candidates
        // by position.
        state->candidates = *tracks;
    }
    // Read when the job runs, not when the change was reported, so edits made by earlier jobs are
    // included.
    if (playlist() != SIZE_MAX) {
        metadb_handle_list_t items;
        playlist_helpers::items_in_mask(*m_playlists, playlist(), items, zcl::bit_array_true());
        state->snapshot = as_vector(items);
    }
    state->keep_sorted = (m_flags & autoplaylist_flag_keep_sorted) != 0;
    state->data = data;
    state->startup = m_startup;
    state->cancel = m_cancel;
    run_async(state);
}

void autoplaylist_instance_impl::run_async(const std::shared_ptr<computation>& state) {
    // The synchronous path never sets m_busy: the plan is applied before the next job starts.
    if (!m_async) {
        compute(*state);
        apply(*state);
        return;
    }
    m_busy = true;
    std::shared_ptr<abort_callback_impl> cancel = m_cancel;
    auto job = [this, state, cancel] {
        std::string failure;
        try {
            compute(*state);
        } catch (const exception_aborted&) {
            // An abort by the instance ends here. The same exception while the instance is still
            // active, which the sorting in compute() can pass on, is reported as a failure so that
            // m_busy gets cleared.
            if (cancel->is_aborting()) return;
            failure = exception_aborted().what();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (cancel->is_aborting()) return;
        // A failed computation still ends: later changes must not wait for
        // it forever.
        tlyn::postToMainThread([this, state, cancel, failure] {
            if (cancel->is_aborting()) return;
            m_busy = false;
            if (failure.empty()) {
                apply(*state);
            } else {
                zcl::stringLite name;
                if (playlist() != SIZE_MAX) m_playlists->playlist_get_name(playlist(), name);
                console_line() << "Autoplaylist \"" << name.c_str()
                               << "\" could not be updated: " << failure.c_str();
            }
            // Calls posted for jobs that arrived meanwhile found m_busy set and returned, so the
            // queue has to be restarted from here.
            run_pending();
        });
    };
    run_on_worker(std::move(job));
}

void autoplaylist_instance_impl::apply(const computation& state) {
    const std::size_t index = playlist();
    if (index == SIZE_MAX) return;
    // Removal comes first because order was worked out for the list after it. With 5 entries, 2
    // removed and 3 added, count is 3 and order has 6 indices.
    if (!state.to_remove.empty()) remove_entries(state.to_remove);
    // The earlier value is put back instead of false, so an edit nested in another leaves the
    // outer one marked.
    const bool was = m_lock->internal_edit;
    m_lock->internal_edit = true;
    const std::size_t count = m_playlists->playlist_get_item_count(index);
    if (!state.to_add.empty()) {
        m_playlists->playlist_insert_items(index, count, as_list(state.to_add), zcl::bit_array_range(0, 0));
        // The size test drops an order that no longer fits the length of the playlist.
        if (!state.order.empty() && state.order.size() == count + state.to_add.size())
            m_playlists->playlist_reorder_items(index, state.order.data(), state.order.size());
    } else if (!state.order.empty() && state.order.size() == count && !is_identity(state.order)) {
        m_playlists->playlist_reorder_items(index, state.order.data(), state.order.size());
    }
    m_lock->internal_edit = was;
}

// Expects address order, since contains() searches the list. Entries are matched by handle, not
// position, and tracks that are not in the playlist are ignored.
void autoplaylist_instance_impl::remove_entries(const handle_vector& sorted) {
    const std::size_t index = playlist();
    if (index == SIZE_MAX) return;
    metadb_handle_list_t items;
    playlist_helpers::items_in_mask(*m_playlists, index, items, zcl::bit_array_true());
    zcl::bit_array_bytes mask(items.get_count());
    bool any = false;
    for (std::size_t k = 0; k < items.get_count(); ++k) {
        if (!contains(sorted, items[k])) continue;
        mask.set(k, true);
        any = true;
    }
    // Candidates that failed the filter are often not in the playlist at all; then no edit is
    // made.
    if (!any) return;
    const bool was = m_lock->internal_edit;
    m_lock->internal_edit = true;
    m_playlists->playlist_remove_items(index, mask);
    m_lock->internal_edit = was;
}

} // namespace autoplaylist

// Filter objects: creation with their refresh registration, the four ways a
// list is evaluated, and searching with sort keys.
#include "player/titleformat/search/search_filter_impl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/titleformat/search/query_parser.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/service/tamsort.h"

namespace search_tools {

// Uses the unit and epoch of time_period, so time bounds compare directly with periods read from
// text. One second after 1970 is 1000000000 ns, which divided by 100 adds 10000000 to the epoch
// value.
uint64_t system_filetime_now() {
    // 100 ns units between 1601-01-01 and 1970-01-01.
    constexpr uint64_t unix_epoch = 116444736000000000ull;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return unix_epoch +
           static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

namespace {

// Told of every evaluated item, on whichever thread evaluated it. Calls for
// different items may run at once; each writes only its item's slots.
using item_result = std::function<void(query_scratch& scratch, std::size_t index, bool matched,
                                       metadb_handle_v4& handle, const metadb_v2_rec_t& record)>;

// Passed where no record was fetched: for items an index does not hold, and for queries that read
// no info. Worker threads share it, so it must stay constant.
const metadb_v2_rec_t empty_record{};

// Runs item(scratch, i) for every i below n on the CPU thread pool, one
// worker per tracks_per_worker items (capped by the pool), the workers taking
// item numbers from one counter. The first failure stops the others and is
// rethrown once all have ended.
void run_on_pool(std::size_t n, const std::function<void(query_scratch&, std::size_t)>& item) {
    service_ptr_t<tlyn::cpuThreadPool> pool = std_api_get<tlyn::cpuThreadPool>();
    // Rounds up, so a started portion gets its own worker: if tracks_per_worker were 100, 101
    // items would ask for (101 + 99) / 100 = 2.
    const std::size_t workers = pool->numThreads((n + tracks_per_worker - 1) / tracks_per_worker);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // The entry captures this function's locals by reference, so the call must not return before
    // the last worker has ended.
    pool->runMulti(tlyn::threadEntry::make([&] {
                       // One scratch per worker: its text buffers are reused from item to item
                       // without locking.
                       query_scratch scratch;
                       try {
                           // The atomic increment gives each index to one worker. The counter may
                           // run past n, once per worker, which is why the bound is tested on the
                           // value taken. Relaxed order is enough for the flag, as it just stops
                           // the work sooner; a worker may still finish an item after another has
                           // failed.
                           for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next++) < n;)
                               item(scratch, i);
                       } catch (...) {
                           failed = true;
                           throw;
                       }
                   }),
                   workers, true);
}

// Adapts a plain function to the parallel record query. Each context the query prepares is a
// scratch of its own, so records handled under different contexts do not share buffers.
class parallel_records final : public metadb_query_multi_parallel_callback {
public:
    explicit parallel_records(
        const std::function<void(query_scratch&, std::size_t, const metadb_v2_rec_t&)>& item)
        : m_item(item) {}
    void* prepare_context() override { return new query_scratch(); }
    void on_record(std::size_t index, const metadb_v2_rec_t& record, void* context) override {
        m_item(*static_cast<query_scratch*>(context), index, record);
    }
    void release_context(void* context) override { delete static_cast<query_scratch*>(context); }

private:
    // Kept by reference, so the function object must outlive the query. Callers therefore store
    // their lambda in a named std::function first; passing the lambda directly would bind this to
    // a temporary that is gone after construction.
    const std::function<void(query_scratch&, std::size_t, const metadb_v2_rec_t&)>& m_item;
};

// Evaluates every item of the list with exactly one of four strategies:
// from an index's records, from change-notification records, from records
// fetched in parallel, or without records when the query reads no info.
void evaluate(const query_matcher& root, bool needs_info, const metadb_handle_list_t& list,
              const item_result& result, tamberlyne_io::abort_callback& abort,
              metadb_io_callback_v2_data* data, const search_index_data_t* index) {
    const std::size_t n = list.get_count();
    if (n == 0) return;
    // The step shared by the strategies. Checking for an abort per item lets a long evaluation
    // stop early, by way of the exception.
    const auto test_item = [&](query_scratch& scratch, std::size_t i, const metadb_v2_rec_t& record,
                               const query_index_record* index_record) {
        tamberlyne_io::throw_exception_aborted(abort);
        metadb_handle_v4_ptr handle = metadb_handle_full(list[i]);
        const bool matched = test_track(root, *handle, record, scratch, index_record);
        result(scratch, i, matched, *handle, record);
    };
    // An index takes precedence, even over notification records and even when the query reads no
    // info.
    if (index) {
        run_on_pool(n, [&](query_scratch& scratch, std::size_t i) {
            tamberlyne_io::throw_exception_aborted(abort);
            const auto found = index->find(list[i].get_ptr());
            // An item the index does not hold is reported as unmatched without asking the query,
            // so a negated condition does not find it either.
            if (found == index->end()) {
                metadb_handle_v4_ptr handle = metadb_handle_full(list[i]);
                result(scratch, i, false, *handle, empty_record);
                return;
            }
            const search_index_rec_t& rec = found->second;
            const query_index_record index_record{rec.all_fields.c_str(), rec.path.c_str()};
            test_item(scratch, i, rec.record, &index_record);
        });
    } else if (needs_info && data) {
        // Runs on the calling thread with a single scratch. Records are taken by list position, so
        // data must describe the same items in the same order as list.
        query_scratch scratch;
        for (std::size_t i = 0; i < n; ++i)
            test_item(scratch, i, data->get(i), nullptr);
    } else if (needs_info) {
        const std::function<void(query_scratch&, std::size_t, const metadb_v2_rec_t&)> item =
            [&](query_scratch& scratch, std::size_t i, const metadb_v2_rec_t& record) {
                test_item(scratch, i, record, nullptr);
            };
        parallel_records callback(item);
        metadb_v2::get()->queryMultiParallel(list, callback);
    } else {
        run_on_pool(
            n, [&](query_scratch& scratch, std::size_t i) { test_item(scratch, i, empty_record, nullptr); });
    }
    // An abort set after the last item was tested still throws, so a normal return means that this
    // final check, too, saw no abort.
    tamberlyne_io::throw_exception_aborted(abort);
}

// direction is 1 for ascending and -1 for descending; key_sorter multiplies the comparison result
// by it.
struct sort_key {
    service_ptr_t<titleformat_object> script;
    int direction;
};

// Sorts the list positions in order and leaves the keys where they are. With order {2, 5, 7},
// compare(0, 2) looks at keys[2] and keys[7]. Items in order must have one key per sorter.
class key_sorter final : public zcl::sort_callback {
public:
    key_sorter(std::vector<std::size_t>& order, const std::vector<std::vector<std::u16string>>& keys,
               const std::vector<sort_key>& sorters)
        : m_order(order), m_keys(keys), m_sorters(sorters) {}
    int compare(std::size_t i, std::size_t j) override {
        const std::vector<std::u16string>& a = m_keys[m_order[i]];
        const std::vector<std::u16string>& b = m_keys[m_order[j]];
        for (std::size_t k = 0; k < m_sorters.size(); ++k) {
            // Logical order, then code units: only identical keys are equal.
            const int r = zcl::compare_logical_wide(a[k].c_str(), b[k].c_str());
            // The result is reduced to its sign before the direction is applied: -5 in a
            // descending sort becomes 1. Later keys count only when the earlier ones are equal.
            if (r != 0) return (r < 0 ? -1 : 1) * m_sorters[k].direction;
        }
        return 0;
    }
    void swap(std::size_t i, std::size_t j) override { std::swap(m_order[i], m_order[j]); }

private:
    std::vector<std::size_t>& m_order;
    const std::vector<std::vector<std::u16string>>& m_keys;
    const std::vector<sort_key>& m_sorters;
};

// Builds the keys once per item, already converted to wide text, so that the many comparisons of a
// sort neither run scripts nor convert anything.
void make_keys(std::vector<std::u16string>& out, const std::vector<sort_key>& sorters,
               metadb_handle_v4& handle, const metadb_v2_rec_t& record, query_scratch& scratch) {
    out.resize(sorters.size());
    for (std::size_t k = 0; k < sorters.size(); ++k) {
        // The address of the sort key selects the buffer, so sorters must not be resized while
        // keys are being made.
        zcl::stringLite& text = scratch.get(&sorters[k]);
        handle.format_title_record(record, nullptr, text, sorters[k].script.get_ptr(), nullptr);
        out[k] = zcl::wstring_from_utf8(text.c_str(), text.length());
    }
}

} // namespace

search_filter::ptr make_filter(const char* text, const completion_notify::ptr& refresh, uint32_t flags) {
    const unsigned parse_flags =
        parse_top_level |
        ((flags & search_filter_manager_v2::flag_allow_sort) ? unsigned(parse_sort_allowed) : 0u);
    // Null text counts as empty. Parsing comes before the filter object is created, so a syntax
    // error reaches the caller with nothing registered yet. No settings are passed, hence those of
    // the process apply.
    query_matcher_ptr root = parse(text ? text : "", parse_flags);
    return search_filter::ptr(new service_impl_main_thread_t<search_filter_impl>(
        std::move(root), text ? text : "", flags, refresh));
}

} // namespace search_tools

using namespace search_tools;

// needs_info is asked of m_root, as root has been moved from by then. Members are initialized in
// the order of their declaration, so m_root has to be declared before m_needs_info.
search_filter_impl::search_filter_impl(query_matcher_ptr root, std::string text, uint32_t flags,
                                       const completion_notify::ptr& refresh)
    : m_root(std::move(root)), m_text(std::move(text)), m_needs_info(m_root->needs_info()), m_flags(flags) {
    uint64_t interval = 0;
    // True for queries whose result changes with time, such as a DURING LAST window. Without
    // refresh the window is fixed at the creation time; otherwise the tick service keeps moving
    // it.
    if (tree_refresh_interval(*m_root, interval)) {
        if (flags & search_filter_manager_v2::flag_no_refresh) {
            tree_set_now(*m_root, system_filetime_now());
        } else {
            // Thrown before registration because the destructor does not run for an object whose
            // constructor failed, and the service would be left with a dangling client.
            if (refresh.is_empty()) throw exception_no_refresh();
            // The service calls back at once; the callback is installed only
            // afterwards, so that first call notifies nobody.
            time_tick_service::get()->register_client(this, interval);
            m_registered = true;
        }
    }
    m_refresh = refresh;
}

search_filter_impl::~search_filter_impl() {
    // Filters that do not depend on time, or were made with flag_no_refresh, were never
    // registered.
    if (m_registered) time_tick_service::get()->unregister_client(this);
}

// The time is moved first: a listener that evaluates the filter again from within the notification
// must already see the new window.
void search_filter_impl::on_time_tick(uint64_t time) {
    tree_set_now(*m_root, time);
    if (m_refresh.is_valid()) m_refresh->on_completion(0);
}

// The file_info argument is ignored; the track goes through the same evaluation as a list of one,
// with no way to cancel it.
bool search_filter_impl::test(const metadb_handle_ptr& handle, const file_info*) {
    metadb_handle_list_t list;
    list.add_item(handle);
    bool out = false;
    test_multi_ex(list, &out, tamberlyne_io::g_abort_dummy);
    return out;
}

void search_filter_impl::test_multi(const metadb_handle_list_t& list, bool* out) {
    test_multi_ex(list, out, tamberlyne_io::g_abort_dummy);
}

void search_filter_impl::test_multi_ex(const metadb_handle_list_t& list, bool* out,
                                       tamberlyne_io::abort_callback& abort) {
    test_v4(list, nullptr, out, abort);
}

// The script may come from a plain condition, as time comparisons offer one too; has_sort_clause
// is the call that asks about a sort clause.
bool search_filter_impl::get_sort_pattern(service_ptr_t<titleformat_object>& script, int& direction) {
    return m_root->get_sort(script, direction);
}

bool search_filter_impl::has_sort_clause() {
    return m_root->is_sort_clause();
}

void search_filter_impl::test_v4(const metadb_handle_list_t& list, metadb_io_callback_v2_data* data,
                                 bool* out, tamberlyne_io::abort_callback& abort) {
    // Cleared up front, so that after an abort or a failure the positions not reached read as
    // unmatched instead of holding old values.
    std::fill(out, out + list.get_count(), false);
    evaluate(
        *m_root, m_needs_info, list,
        [out](query_scratch&, std::size_t i, bool matched, metadb_handle_v4&, const metadb_v2_rec_t&) {
            out[i] = matched;
        },
        abort, data, nullptr);
}

void search_filter_impl::index_test(const search_index_data_t& index, const metadb_handle_list_t& list,
                                    bool* out, tamberlyne_io::abort_callback& abort) {
    std::fill(out, out + list.get_count(), false);
    evaluate(
        *m_root, m_needs_info, list,
        [out](query_scratch&, std::size_t i, bool matched, metadb_handle_v4&, const metadb_v2_rec_t&) {
            out[i] = matched;
        },
        abort, nullptr, &index);
}

std::unique_ptr<query_node> search_filter_impl::node_tree() {
    // Reports the matching mode of the process settings, the same ones make_filter parsed the
    // query with.
    return export_tree(*m_root, m_text.c_str(), query_settings_process().asymmetric);
}

tlyn::array::ptr search_filter_impl::search(const metadb_handle_list_t& list, uint32_t flags, uint32_t,
                                            tamberlyne_io::abort_callback& abort) {
    return search_impl(list, flags, abort, nullptr);
}

tlyn::array::ptr search_filter_impl::search_with_index(const search_index_data_t& index,
                                                       const metadb_handle_list_t& list, uint32_t flags,
                                                       tamberlyne_io::abort_callback& abort) {
    return search_impl(list, flags, abort, &index);
}

tlyn::array::ptr search_filter_impl::search_impl(const metadb_handle_list_t& list, uint32_t flags,
                                                 tamberlyne_io::abort_callback& abort,
                                                 const search_index_data_t* index) {
    const std::size_t n = list.get_count();
    // vector<bool> packs bits; workers write neighbouring items at once.
    std::unique_ptr<bool[]> matched(new bool[n]());

    std::vector<sort_key> sorters;
    // The query's own sort comes first and the incoming sort script breaks its ties. Without
    // flag_sort there are no sorters, and matches keep the order of the list.
    if (flags & search_filter_v4::flag_sort) {
        sort_key own;
        if (m_root->get_sort(own.script, own.direction)) sorters.push_back(own);
        sorters.push_back({playlist_incoming_item_filter_v4::get()->get_incoming_sort_script(), 1});
    }
    bool keys_need_info = false;
    for (const sort_key& k : sorters)
        keys_need_info = keys_need_info || k.script->needs_info();

    // Sized before the workers start, so each fills its own element and the outer vector never
    // moves under them. Unmatched items keep an empty inner vector.
    std::vector<std::vector<std::u16string>> keys(sorters.empty() ? 0 : n);
    // One pass is enough when no keys are wanted, when the test fetches records anyway, when the
    // keys need none, or when an index has them at hand.
    if (sorters.empty() || m_needs_info || !keys_need_info || index) {
        evaluate(
            *m_root, m_needs_info, list,
            [&](query_scratch& scratch, std::size_t i, bool ok, metadb_handle_v4& handle,
                const metadb_v2_rec_t& record) {
                matched[i] = ok;
                // Keys are made while the record is still available, and for matches alone, since
                // unmatched items never reach the sort.
                if (ok && !sorters.empty()) make_keys(keys[i], sorters, handle, record, scratch);
            },
            abort, nullptr, index);
    } else {
        // Only the keys read info: fetch records for the matches alone.
        evaluate(
            *m_root, m_needs_info, list,
            [&](query_scratch&, std::size_t i, bool ok, metadb_handle_v4&, const metadb_v2_rec_t&) {
                matched[i] = ok;
            },
            abort, nullptr, nullptr);
        // positions leads from a hit back to its place in the list. If items 2 and 5 matched,
        // positions is {2, 5}, and the record of hit 1 fills keys[5].
        metadb_handle_list_t hits;
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < n; ++i)
            if (matched[i]) {
                hits.add_item(list[i]);
                positions.push_back(i);
            }
        if (!positions.empty()) {
            const std::function<void(query_scratch&, std::size_t, const metadb_v2_rec_t&)> item =
                [&](query_scratch& scratch, std::size_t h, const metadb_v2_rec_t& record) {
                    metadb_handle_v4_ptr handle = metadb_handle_full(hits[h]);
                    make_keys(keys[positions[h]], sorters, *handle, record, scratch);
                };
            parallel_records callback(item);
            metadb_v2::get()->queryMultiParallel(hits, callback);
        }
    }

    // Collected in ascending order, so this is already the final result when there is nothing to
    // sort by.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i)
        if (matched[i]) order.push_back(i);
    if (!sorters.empty() && order.size() > 1) {
        key_sorter sorter(order, keys, sorters);
        const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
        // 8191 matches are sorted on one thread, 8192 on two and 20000 on four, as far as the
        // hardware has them. hardware_concurrency may report 0 when the number is unknown, hence
        // the minimum of 1 above.
        const std::size_t threads = order.size() > 8191 ? std::min(order.size() / 4096, hardware) : 1;
        tamsort::newsort(sorter, order.size(), threads, abort);
    }
    std::vector<service_ptr> items;
    items.reserve(order.size());
    // Handles are picked by sorted position; the caller's list itself is not reordered.
    for (std::size_t i : order)
        items.emplace_back(list[i].get_ptr());
    return tlyn::makeArrayFixed(std::move(items));
}

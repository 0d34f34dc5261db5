/*
 * Tells metadb callbacks which tracks changed. A change list is put in pointer order without
 * duplicates, the callbacks of the service list and of the two dynamic registries are gathered
 * into one list, and they run on the calling thread by falling priority. Callbacks of the v2 kind
 * also get an object that queries the records when first asked, so a change nobody inspects costs
 * no query.
 */
#include "player/metadb/metadb_io_dispatch.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/shared/crash_info.h"
#include "player/metadb/metadb_handle_impl.h"
#include "sdk/service/core_api.h"

namespace metadb2 {

namespace {

std::set<metadb_io_callback_dynamic*>& dynamic_v1() {
    // Allocated once and never destroyed, so the set can still be used while static objects are
    // being torn down.
    static auto* registry = new std::set<metadb_io_callback_dynamic*>();
    return *registry;
}
std::set<metadb_io_callback_v2_dynamic*>& dynamic_v2() {
    static auto* registry = new std::set<metadb_io_callback_v2_dynamic*>();
    return *registry;
}

// Fetches the records of every handle at the first request, once, whichever
// thread asks.
class change_data final : public metadb_io_callback_v2_data {
public:
    explicit change_data(const metadb_handle_list_t& handles) : m_handles(handles) {}
    metadb_v2_rec_t get(std::size_t index) override {
        // Other threads wait here until the first one has filled the records. If the query throws,
        // the flag stays unset and the next get queries again.
        std::call_once(m_once, [this] {
            m_records.resize(m_handles.get_count());
            struct collect final : metadb_query_multi_callback {
                std::vector<metadb_v2_rec_t>& out;
                explicit collect(std::vector<metadb_v2_rec_t>& o) : out(o) {}
                void on_record(std::size_t i, const metadb_v2_rec_t& r) override { out[i] = r; }
            } c(m_records);
            metadb_impl::instance().queryMulti(m_handles, c);
        });
        return m_records.at(index);
    }
    bool fetched() const { return !m_records.empty(); }

private:
    // Only a reference: the list and this object live as long as the trigger call, so a callback
    // must not keep the data for later.
    const metadb_handle_list_t& m_handles;
    std::once_flag m_once;
    std::vector<metadb_v2_rec_t> m_records;
};

void trigger(const metadb_handle_list_t& sorted, bool refresh_only) {
    uCallStackTracker label("metadb_io_callback::on_changed_sorted");
    change_data data(sorted);
    struct call {
        double priority;
        std::function<void()> run;
    };
    // Gathered in full before the first call, so a callback registered by a running one first
    // hears of the next change.
    std::vector<call> calls;
    calls.reserve(256);
    service_enum_t<metadb_io_callback> services;
    service_ptr_t<metadb_io_callback> service;
    while (services.next(service)) {
        service_ptr_t<metadb_io_callback_v2> v2;
        if (service->service_query_t(v2)) {
            calls.push_back({v2->get_callback_priority(), [v2, &sorted, &data, refresh_only] {
                                 v2->on_changed_sorted_v2(sorted, data, refresh_only);
                             }});
        } else {
            // Callbacks without a priority count as 0: a v2 callback at 5 runs before them, one at
            // -5 after them.
            calls.push_back(
                {0, [service, &sorted, refresh_only] { service->on_changed_sorted(sorted, refresh_only); }});
        }
    }
    for (auto* cb : dynamic_v2())
        calls.push_back({cb->get_callback_priority(), [cb, &sorted, &data, refresh_only] {
                             cb->on_changed_sorted_v2(sorted, data, refresh_only);
                         }});
    for (auto* cb : dynamic_v1())
        calls.push_back({0, [cb, &sorted, refresh_only] { cb->on_changed_sorted(sorted, refresh_only); }});
    // The sort is not stable, so callbacks of equal priority run in no promised order.
    std::sort(calls.begin(), calls.end(),
              [](const call& a, const call& b) { return a.priority > b.priority; });
    for (auto& c : calls)
        c.run();
}

} // namespace

void sort_unique_by_identity(metadb_handle_list_t& handles) {
    // std::less gives a total order even for pointers to unrelated objects, which a plain < does
    // not promise.
    std::sort(handles.begin(), handles.end(), [](const metadb_handle_ptr& a, const metadb_handle_ptr& b) {
        return std::less<const void*>()(a.get_ptr(), b.get_ptr());
    });
    // Equal handles are now neighbours, so comparing with the last kept one is enough. A A B keeps
    // A, skips the second A, moves B to slot 1 and ends with a count of 2.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < handles.get_count(); ++i) {
        if (kept > 0 && handles[kept - 1] == handles[i]) continue;
        if (kept != i) handles[kept] = std::move(handles[i]);
        ++kept;
    }
    handles.set_count(kept);
}

void dispatch_changes(const metadb_handle_list_t& handles, bool refresh_only) {
    if (core_api::is_shutting_down()) return;
    if (handles.get_count() == 0) return;
    // A single handle is already sorted and unique, so the caller's list is passed on without a
    // copy.
    if (handles.get_count() == 1) {
        trigger(handles, refresh_only);
        return;
    }
    metadb_handle_list_t sorted(handles);
    sort_unique_by_identity(sorted);
    trigger(sorted, refresh_only);
}

void add_callback(metadb_io_callback_dynamic* callback) {
    // A set holds each pointer once, so adding a callback twice still gives one call per change,
    // and one removal undoes both.
    dynamic_v1().insert(callback);
}
void remove_callback(metadb_io_callback_dynamic* callback) {
    dynamic_v1().erase(callback);
}
void add_callback_v2(metadb_io_callback_v2_dynamic* callback) {
    dynamic_v2().insert(callback);
}
void remove_callback_v2(metadb_io_callback_v2_dynamic* callback) {
    dynamic_v2().erase(callback);
}

} // namespace metadb2

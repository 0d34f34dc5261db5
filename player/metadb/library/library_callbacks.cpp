// The library callback registry, its dispatch, and the track database
// listener that forwards changes of library tracks.
#include "player/metadb/library/library_callbacks.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_info.h"
#include "player/metadb/library/library_manager_impl.h"
#include "sdk/service/core_api.h"

namespace tlyn_library {

namespace {

// Exactly one of the first three is set.
struct registry_entry {
    // The registry holds run-time callbacks by raw pointer and never deletes them, so a callback
    // must stay alive until its unregister call.
    library_callback_dynamic* dynamic = nullptr;
    library_callback_dynamic_v2* dynamic_v2 = nullptr;
    service_ptr_t<library_callback> service;
    // Stays 0.0 for a run-time callback until callbacks_set_priority changes it; a service gets
    // its own value while the registry is built.
    double priority = 0.0;
};

// The flag records that the services were enumerated, which an empty entry list could not tell,
// since there may be no services.
struct registry {
    bool built = false;
    std::vector<registry_entry> entries;
};

// A function-local static exists from the first call on, whatever order static objects elsewhere
// are constructed in.
registry& g_registry() {
    static registry r;
    return r;
}

// Highest priority first; entries of equal priority keep their order.
void sort_registry() {
    auto& entries = g_registry().entries;
    std::stable_sort(entries.begin(), entries.end(), [](const registry_entry& a, const registry_entry& b) {
        // The comparison must stay strict: with >= two equal priorities would each come before the
        // other, which std::stable_sort does not allow.
        return a.priority > b.priority;
    });
}

// Dispatch walks a copy, so an entry removed by mistake during a call cannot
// leave the walk pointing into freed storage.
std::vector<registry_entry> snapshot() {
    // Building first lets a dispatch that precedes any registration still reach the services.
    callbacks_ensure_built();
    return g_registry().entries;
}

// The member pointer selects the kind of callback, so one body serves both unregister functions.
// callback must not be null, because null equals the unused member of entries of another kind. A
// callback registered twice loses both entries; an unknown one changes nothing.
template <typename Pointer> void remove_where(Pointer registry_entry::*member, Pointer callback) {
    auto& entries = g_registry().entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const registry_entry& e) { return e.*member == callback; }),
                  entries.end());
}

} // namespace

// Run-time registration calls this before it appends, so services stand ahead of run-time
// callbacks of equal priority.
void callbacks_ensure_built() {
    registry& r = g_registry();
    if (r.built) return;
    // Set before any service is created: if creating one leads back into the registry, the nested
    // call returns above instead of starting a second enumeration.
    r.built = true;
    r.entries.reserve(32);
    service_class_enum e(library_callback::class_guid);
    const std::size_t count = e.count();
    for (std::size_t n = 0; n < count; ++n) {
        service_ptr found;
        // The registry counted the service, so failing to make it is a fault.
        if (!e.next(found)) uBugCheck("library_callback: service creation failed");
        registry_entry entry;
        // The enumeration runs over library_callback::class_guid, which is what the downcast
        // without a query rests on.
        entry.service = static_cast<library_callback*>(found.get_ptr());
        entry.priority = metadb_get_service_priority(*found);
        r.entries.push_back(std::move(entry));
    }
    sort_registry();
}

// A callback registered during a dispatch is first called by the next dispatch, since the running
// one walks its own copy.
void callbacks_register(library_callback_dynamic* callback) {
    core_api::ensure_main_thread();
    callbacks_ensure_built();
    registry_entry entry;
    entry.dynamic = callback;
    g_registry().entries.push_back(entry);
}

void callbacks_unregister(library_callback_dynamic* callback) {
    core_api::ensure_main_thread();
    remove_where(&registry_entry::dynamic, callback);
}

// Storing the pointer in dynamic_v2 is what makes the callback reachable for
// callbacks_set_priority, for the records of modified tracks and for the initialized notification.
void callbacks_register_v2(library_callback_dynamic_v2* callback) {
    core_api::ensure_main_thread();
    callbacks_ensure_built();
    registry_entry entry;
    entry.dynamic_v2 = callback;
    g_registry().entries.push_back(entry);
}

void callbacks_unregister_v2(library_callback_dynamic_v2* callback) {
    core_api::ensure_main_thread();
    remove_where(&registry_entry::dynamic_v2, callback);
}

// The sort covers the whole registry, not just this entry: priorities standing as 5, -1, 0 become
// 5, 0, -1. For an unregistered callback no priority changes.
void callbacks_set_priority(library_callback_dynamic_v2* callback, double priority) {
    callbacks_ensure_built();
    auto& entries = g_registry().entries;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const registry_entry& e) { return e.dynamic_v2 == callback; });
    if (it != entries.end()) it->priority = priority;
    sort_registry();
}

// The last branch uses the service pointer untested, relying on an entry having exactly one of its
// three pointers set.
void callbacks_items_added(const metadb_handle_list_t& items) {
    if (items.get_count() == 0) return;
    uCallStackTracker label("library_callback::on_items_added");
    for (const registry_entry& e : snapshot()) {
        if (e.dynamic) {
            e.dynamic->on_items_added(items);
        } else if (e.dynamic_v2) {
            e.dynamic_v2->on_items_added(items);
        } else {
            e.service->on_items_added(items);
        }
    }
}

// A new kind of entry would need its own branch here and in the other dispatch functions, because
// the last branch takes the service pointer to be set.
void callbacks_items_removed(const metadb_handle_list_t& items) {
    if (items.get_count() == 0) return;
    for (const registry_entry& e : snapshot()) {
        if (e.dynamic) {
            e.dynamic->on_items_removed(items);
        } else if (e.dynamic_v2) {
            e.dynamic_v2->on_items_removed(items);
        } else {
            e.service->on_items_removed(items);
        }
    }
}

// An index given to data counts within items. An empty list is not filtered out here; the track
// database listener returns before calling with one.
void callbacks_items_modified(const metadb_handle_list_t& items, metadb_io_callback_v2_data& data) {
    uCallStackTracker label("library_callback::on_items_modified");
    for (const registry_entry& e : snapshot()) {
        if (e.dynamic) {
            e.dynamic->on_items_modified(items);
        } else if (e.dynamic_v2) {
            e.dynamic_v2->on_items_modified(items, data);
        } else if (service_ptr_t<library_callback_v2> v2; e.service->service_query_t(v2)) {
            // A service that answers the v2 query gets this call alone, so it is not told twice of
            // one change.
            v2->on_items_modified_v2(items, data);
        } else {
            e.service->on_items_modified(items);
        }
    }
}

// Plain run-time callbacks are not told. Their entries reach the second test with an empty service
// pointer, so is_valid has to come before the query.
void callbacks_library_initialized() {
    for (const registry_entry& e : snapshot()) {
        if (e.dynamic_v2) {
            e.dynamic_v2->on_library_initialized();
        } else if (service_ptr_t<library_callback_v2> v2;
                   e.service.is_valid() && e.service->service_query_t(v2)) {
            v2->on_library_initialized();
        }
    }
}

void callbacks_reset_for_tests() {
    g_registry() = registry{};
}

// ---- The track database listener ----

namespace {

// The records of the forwarded handles, by their index in the forwarded list.
class picked_records final : public metadb_io_callback_v2_data {
public:
    // Both arguments are kept by reference and must outlive this object. In the forwarder they
    // last for the dispatch, so a callback must not keep the record source after its call returns.
    picked_records(metadb_io_callback_v2_data& source, const std::vector<std::size_t>& indexes)
        : m_source(source), m_indexes(indexes) {}
    // With tracks 1 and 3 forwarded out of five, indexes is {1, 3}, and get(1) asks the source for
    // record 3.
    metadb_v2_rec_t get(std::size_t index) override { return m_source.get(m_indexes.at(index)); }

private:
    metadb_io_callback_v2_data& m_source;
    const std::vector<std::size_t>& m_indexes;
};

// Reads the records of the whole list on the first request for any of them.
class lazy_records final : public metadb_io_callback_v2_data {
public:
    explicit lazy_records(const metadb_handle_list_t& items) : m_items(items) {}
    // Callbacks that never ask for a record cost no database query. Concurrent first requests wait
    // in call_once until the one read is done.
    metadb_v2_rec_t get(std::size_t index) override {
        std::call_once(m_once, [this] {
            try {
                // Sized before the query, so that on_record can store by index in any order.
                m_records.resize(m_items.get_count());
                struct collect final : metadb_query_multi_callback {
                    std::vector<metadb_v2_rec_t>* out;
                    void on_record(std::size_t i, const metadb_v2_rec_t& record) override {
                        (*out)[i] = record;
                    }
                } cb;
                cb.out = &m_records;
                metadb_v2::get()->queryMulti(m_items, cb);
            } catch (const std::exception& e) {
                // Handled inside the call_once body: an exception leaving it would keep the flag
                // unset and make the next get read again.
                uBugCheck((std::string("library_callback: reading records failed: ") + e.what()).c_str());
            }
        });
        return m_records.at(index);
    }

private:
    const metadb_handle_list_t& m_items;
    std::once_flag m_once;
    std::vector<metadb_v2_rec_t> m_records;
};

class library_metadb_forwarder : public metadb_io_callback_v2 {
public:
    // Supplies a record source for the notification that comes without one; both forms then share
    // the filtering below.
    void on_changed_sorted(const metadb_handle_list_t& handles, bool flag) override {
        lazy_records data(handles);
        on_changed_sorted_v2(handles, data, flag);
    }
    void on_changed_sorted_v2(const metadb_handle_list_t& handles, metadb_io_callback_v2_data& data,
                              bool flag) override {
        library_manager_impl& manager = library_manager_impl::get_impl();
        // The earlier value is put back by a destructor, so the early return and an exception
        // restore it too. A nested notification with false inside one with true leaves true behind
        // for the outer one.
        const bool saved = manager.modification_flag;
        manager.modification_flag = flag;
        struct restore {
            library_manager_impl& m;
            bool value;
            ~restore() { m.modification_flag = value; }
        } restore_flag{manager, saved};

        metadb_handle_list_t kept;
        std::vector<std::size_t> indexes;
        // Walking in list order keeps the surviving handles in their sorted order, and indexes[k]
        // is the original position of kept[k].
        for (std::size_t i = 0; i < handles.get_count(); ++i) {
            if (manager.is_item_in_library(handles[i])) {
                kept.add_item(handles[i]);
                indexes.push_back(i);
            }
        }
        if (kept.get_count() == 0) return;
        picked_records picked(data, indexes);
        callbacks_items_modified(kept, picked);
    }
    double get_callback_priority() override { return 0.0; }
};

service_factory_single_t<library_metadb_forwarder, metadb_io_callback> g_forwarder_factory;

} // namespace

} // namespace tlyn_library

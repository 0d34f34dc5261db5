// The library's search access and its activity scopes: the library's search
// index handed to any thread (fetched on the main thread), and a program-wide
// count of open scopes with listeners told of its first open and last close.
#include <exception>
#include <memory>

#include "platform/system/event.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/metadb/library_search.h"
#include "sdk/threads/main_thread_calls.h"

search_index::ptr library_get_search_index(tamberlyne_io::abort_callback& abort) {
    service_ptr_t<search_index_manager> provider = service_get_checked<search_index_manager>();
    if (core_api::is_main_thread()) return provider->get_library_index();
    // The holder outlives a waiter that gave up: the posted call still runs.
    struct holder {
        search_index::ptr index;
        platform::event done{true, false};
    };
    auto result = std::make_shared<holder>();
    tlyn::postToMainThread([result, provider] {
        result->index = provider->get_library_index();
        result->done.set();
    });
    tamberlyne_io::abort_wait_for_event(abort, result->done, -1);
    return result->index;
}

namespace {

class library_search_access_impl : public library_search_access {
public:
    void search_first(const search_filter::ptr& filter, const metadb_handle_list_t& tracks, bool* out,
                      tamberlyne_io::abort_callback& abort) override {
        library_get_search_index(abort)->test(filter, tracks, out, abort);
    }
    tlyn::array::ptr search_second(const search_filter::ptr& filter, uint32_t flags,
                                   tamberlyne_io::abort_callback& abort) override {
        return library_get_search_index(abort)->search(filter, nullptr, flags, abort);
    }
};

service_factory_single_t<library_search_access_impl, library_search_access> g_search_access;

// Open scopes. Main thread only.
int32_t g_open_scopes = 0;

void tell_listeners(bool active) {
    service_enum_t<library_activity_notify> listeners;
    for (service_ptr_t<library_activity_notify> listener; listeners.next(listener);)
        listener->on_library_activity(active);
}

// One open scope; its last release closes it.
class activity_scope_object : public service_base {
public:
    using t_interface = activity_scope_object;
    using t_interface_parent = service_base;
    static constexpr GUID class_guid = {
        0x0345FAE5, 0x8093, 0x45F6, {0x94, 0x2E, 0xD6, 0x0E, 0xBF, 0x07, 0xE9, 0x52}};

    ~activity_scope_object() {
        core_api::ensure_main_thread();
        if (--g_open_scopes != 0) return;
        // A listener's failure must not take the closing scope down with it.
        try {
            tell_listeners(false);
        } catch (const std::exception& e) {
            console_broadcast_labelled("Library activity", e.what());
        }
    }
};

class library_activity_scope_impl : public library_activity_scope {
public:
    service_ptr open_scope() override {
        core_api::ensure_main_thread();
        if (g_open_scopes++ == 0) tell_listeners(true);
        return service_ptr(new service_impl_t<activity_scope_object>());
    }
    bool is_active() override { return g_open_scopes != 0; }
};

service_factory_single_t<library_activity_scope_impl, library_activity_scope> g_activity_scope;

} // namespace

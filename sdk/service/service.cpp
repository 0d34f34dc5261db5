/*
 * Holds the module's factory list and core API pointer, and finds services by class GUID through
 * them. A lookup turns the GUID into a class reference and a count; the three getters differ in
 * how they answer a count other than one, by exception, by false or by the fatal check. The
 * enumeration keeps the same pair and creates the services one index at a time.
 */
#include "sdk/service/service.h"

#include "platform/shared/bugcheck.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

// Constant-initialised, so factories constructed during static initialisation
// find an empty list whatever the order of the module's globals.
service_factory_base* g_service_factory_list = nullptr;
core_api_interface* g_core_api = nullptr;
std::atomic<bool> services_available{false};

service_factory_base::service_factory_base(const GUID& class_guid) noexcept
    : service_factory_base(class_guid, g_service_factory_list) {}

// Keeps the address of class_guid, not a copy, so the GUID must outlive the factory.
service_factory_base::service_factory_base(const GUID& class_guid, service_factory_base*& list) noexcept
    : m_next(list), m_class(&class_guid) {
    // m_next took the old head in the initialiser list, so the chain is whole before the head
    // changes.
    list = this;
}

service_factory_base* service_factory_base::list_head() noexcept {
    return g_service_factory_list;
}

void service_forced_cast_failure() {
    tlyn_bug_check(TLYN_BugCheck_message("forced cast failure"));
}

namespace {

// Without a core API nothing is registered yet: every class counts as empty.
struct class_lookup {
    service_class_ref cls = nullptr;
    std::size_t count = 0;
};

class_lookup lookup(const GUID& guid) {
    class_lookup found;
    if (core_api_interface* api = g_core_api) {
        found.cls = api->find_service_class(guid);
        found.count = api->count_services(found.cls);
    }
    return found;
}

} // namespace

void std_api_get(service_ptr& out, const GUID& guid) {
    const class_lookup found = lookup(guid);
    if (found.count == 0) throw exception_service_not_found();
    if (found.count > 1) throw exception_service_duplicated();
    // A count of one means that lookup found g_core_api set, so the pointer needs no test here.
    g_core_api->create_service(out, found.cls, 0);
}

bool std_api_try_get(service_ptr& out, const GUID& guid) noexcept {
    const class_lookup found = lookup(guid);
    if (found.count != 1) return false;
    g_core_api->create_service(out, found.cls, 0);
    return true;
}

void std_api_get_checked(service_ptr& out, const GUID& guid) {
    const class_lookup found = lookup(guid);
    if (found.count != 1 || !g_core_api->create_service(out, found.cls, 0)) uBugCheck();
}

service_class_enum::service_class_enum(const GUID& guid) {
    const class_lookup found = lookup(guid);
    m_class = found.cls;
    m_count = found.count;
}

bool service_class_enum::next(service_ptr& out) {
    // The count was taken at construction; without a core API it is 0 and the first call already
    // ends the walk.
    if (m_index >= m_count) return false;
    if (!g_core_api->create_service(out, m_class, m_index)) uBugCheck();
    ++m_index;
    return true;
}

bool quit_check::g_can_quit() {
    service_enum_t<quit_check> services;
    service_ptr_t<quit_check> check;
    while (services.next(check)) {
        if (!check->may_quit()) return false;
    }
    return true;
}

namespace service_impl_helper {
bool may_destroy_here() noexcept {
    return core_api::is_main_thread();
}
} // namespace service_impl_helper

void optional_service_object(service_ptr& out) {
    // Emptied first, so that the paths that find no service do not leave the caller's old object
    // in out.
    out.release();
    if (!services_available) return;
    service_ptr_t<optional_object_service> service;
    if (std_api_try_get(service)) out = service->create_object();
}

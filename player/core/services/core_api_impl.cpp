#include "player/core/services/core_api_impl.h"

#include "foundation/zcl/debug_text.h"

#include <cstdio>

#include "platform/system/main_loop.h"
#include "player/core/services/service_registry.h"
#include "sdk/config/cfg_var.h"

main_thread_record& main_thread_record::program() {
    static main_thread_record record;
    return record;
}

void main_thread_record::record_current() noexcept {
    m_id.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_recorded.store(true, std::memory_order_release);
}

bool main_thread_record::is_current() const noexcept {
    if (!m_recorded.load(std::memory_order_acquire)) return true;
    return m_id.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

namespace {

// The thread that runs the program's static initialisation is the one that
// loaded it: the main thread.
[[maybe_unused]] const bool g_main_thread_recorded = (main_thread_record::program().record_current(), true);

} // namespace

// Defined beside the start-up state it reports.
const core_program_state& core_program_state_of_program();

core_api_impl::core_api_impl()
    : core_api_impl(service_class_index::program(), main_thread_record::program(),
                    core_program_state_of_program()) {}

core_api_impl::core_api_impl(service_class_index& index, const main_thread_record& main_thread,
                             const core_program_state& state)
    : m_index(index), m_main_thread(main_thread), m_state(state) {}

core_api_impl& core_api_impl::program() {
    static core_api_impl instance;
    return instance;
}

service_class_ref core_api_impl::find_service_class(const GUID& guid) {
    return m_index.find(guid);
}

bool core_api_impl::create_service(service_ptr& out, service_class_ref cls, std::size_t n) {
    return service_class_index::create(out, cls, n);
}

std::size_t core_api_impl::count_services(service_class_ref cls) {
    return service_class_index::count(cls);
}

core_window_handle core_api_impl::get_main_window() {
    return m_state.main_window();
}

bool core_api_impl::assert_main_thread() {
    // Through the table, as a caller would, so that the answer is the one any
    // module gets from is_main_thread.
    core_api_interface& self = *this;
    if (self.is_main_thread()) return true;
    // Every debug text receiver hears of it, and standard error stands in for
    // the debugger output.
    zcl::report_not_main_thread();
    return false;
}

bool core_api_impl::is_main_thread() {
    return m_main_thread.is_current();
}
bool core_api_impl::is_shutting_down() {
    return m_state.shutting_down();
}
const char* core_api_impl::get_profile_path() {
    return m_state.profile_path();
}
bool core_api_impl::is_initializing() {
    return m_state.initializing();
}
bool core_api_impl::is_portable_mode() {
    return m_state.portable_mode();
}
bool core_api_impl::is_quiet_mode() {
    return m_state.quiet_mode();
}
int core_api_impl::get_api_version() {
    return core_api_version;
}
uint64_t core_api_impl::reserved_12() {
    return 0;
}
void core_api_impl::reserved_13() {}
void core_api_impl::reserved_14() {}
void core_api_impl::reserved_15() {}
void core_api_impl::reserved_16() {}
bool core_api_impl::reserved_17() {
    return false;
}

core_component_client& core_component_client::program() {
    static core_component_client client;
    return client;
}

int core_component_client::get_version() {
    return core_api_version;
}

service_factory_base* core_component_client::get_service_list() {
    return service_factory_base::list_head();
}

// The core has no legacy configuration variables: nothing to write or read.
void core_component_client::write_config(tamberlyne_io::stream_writer*, tamberlyne_io::abort_callback&) {}

// Settings now live in the configuration store; a legacy .cfg file is read
// into the module's variables once, and the next save removes it.
void core_component_client::read_config(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort) {
    cfg_var_import_legacy(stream, abort);
}

void core_component_client::set_library_path(const char*, const char*) {}

void core_component_client::services_init(bool val) {
    services_available.store(val);
}

bool core_component_client::is_debug() {
    return false;
}

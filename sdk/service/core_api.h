// The core API object as every module sees it: the service registry and a few
// facts about the running program. The core implements it; each module holds
// a pointer to it in g_core_api (sdk/service/service.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/service/service.h"

// Opaque handle of a service class in the core's index; null for a class
// nothing registered.
using service_class_ref = const void*;
namespace platform {
struct window_handle;
}
// A top-level window; empty when there is none.
using core_window_handle = platform::window_handle;

// Not a service: no counting, no query, no class GUID. Operations keep their
// positions (0 to 17); the reserved ones must stay where they are.
class core_api_interface {
public:
    // 0. The class handle for guid, null when unknown. Any thread.
    virtual service_class_ref find_service_class(const GUID& guid) = 0;
    // 1. Stores the n-th service of the class in out and returns true; false
    // with out untouched when the handle is null or n is not below the count.
    virtual bool create_service(service_ptr& out, service_class_ref cls, std::size_t n) = 0;
    // 2. Number of services of the class; 0 for a null handle.
    virtual std::size_t count_services(service_class_ref cls) = 0;
    // 3. The main window; null before it exists and after it is gone.
    virtual core_window_handle get_main_window() = 0;
    // 4. Like is_main_thread, but reports the violation when false. Never ends
    // the program: the caller decides what to do.
    virtual bool assert_main_thread() = 0;
    // 5. True on the main thread, and on any thread before the main thread is
    // recorded.
    virtual bool is_main_thread() = 0;
    // 6. True once exit has been requested.
    virtual bool is_shutting_down() = 0;
    // 7. The profile folder (UTF-8), as chosen at start-up.
    virtual const char* get_profile_path() = 0;
    // 8. True from program load until start-up has finished.
    virtual bool is_initializing() = 0;
    // 9.
    virtual bool is_portable_mode() = 0;
    // 10.
    virtual bool is_quiet_mode() = 0;
    // 11. The API version of the core: 81.
    virtual int get_api_version() = 0;
    // 12 to 17: reserved.
    virtual uint64_t reserved_12() = 0;
    virtual void reserved_13() = 0;
    virtual void reserved_14() = 0;
    virtual void reserved_15() = 0;
    virtual void reserved_16() = 0;
    virtual bool reserved_17() = 0;

protected:
    ~core_api_interface() = default;
};

// The API version this SDK is built for and the oldest the core accepts.
inline constexpr int core_api_version = 81;
inline constexpr int core_api_version_oldest = 80;

namespace tamberlyne_io {
class stream_reader;
class stream_writer;
class abort_callback;
} // namespace tamberlyne_io

// The object a component's entry export returns (the core has one for itself).
// Operations keep their positions (0 to 6).
class component_client {
public:
    // 0. The API version the component was built for.
    virtual int get_version() = 0;
    // 1. Head of the component's own factory list.
    virtual service_factory_base* get_service_list() = 0;
    // 2. Writes the component's legacy configuration variables.
    virtual void write_config(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) = 0;
    // 3. Reads them back.
    virtual void read_config(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort) = 0;
    // 4. Where the component's library lies and the name it was loaded under.
    virtual void set_library_path(const char* path, const char* name) = 0;
    // 5. true: the component's services may start; false: they must stop.
    virtual void services_init(bool val) = 0;
    // 6. True for a debug build.
    virtual bool is_debug() = 0;

protected:
    ~component_client() = default;
};

// Program facts through this module's g_core_api. Before the core has handed
// the pointer over, the answers are those of a program still starting: on the
// main thread, not shutting down, initialising.
namespace core_api {

bool is_main_thread();
// Returns when the caller is on the main thread; otherwise ends the program
// through the fatal check "TLYN_BugCheck: core_api::ensure_main_thread".
void ensure_main_thread();
// Reports a call off the main thread and returns false; never ends the program.
bool assert_main_thread();
bool is_shutting_down();
bool is_initializing();
bool is_portable_mode();
bool is_quiet_mode();
// Empty text before the core has chosen the profile.
const char* get_profile_path();
core_window_handle get_main_window();

} // namespace core_api

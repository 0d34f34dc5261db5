/*
 * Each function copies g_core_api into a local, so the null test and the call use the same
 * pointer. With no core yet, a fixed fallback is returned instead of a call. ensure_main_thread
 * builds on is_main_thread, while assert_main_thread forwards to the core, which does the
 * reporting.
 */
#include "sdk/service/core_api.h"

#include "platform/system/main_loop.h"
#include "sdk/service/exceptions.h"

namespace core_api {

bool is_main_thread() {
    core_api_interface* api = g_core_api;
    return api == nullptr || api->is_main_thread();
}

void ensure_main_thread() {
    // Passes on any thread while g_core_api is null.
    if (!is_main_thread()) tlyn_bug_check(TLYN_BugCheck_message("core_api::ensure_main_thread"));
}

bool assert_main_thread() {
    core_api_interface* api = g_core_api;
    return api == nullptr || api->assert_main_thread();
}

bool is_shutting_down() {
    core_api_interface* api = g_core_api;
    return api != nullptr && api->is_shutting_down();
}

bool is_initializing() {
    core_api_interface* api = g_core_api;
    return api == nullptr || api->is_initializing();
}

bool is_portable_mode() {
    core_api_interface* api = g_core_api;
    return api != nullptr && api->is_portable_mode();
}

bool is_quiet_mode() {
    core_api_interface* api = g_core_api;
    return api != nullptr && api->is_quiet_mode();
}

const char* get_profile_path() {
    core_api_interface* api = g_core_api;
    const char* path = api ? api->get_profile_path() : nullptr;
    // Covers both a null API pointer and a null path from the core, so callers never receive null.
    return path ? path : "";
}

core_window_handle get_main_window() {
    core_api_interface* api = g_core_api;
    return api ? api->get_main_window() : core_window_handle{};
}

} // namespace core_api

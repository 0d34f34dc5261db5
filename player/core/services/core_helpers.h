// Small helpers that live with the core and serve the rest of the program.
// All are reentrant and hold no lock.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "foundation/zcl/guid.h"
#include "sdk/service/core_api.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

namespace core_helpers {

// Whether the extension (UTF-8, without the dot) names a picture type the
// album-art search looks for; ASCII letters compare without case, other
// bytes exactly.
bool is_image_extension(const char* extension);

// GUID-keyed services, ordered by the GUID's 16 bytes.
using service_map = std::map<GUID, service_ptr, zcl::guid_less>;
// On a match stores the service in out (dropping what out held) and answers
// true; otherwise leaves out alone.
bool service_map_lookup(const service_map& map, const GUID& guid, service_ptr& out);

// The file system that claims the path; exception_io_no_handler_for_path
// when none does.
tamberlyne_io::filesystem::ptr filesystem_for_path_checked(const char* path);

// A new counted memory block holding a copy of the bytes.
tlyn::memBlock::ptr refcounted_block_from_bytes(const void* bytes, std::size_t length);

// Creates the service at the enumerator's position of its class into out;
// the fatal check when the registry cannot.
void service_enumerator_create_checked(service_class_ref cls, std::size_t index, service_ptr& out);

// "TLYN_BugCheck: tlyn::noInfo_t::verboten", for the fatal check of the
// info object that refuses every change.
std::string noInfo_verboten_text();

// a, a TAB, b.
std::string join_with_tab(const char* a, const char* b);

// The user-interface shell's singleton object: made once, its counting does
// nothing. It answers the shell's class and its two extensions.
void ui_shell_service_get(service_ptr& out);
inline constexpr GUID ui_shell_service_guid = {
    0xD8EE46C7, 0x27AD, 0x4881, {0xB1, 0x33, 0x14, 0x96, 0xC0, 0xE7, 0xEE, 0x67}};
inline constexpr GUID ui_shell_service_v2_guid = {
    0x2740B6C1, 0x449D, 0x40CC, {0x8A, 0x79, 0x38, 0x0C, 0x77, 0xE8, 0xDF, 0xC2}};
inline constexpr GUID ui_shell_service_v3_guid = {
    0x43810513, 0x4528, 0x4CCD, {0x9B, 0xA9, 0xE0, 0xD0, 0x0D, 0xD0, 0x3D, 0xAB}};

// Scheduler tasks of the audio threads. "Pro Audio" asks for SCHED_FIFO at
// the lowest real-time priority; a refusal gives a null handle and leaves the
// thread as it was. Any other name changes nothing but still gives a handle,
// so the pair restores the thread's policy and nice value. An empty name gives
// a null handle without asking the scheduler. Acts on the calling thread;
// enter and leave are called in pairs by that thread.
struct mmcss_state;
using mmcss_handle = mmcss_state*;
mmcss_handle mmcss_enter(std::string_view task_name);
// Restores the policy and nice value the thread had at enter; a null handle
// does nothing.
void mmcss_leave(mmcss_handle handle);

// How the calling thread's policy is changed: returns 0 or the error number.
// Tests replace it to refuse or count requests; an empty function restores
// the system call.
using mmcss_scheduler_fn = std::function<int(int policy, int priority)>;
void mmcss_set_scheduler(mmcss_scheduler_fn fn);

} // namespace core_helpers

/*
 * Helpers for image extensions, service lookup and creation, small texts and thread scheduling.
 * The service helpers either report a miss to the caller or turn it into an exception or a bug
 * check. The scheduling calls work as a pair: mmcss_enter saves the calling thread's settings in a
 * heap block and may raise its policy, and mmcss_leave puts them back and frees the block. Both
 * act on the current thread, so a handle must be left on the thread that entered.
 */
#include "player/core/services/core_helpers.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/shared/bugcheck.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace core_helpers {

namespace {
// Equal when every byte matches, ASCII letters without regard to case.
bool equals_ascii_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        // The end of a shorter string counts as a mismatch, so "jp" against "jpg" stops at the
        // zero byte and neither string is read past its end.
        if (x != y) return false;
        if (x == 0) return true;
    }
}
} // namespace

// Expects the extension without its dot: "JPG" matches, ".jpg" and "" do not.
bool is_image_extension(const char* extension) {
    static const char* const types[] = {"jpg", "jpeg", "jpe",  "bmp", "tif",  "tiff",
                                        "png", "gif",  "webp", "jxl", "heic", "avif"};
    if (extension == nullptr) return false;
    for (const char* type : types) {
        if (equals_ascii_nocase(extension, type)) return true;
    }
    return false;
}

// On a miss, out keeps what it held.
bool service_map_lookup(const service_map& map, const GUID& guid, service_ptr& out) {
    auto it = map.find(guid);
    if (it == map.end()) return false;
    out = it->second;
    return true;
}

tamberlyne_io::filesystem::ptr filesystem_for_path_checked(const char* path) {
    tamberlyne_io::filesystem::ptr out;
    if (!tamberlyne_io::filesystem_for_path(out, path))
        throw tamberlyne_io::exception_io_no_handler_for_path();
    return out;
}

tlyn::memBlock::ptr refcounted_block_from_bytes(const void* bytes, std::size_t length) {
    return tlyn::makeMemBlock(bytes, length);
}

void service_enumerator_create_checked(service_class_ref cls, std::size_t index, service_ptr& out) {
    service_ptr created;
    // The null test comes first, so a missing core API and a failed creation both end in
    // uBugCheck.
    if (g_core_api == nullptr || !g_core_api->create_service(created, cls, index)) uBugCheck();
    out = created;
}

std::string noInfo_verboten_text() {
    return TLYN_BugCheck_message("tlyn::noInfo_t::verboten");
}

// Null counts as empty and the tab is always written: null and "b" give "\tb".
std::string join_with_tab(const char* a, const char* b) {
    std::string out(a ? a : "");
    out += '\t';
    out += b ? b : "";
    return out;
}

namespace {
// Stands for the shell's singleton until the shell itself registers one; it
// only answers the shell's three class GUIDs.
class ui_shell_object final : public service_base {
public:
    // The object is static, so the count is a constant and releasing it never deletes it.
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid == ui_shell_service_guid || guid == ui_shell_service_v2_guid ||
            guid == ui_shell_service_v3_guid) {
            out = this;
            return true;
        }
        return false;
    }
};
} // namespace

void ui_shell_service_get(service_ptr& out) {
    static ui_shell_object instance;
    out = &instance;
}

// The thread's settings as they were before entering. The handle owns this block until mmcss_leave
// takes it back.
struct mmcss_state {
    int policy = SCHED_OTHER;
    sched_param param{};
    int nice = 0;
};

namespace {

std::mutex g_scheduler_lock;
mmcss_scheduler_fn g_scheduler; // guarded by g_scheduler_lock; empty = the system

int system_scheduler(int policy, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return ::pthread_setschedparam(::pthread_self(), policy, &param);
}

int request_scheduler(int policy, int priority) {
    mmcss_scheduler_fn fn;
    {
        std::lock_guard<std::mutex> hold(g_scheduler_lock);
        // Copied under the lock but called outside it, so the function may itself call
        // mmcss_set_scheduler without a deadlock.
        fn = g_scheduler;
    }
    return fn ? fn(policy, priority) : system_scheduler(policy, priority);
}

int current_nice() {
    // -1 is a valid nice value as well as the error result, so only errno tells them apart and it
    // must be cleared first.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    return errno == 0 ? value : 0;
}

} // namespace

void mmcss_set_scheduler(mmcss_scheduler_fn fn) {
    std::lock_guard<std::mutex> hold(g_scheduler_lock);
    g_scheduler = std::move(fn);
}

// Null means nothing was changed, and mmcss_leave accepts it. The name is compared exactly: "pro
// audio" gets a handle but no real-time policy.
mmcss_handle mmcss_enter(std::string_view task_name) {
    if (task_name.empty()) return nullptr;
    auto state = std::make_unique<mmcss_state>();
    if (::pthread_getschedparam(::pthread_self(), &state->policy, &state->param) != 0) return nullptr;
    state->nice = current_nice();
    // Only the real-time mixing job asks for a real-time policy: it feeds the
    // device in short blocks and never decodes, so it cannot starve the
    // machine. Every other task keeps the normal scheduler.
    if (task_name == "Pro Audio") {
        int lowest = ::sched_get_priority_min(SCHED_FIFO);
        // SCHED_FIFO needs a priority of at least 1; this also covers the -1 that a failed query
        // returns.
        if (lowest < 1) lowest = 1;
        // When the request is refused, the saved state is freed on return and the caller gets no
        // handle.
        if (request_scheduler(SCHED_FIFO, lowest) != 0) return nullptr;
    }
    return state.release();
}

void mmcss_leave(mmcss_handle handle) {
    if (handle == nullptr) return;
    // Takes ownership back, so each handle can be left only once.
    std::unique_ptr<mmcss_state> state(handle);
    int policy = SCHED_OTHER;
    sched_param param{};
    // Sets the policy only where it differs: a thread that entered with SCHED_OTHER and was raised
    // to SCHED_FIFO goes back, while one that was never raised is left alone.
    if (::pthread_getschedparam(::pthread_self(), &policy, &param) == 0 &&
        (policy != state->policy || param.sched_priority != state->param.sched_priority)) {
        ::pthread_setschedparam(::pthread_self(), state->policy, &state->param);
    }
    if (current_nice() != state->nice) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), state->nice);
    }
}

} // namespace core_helpers

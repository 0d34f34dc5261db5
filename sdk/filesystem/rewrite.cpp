// Safe rewrite of whole files, and opening and removal retried while another
// program briefly holds the item.
#include <exception>

#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

file_ptr filesystem::openEx(const char* path, t_open_mode mode, abort_callback& abort, double timeout) {
    file_ptr out;
    g_retry_on_sharing_violation(timeout, abort, [&] { open(out, path, mode, abort); });
    return out;
}

void filesystem::remove_(const char* path, abort_callback& abort, double timeout) {
    g_retry_on_sharing_violation(timeout, abort, [&] { remove(path, abort); });
}

void filesystem::rewrite_file(const char* path, abort_callback& abort, double timeout,
                              const std::function<void(file_ptr)>& writer) {
    (void)abort;
    // Half-written content must never replace the old file, so nothing in
    // here may be cut short by a cancellation: every step uses the token that
    // never fires.
    abort_callback& no_abort = g_abort_dummy;
    zcl::stringLite temp(path);
    temp += ".new.tmp";
    try {
        {
            file_ptr f = openWriteNew(temp.c_str(), no_abort, timeout);
            writer(f);
            // The flush makes the new content durable before the rename makes
            // it the target; a file system without the control has nothing to
            // flush.
            file::g_io_control(f.get_ptr(), guid_file_control_flush, nullptr, 0, no_abort);
        } // closed before the replacement
        g_retry_on_sharing_violation(timeout, no_abort, [&] { replace_file_(temp.c_str(), path, no_abort); });
    } catch (...) {
        std::exception_ptr first = std::current_exception();
        try {
            remove_(temp.c_str(), no_abort, timeout);
        } catch (const exception_io_not_found&) {
            // The temporary file was never made (its open failed): the
            // first failure is the one to report.
        }
        std::rethrow_exception(first);
    }
}

void filesystem::rewrite_file(const char* path, const void* data, std::size_t size) {
    rewrite_file(path, g_abort_dummy, 0.5, [&](file_ptr f) { f->write(data, size, g_abort_dummy); });
}

} // namespace tamberlyne_io

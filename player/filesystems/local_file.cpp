/*
 * Opens disk files by descriptor and wraps them in a file object that keeps its own position. An
 * open runs in a fixed order: open without blocking, refuse what is not a regular file, take the
 * advisory lock, empty the file if asked, then build the object. The descriptor passes along that
 * chain, and whichever step fails closes it before throwing. Once built, the object owns the
 * descriptor, and with it the lock, until it is destroyed.
 */
#include "player/filesystems/local_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/win32_errors.h"

namespace tamberlyne_io {
namespace {

class local_file : public file_v2, public file_lowlevel_io {
public:
    using t_service_interfaces = service_interface_list<file_v2, file_lowlevel_io>;

    // Takes ownership of fd. A null path is stored as empty text, because a std::string must not
    // be built from a null pointer.
    local_file(int fd, bool writable, const char* native_path, const t_filestats2& hint)
        : m_fd(fd), m_writable(writable), m_native_path(native_path ? native_path : ""), m_hint(hint) {}
    // Closing the descriptor also gives up the flock taken at open, so the file stays locked for
    // as long as this object lives.
    ~local_file() { ::close(m_fd); }

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override {
        throw_exception_aborted(abort);
        return win32_file_read(m_fd, m_position, buffer, bytes, abort);
    }
    void write(const void* buffer, std::size_t bytes, abort_callback& abort) override {
        throw_exception_aborted(abort);
        if (!m_writable) throw exception_io_denied();
        win32_file_write(m_fd, m_position, buffer, bytes, abort);
    }
    t_filesize get_size(abort_callback& abort) override {
        throw_exception_aborted(abort);
        return win32_file_get_size(m_fd);
    }
    t_filesize get_position(abort_callback& abort) override {
        throw_exception_aborted(abort);
        return m_position;
    }
    void resize(t_filesize size, abort_callback& abort) override {
        throw_exception_aborted(abort);
        if (!m_writable) throw exception_io_denied();
        // Growing is allowed as well as shrinking. The position moves only when it would lie past
        // the new end: from 100, a resize to 40 gives 40, while a resize to 200 leaves it at 100.
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) exception_io_from_last_error();
        if (m_position > size) m_position = size;
    }
    void seek(t_filesize position, abort_callback& abort) override {
        throw_exception_aborted(abort);
        // The size is asked anew on each seek, as writes may have changed it. The end itself is a
        // valid position: in a 10-byte file 10 is accepted and 11 throws.
        if (position > win32_file_get_size(m_fd)) throw exception_io_seek_out_of_range();
        m_position = position;
    }
    bool can_seek() override { return true; }
    bool get_content_type(zcl::string_base&) override { return false; }
    void on_idle(abort_callback& abort) override { throw_exception_aborted(abort); }
    t_filetimestamp get_timestamp(abort_callback& abort) override {
        throw_exception_aborted(abort);
        // The modification time is current without a flush here, so none is
        // forced for a question about it.
        struct stat st;
        if (::fstat(m_fd, &st) != 0) exception_io_from_last_error();
        return filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }
    void reopen(abort_callback& abort) override { seek(0, abort); }
    bool is_remote() override { return (m_hint.m_attribs & attr_remote) != 0; }

    service_ptr get_extra_object(abort_callback&) override { return {}; }
    t_filestats2 get_stats2(uint32_t flags, abort_callback& abort) override {
        throw_exception_aborted(abort);
        // When the opener's hint already covers the requested fields it is returned whole, without
        // asking the system.
        if (m_hint.satisfies(flags)) return m_hint;
        t_filestats2 out = win32_file_get_stats2(m_fd, m_native_path.c_str(), flags, abort);
        // What the opener knew wins over what the descriptor says.
        out.m_attribs =
            (out.m_attribs & ~m_hint.m_attribs_valid) | (m_hint.m_attribs & m_hint.m_attribs_valid);
        // Example in bits: the descriptor says 0101, the hint says 0010 and vouches for 0110. The
        // middle two bits come from the hint and the others stay, giving 0011.
        out.m_attribs_valid |= m_hint.m_attribs_valid;
        return out;
    }
    bool io_control(const GUID& control, std::size_t reserved, void* arg, std::size_t arg_size,
                    abort_callback& abort) override {
        return win32_file_io_control(m_fd, control, reserved, arg, arg_size, m_writable, abort);
    }
    bool extended_control(const GUID& control, std::size_t reserved, void* arg, std::size_t arg_size,
                          abort_callback& abort) override {
        return io_control(control, reserved, arg, arg_size, abort);
    }

private:
    int m_fd;
    bool m_writable;
    std::string m_native_path;
    t_filestats2 m_hint;
    uint64_t m_position = 0;
};

// Takes the advisory lock that stands for the sharing mode; a conflict is a
// sharing violation. Closes fd on failure.
void lock_or_close(int fd, bool exclusive) {
    // LOCK_NB makes a conflict fail at once instead of waiting. The lock belongs to the open
    // description, not the process, so two opens of one file within this program conflict too.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) throw exception_io_sharing_violation();
    exception_io_from_errno(error);
}

// Only regular files are opened: a named pipe, socket or device would block
// the reader, or never end. The descriptor was opened without blocking so
// that such an object could not hold up the open itself; reads block again.
void refuse_special_or_close(int fd) {
    struct stat st;
    // Asks the descriptor and not the path, so the object checked is the one that was opened even
    // if the name has since been replaced.
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        exception_io_from_errno(error);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw exception_io_denied();
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw exception_io_denied("Not a regular file");
    }
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK is taken out.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        exception_io_from_errno(error);
    }
}

// Last step of an open. If the object cannot be built, no destructor will run for it, so the
// descriptor is closed here.
file_ptr make(int fd, bool writable, const char* native_path, const t_filestats2& hint) {
    try {
        return static_cast<file*>(
            static_cast<file_v2*>(new service_impl_t<local_file>(fd, writable, native_path, hint)));
    } catch (...) {
        ::close(fd);
        throw;
    }
}

} // namespace

file_ptr local_file_open_read(const char* native_path, const t_filestats2& stats_hint) {
    const int fd = ::open(native_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) exception_io_from_last_error();
    refuse_special_or_close(fd);
    lock_or_close(fd, false);
    return make(fd, false, native_path, stats_hint);
}

file_ptr local_file_open_write(const char* native_path, local_create_mode mode,
                               const t_filestats2& stats_hint) {
    // O_CLOEXEC matters for the lock as well: a program started meanwhile would otherwise inherit
    // the descriptor and keep the file locked after this object is gone. O_TRUNC is left out
    // because it would act before the lock is taken.
    int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK;
    if (mode == local_create_mode::create_always) flags |= O_CREAT;
    const int fd = ::open(native_path, flags, 0666);
    if (fd < 0) exception_io_from_errno_with_path(errno, native_path);
    refuse_special_or_close(fd);
    lock_or_close(fd, true);
    if (mode == local_create_mode::create_always && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        exception_io_from_errno(error);
    }
    return make(fd, true, native_path, stats_hint);
}

// The caller gives fd up in every case, since both steps close it on failure. The object's
// position starts at 0, whatever offset the descriptor had.
file_ptr local_file_from_descriptor(int fd, const char* native_path, const t_filestats2& stats_hint) {
    lock_or_close(fd, true);
    return make(fd, true, native_path, stats_hint);
}

} // namespace tamberlyne_io

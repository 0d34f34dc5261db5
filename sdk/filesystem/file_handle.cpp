/*
 * Positioned reads and writes on a POSIX descriptor, with its times, stats and flush, plus a file
 * served from memory and two small helpers for exceptions. The read and write calls with a
 * reference offset cut a transfer into pieces through file_io_pieces and hand each piece to the
 * matching overlapped call, which checks abort once and then loops over pread or pwrite. The
 * offset belongs to the caller; the descriptor's own position is neither used nor moved. System
 * failures go through exception_io_from_last_error, and the code after those calls relies on it
 * not returning. The rotational flag is shared by the whole process.
 */
#include "sdk/filesystem/file_handle.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "foundation/zcl/paths.h"
#include "platform/shared/bugcheck.h"
#include "sdk/filesystem/win32_errors.h"

namespace tamberlyne_io {

// Calls piece with the absolute offset, the index into the caller's buffer and a length of at most
// file_io_piece_size. For a count of two and a half pieces the indexes are 0, one piece and two
// pieces, the last call asking for half. A count of 0 never calls piece.
uint64_t file_io_pieces(uint64_t offset, uint64_t count,
                        const std::function<std::size_t(uint64_t, uint64_t, std::size_t)>& piece) {
    uint64_t done = 0;
    while (done < count) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<uint64_t>(count - done, file_io_piece_size));
        const std::size_t moved = piece(offset + done, done, length);
        done += moved;
        // A short piece means the data ended, so asking for the next one would leave a gap in the
        // buffer. The short amount is already counted in done.
        if (moved < length) break;
    }
    return done;
}

uint64_t win32_file_get_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) exception_io_from_last_error();
    return static_cast<uint64_t>(st.st_size);
}

void win32_file_write_overlapped(int fd, uint64_t offset, const void* buffer, std::size_t count,
                                 abort_callback& abort) {
    throw_exception_aborted(abort);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // pwrite may take less than asked: with 100 bytes to write and 60 taken, the next round
        // writes 40 at offset + 60.
        const ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            exception_io_from_last_error();
        }
        // Without this, a call that writes nothing and reports no error would leave done unchanged
        // and the loop would never end.
        if (n == 0) throw exception_io();
        done += static_cast<std::size_t>(n);
    }
}

void win32_file_write(int fd, uint64_t& offset, const void* buffer, std::size_t count,
                      abort_callback& abort) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    file_io_pieces(offset, count, [&](uint64_t at, uint64_t index, std::size_t length) {
        win32_file_write_overlapped(fd, at, bytes + index, length, abort);
        // Moved after each finished piece, so when a later piece throws or is aborted the caller's
        // offset still stands behind the last complete one.
        offset = at + length;
        return length;
    });
}

std::size_t win32_file_read_overlapped(int fd, uint64_t offset, void* buffer, std::size_t count,
                                       abort_callback& abort) {
    throw_exception_aborted(abort);
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // The far end of a pipe went away: the end of the data.
            if (errno == EPIPE) break;
            exception_io_from_last_error();
        }
        // End of file: the bytes gathered so far are returned, and a count below the one asked for
        // tells win32_file_read to stop.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t win32_file_read(int fd, uint64_t& offset, void* buffer, std::size_t count,
                            abort_callback& abort) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint64_t total =
        file_io_pieces(offset, count, [&](uint64_t at, uint64_t index, std::size_t length) {
            const std::size_t got = win32_file_read_overlapped(fd, at, bytes + index, length, abort);
            offset = at + got;
            return got;
        });
    return static_cast<std::size_t>(total);
}

namespace {
void flush_fd(int fd) {
    if (::fsync(fd) != 0) exception_io_from_last_error();
}

t_filetimestamp time_of(const struct timespec& ts) {
    return filetime_from_unix(ts.tv_sec, ts.tv_nsec);
}
} // namespace

// Returns false for a control it does not know or an argument of the wrong size, true once the
// work is done. Changing or flushing through a handle not open for writing throws
// exception_io_denied.
bool win32_file_io_control(int fd, const GUID& control, std::size_t, void* arg, std::size_t arg_size,
                           bool writable, abort_callback& abort) {
    throw_exception_aborted(abort);
    if (control == guid_file_control_flush) {
        if (!writable) throw exception_io_denied();
        flush_fd(fd);
        return true;
    }
    if (control == guid_file_control_get_times) {
        if (arg_size != sizeof(filetimes_t)) return false;
        if (writable) flush_fd(fd);
        struct stat st;
        if (::fstat(fd, &st) != 0) exception_io_from_last_error();
        auto* times = static_cast<filetimes_t*>(arg);
        times->creation = time_of(st.st_ctim);
        times->last_access = time_of(st.st_atim);
        times->last_write = time_of(st.st_mtim);
        return true;
    }
    if (control == guid_file_control_set_times) {
        if (arg_size != sizeof(filetimes_t)) return false;
        if (!writable) throw exception_io_denied();
        flush_fd(fd);
        const auto* times = static_cast<const filetimes_t*>(arg);
        struct timespec ts[2];
        // UTIME_OMIT tells futimens to leave that time alone. A zero in filetimes_t therefore
        // means unchanged, since only a nonzero value replaces the marker.
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_nsec = UTIME_OMIT;
        if (times->last_access != 0) {
            int64_t s;
            filetime_to_unix(times->last_access, s, ts[0].tv_nsec);
            ts[0].tv_sec = static_cast<time_t>(s);
        }
        if (times->last_write != 0) {
            int64_t s;
            filetime_to_unix(times->last_write, s, ts[1].tv_nsec);
            ts[1].tv_sec = static_cast<time_t>(s);
        }
        if (::futimens(fd, ts) != 0) exception_io_from_last_error();
        return true;
    }
    return false;
}

t_filestats2 win32_file_get_stats2(int fd, const char* path, uint32_t, abort_callback& abort) {
    throw_exception_aborted(abort);
    struct stat st;
    if (::fstat(fd, &st) != 0) exception_io_from_last_error();
    t_filestats2 out;
    out.m_size = static_cast<t_filesize>(st.st_size);
    out.m_timestamp = time_of(st.st_mtim);
    out.m_timestamp_created = time_of(st.st_ctim);
    uint32_t attribs = 0;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attribs |= attr_readonly;
    if (S_ISDIR(st.st_mode)) attribs |= attr_folder;
    // Valid marks the attributes whose value is known, set or not. Hidden joins them only when a
    // path is given, because it is judged by a leading dot in the name, which the descriptor
    // cannot tell.
    uint32_t valid = attr_readonly | attr_folder | attr_system | attr_remote | attr_network;
    if (path != nullptr && *path != 0) {
        const zcl::stringLite name = zcl::file_path_filename_of(path);
        if (name.c_str()[0] == '.') attribs |= attr_hidden;
        valid |= attr_hidden;
    }
    out.m_attribs = attribs;
    out.m_attribs_valid = valid;
    return out;
}

namespace {
// Stays true until a probe succeeds; after that it holds the answer of the latest successful
// probe, whatever path that was for.
std::atomic<bool> g_seek_penalty{true};

bool read_rotational(const std::string& folder, bool& answer) {
    FILE* f = std::fopen((folder + "/queue/rotational").c_str(), "r");
    if (f == nullptr) return false;
    int c = std::fgetc(f);
    std::fclose(f);
    if (c != '0' && c != '1') return false;
    answer = c == '1';
    return true;
}
} // namespace

// Looks up the device holding path, for example /sys/dev/block/8:1 for major 8, minor 1. On false
// the stored answer is left as it was.
bool win32_volume_seek_penalty_probe(const char* path) {
    const char* native = path;
    if (std::strncmp(native, "file://", 7) == 0) native += 7;
    struct stat st;
    if (::stat(native, &st) != 0) return false;
    const std::string device =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    bool answer = false;
    // A partition has no queue of its own; its disk is the parent folder.
    if (!read_rotational(device, answer) && !read_rotational(device + "/..", answer)) return false;
    g_seek_penalty = answer;
    return true;
}

bool win32_volume_incurs_seek_penalty() {
    return g_seek_penalty;
}

// ---- Memory reader ----

std::size_t reader_membuffer_simple::read(void* buffer, std::size_t bytes, abort_callback& abort) {
    throw_exception_aborted(abort);
    const std::size_t size = get_buffer_size();
    // Must come before the subtraction: both values are unsigned, so position 12 in a buffer of 10
    // would wrap to a huge remainder.
    if (m_position > size) tlyn_bug_check(TLYN_BugCheck_message("reader_membuffer_simple::read"));
    const std::size_t n = std::min(size - m_position, bytes);
    if (n > 0) std::memcpy(buffer, static_cast<const uint8_t*>(get_buffer()) + m_position, n);
    m_position += n;
    return n;
}

t_filesize reader_membuffer_simple::get_size(abort_callback& abort) {
    throw_exception_aborted(abort);
    return get_buffer_size();
}

t_filesize reader_membuffer_simple::get_position(abort_callback& abort) {
    throw_exception_aborted(abort);
    return m_position;
}

void reader_membuffer_simple::seek(t_filesize position, abort_callback& abort) {
    throw_exception_aborted(abort);
    // A position equal to the size is allowed; the next read then returns 0.
    if (position == filesize_invalid || position > get_buffer_size()) throw exception_io_seek_out_of_range();
    m_position = static_cast<std::size_t>(position);
}

t_filetimestamp reader_membuffer_simple::get_timestamp(abort_callback& abort) {
    throw_exception_aborted(abort);
    return 0;
}

t_filestats2 reader_membuffer_simple::get_stats2(uint32_t, abort_callback& abort) {
    throw_exception_aborted(abort);
    t_filestats2 out;
    out.m_size = get_buffer_size();
    // Asks the virtual get_timestamp, so a memory_file gets its own time here and its get_stats2
    // has only the remote flag left to correct.
    out.m_timestamp = get_timestamp(abort);
    out.set_attrib(attr_folder, false);
    out.set_attrib(attr_readonly, true);
    out.set_attrib(attr_remote, false);
    out.set_attrib(attr_network, false);
    return out;
}

t_filetimestamp memory_file::get_timestamp(abort_callback& abort) {
    throw_exception_aborted(abort);
    return m_timestamp;
}

t_filestats2 memory_file::get_stats2(uint32_t flags, abort_callback& abort) {
    t_filestats2 out = reader_membuffer_simple::get_stats2(flags, abort);
    out.set_attrib(attr_remote, m_remote);
    return out;
}

file_ptr memory_file_create(std::vector<uint8_t> data, t_filetimestamp timestamp, bool remote) {
    return new service_impl_t<memory_file>(std::move(data), timestamp, remote);
}

// The bytes are copied into the new file, so the caller may free or change data afterwards.
file_ptr reader_membuffer_copy(const void* data, std::size_t size, t_filetimestamp timestamp) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return memory_file_create(std::vector<uint8_t>(bytes, bytes + size), timestamp, false);
}

// Clears holder first, so an earlier failure cannot be rethrown after a successful run. An empty
// fn ends up in holder as std::bad_function_call, like any other failure.
bool exception_capture_call(std::exception_ptr& holder, const std::function<void()>& fn) {
    holder = nullptr;
    try {
        if (!fn) throw std::bad_function_call();
        fn();
        return true;
    } catch (...) {
        holder = std::current_exception();
        return false;
    }
}

void exception_rethrow_if_set(const std::exception_ptr& holder) {
    if (holder) std::rethrow_exception(holder);
}

} // namespace tamberlyne_io

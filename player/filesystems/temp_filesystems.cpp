/*
 * Gives out unnamed scratch files, either on disk or in memory. Opening the disk path creates a
 * unique file, unlinks it at once and wraps the descriptor in a buffered file; opening the memory
 * path returns an object that keeps its bytes in a vector. Both set the caller's pointer only as
 * the last step, so a failed open leaves it as it was. The file systems themselves hold no state,
 * and one static instance of each serves all callers.
 */
#include "player/filesystems/temp_filesystems.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/zcl/utf8.h"
#include "player/filesystems/local_file.h"
#include "sdk/filesystem/fileBuffered.h"
#include "sdk/filesystem/win32_errors.h"

namespace tamberlyne_io {
namespace {

service_factory_single_t<tempfile_filesystem, filesystem> g_tempfile_factory;
service_factory_single_t<tempmem_filesystem, filesystem> g_tempmem_factory;

constexpr const char* tempfile_path = "tempfile://";
constexpr const char* tempmem_path = "tempmem://";

// A file in memory. One caller at a time.
class tempmem_file : public file {
public:
    t_filesize get_size(abort_callback& abort) override {
        throw_exception_aborted(abort);
        return m_data.size();
    }
    t_filesize get_position(abort_callback& abort) override {
        throw_exception_aborted(abort);
        return m_position;
    }
    // Growth is filled with zero bytes by the vector. When shrinking, the position is pulled back
    // to the new end: at position 8, a resize to 5 leaves it at 5.
    void resize(t_filesize size, abort_callback& abort) override {
        throw_exception_aborted(abort);
        if (size > SIZE_MAX) throw std::bad_alloc();
        m_data.resize(static_cast<std::size_t>(size));
        if (m_position > size) m_position = size;
    }
    // The end itself is a valid position; one byte past it is refused, so a gap can only be made
    // through resize.
    void seek(t_filesize position, abort_callback& abort) override {
        throw_exception_aborted(abort);
        if (position > m_data.size()) throw exception_io_seek_out_of_range();
        m_position = position;
    }
    bool can_seek() override { return true; }
    bool get_content_type(zcl::string_base&) override { return false; }
    bool is_in_memory() override { return true; }
    t_filetimestamp get_timestamp(abort_callback& abort) override {
        throw_exception_aborted(abort);
        return 0;
    }
    // Rewinds only; the contents stay.
    void reopen(abort_callback& abort) override { seek(0, abort); }
    bool is_remote() override { return false; }

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override {
        throw_exception_aborted(abort);
        const std::size_t position = static_cast<std::size_t>(m_position);
        // A short count marks the end of the data: with 10 bytes and position 7, a request for 8
        // gives 3 and the next gives 0.
        const std::size_t n = position >= m_data.size() ? 0 : std::min(bytes, m_data.size() - position);
        if (n > 0) std::memcpy(buffer, m_data.data() + position, n);
        m_position += n;
        return n;
    }
    void write(const void* buffer, std::size_t bytes, abort_callback& abort) override {
        throw_exception_aborted(abort);
        // Checked before the addition, which could wrap: at position 10, SIZE_MAX - 5 more bytes
        // would give an end of 4, and the copy would run far outside the vector.
        if (bytes > SIZE_MAX - m_position) throw std::bad_alloc();
        const std::size_t end = static_cast<std::size_t>(m_position) + bytes;
        // Grows but never cuts: with 10 bytes, writing 3 at position 4 keeps the size, while
        // writing 3 at position 9 makes it 12.
        if (end > m_data.size()) m_data.resize(end);
        if (bytes > 0) std::memcpy(m_data.data() + m_position, buffer, bytes);
        m_position = end;
    }

private:
    std::vector<uint8_t> m_data;
    // Never beyond m_data.size(): seek refuses it, resize pulls it back, and read and write stop
    // at the end at most.
    t_filesize m_position = 0;
};

} // namespace

zcl::stringLite tempfile_filesystem::temp_folder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. A trailing slash in it does no harm, as the doubled slash
    // in the file name means the same as one.
    return zcl::stringLite(folder && *folder ? folder : "/tmp");
}

bool scratch_filesystem::get_canonical_path(const char* path, zcl::string_base& out) {
    if (!is_our_path(path)) return false;
    out.set_bounded(path);
    return true;
}

bool tempfile_filesystem::is_our_path(const char* path) {
    return std::strcmp(path, tempfile_path) == 0;
}

bool tempfile_filesystem::get_display_path(const char* path, zcl::string_base& out) {
    if (!is_our_path(path)) return false;
    out.set_bounded("<temporary file>");
    return true;
}

void tempfile_filesystem::open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    throw_exception_aborted(abort);
    // Any mode other than creating a new file would need an existing one, and there is none to
    // find.
    if (mode != open_mode_write_new) throw exception_io_denied();
    if (!zcl::stricmp_ascii_equal(path, tempfile_path)) throw exception_io();
    zcl::stringLite name = temp_folder();
    zcl::string_base_add_char(name, '/');
    name += "omgXXXXXX";
    // mkostemp writes the chosen name over the six X characters, so it needs a writable copy with
    // the terminating zero: "/tmp/omgXXXXXX" takes 14 + 1 bytes.
    std::vector<char> buffer(name.c_str(), name.c_str() + name.length() + 1);
    // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold the
    // nameless file's disk space.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) exception_io_from_last_error();
    // The name goes at once: the open descriptor keeps the file alive until
    // its last reference is released, and nothing is left behind even when
    // the process dies.
    ::unlink(buffer.data());
    t_filestats2 hint;
    hint.set_attrib(attr_folder, false);
    hint.set_attrib(attr_remote, false);
    hint.set_attrib(attr_network, false);
    file_ptr f = local_file_from_descriptor(fd, nullptr, hint);
    out = fileBuffered::create(f, abort, 65536);
}

bool tempmem_filesystem::is_our_path(const char* path) {
    return std::strcmp(path, tempmem_path) == 0;
}

bool tempmem_filesystem::get_display_path(const char* path, zcl::string_base& out) {
    if (!is_our_path(path)) return false;
    out.set_bounded("<temporary memory space>");
    return true;
}

void tempmem_filesystem::open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    // Made before the checks; when one of them throws, f drops the object again.
    file_ptr f = new service_impl_t<tempmem_file>();
    if (mode != open_mode_write_new) throw exception_io();
    throw_exception_aborted(abort);
    if (!is_our_path(path)) throw exception_io();
    out = f;
}

filesystem::ptr tempfile_filesystem_get() {
    return &g_tempfile_factory.get_static_instance();
}

filesystem::ptr tempmem_filesystem_get() {
    return &g_tempmem_factory.get_static_instance();
}

} // namespace tamberlyne_io

// Length-prefixed strings, the memory-block reader, seeking by origin, stream
// copies and path clean-up.
#include "sdk/filesystem/stream_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/win32_errors.h"

namespace tamberlyne_io {

// The prefix is the byte count as 32 bits, low byte first, with no terminator after the text:
// "abc" takes 7 bytes. The size is tested before the first write, so text too long for the prefix
// leaves the stream untouched.
void stream_write_string(stream_writer& writer, std::string_view text, abort_callback& abort) {
    if (text.size() > UINT32_MAX) throw zcl::exception_overflow();
    writer.write_lendian_u32(static_cast<uint32_t>(text.size()), abort);
    writer.write(text.data(), text.size(), abort);
}

// The text is read whole into a local string first, so out keeps its old value when the read
// throws.
void stream_read_string(stream_reader& reader, zcl::string_base& out, abort_callback& abort) {
    const zcl::stringLite text = reader.read_string_u32(abort);
    out.set_bounded(text.c_str(), text.length());
}

// Running short is not an error here: with 10 bytes left, a request for 16 returns 10, and the
// next one returns 0.
std::size_t memory_stream_reader::read(void* buffer, std::size_t bytes, abort_callback& abort) {
    throw_exception_aborted(abort);
    const std::size_t n = std::min(bytes, remaining());
    if (n) std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return n;
}

void memblock_reader_read(memblock_reader& reader, void* buffer, std::size_t size, abort_callback& abort) {
    throw_exception_aborted(abort);
    // All or nothing, unlike memory_stream_reader::read: on a throw nothing is copied and the
    // position stays. Subtracting avoids the overflow that position + size could have, but relies
    // on position never being past size.
    if (reader.size - reader.position < size) throw exception_io_data_truncation();
    std::memcpy(buffer, static_cast<const char*>(reader.data) + reader.position, size);
    reader.position += size;
}

void file_seek_ex(file* f, t_sfilesize offset, int origin, abort_callback& abort) {
    // Tested before the cast, so that no value outside 0 to 2 becomes a t_seek_mode.
    if (origin < 0 || origin > 2) throw exception_io_data();
    f->seek_ex(offset, static_cast<t_seek_mode>(origin), abort);
}

// Returns the bytes really copied, which is less than count when the reader ends early; the caller
// has to compare the two.
t_filesize stream_transfer(stream_reader& reader, stream_writer& writer, t_filesize count,
                           abort_callback& abort) {
    if (count == 0) return 0;
    constexpr t_filesize largest = 8 * 1024 * 1024;
    std::size_t size = static_cast<std::size_t>(std::min(count, largest));
    std::unique_ptr<uint8_t[]> buffer;
    for (;;) {
        buffer.reset(new (std::nothrow) uint8_t[size]);
        if (buffer) break;
        // Under memory pressure a smaller buffer only means more rounds, so the size is halved
        // from at most 8 MiB; a failure at 255 bytes or less gives up.
        if (size <= 255) throw std::bad_alloc();
        size /= 2;
    }
    t_filesize done = 0;
    while (done < count) {
        throw_exception_aborted(abort);
        // Capped by what is still owed, so the reader is never asked for bytes beyond count.
        const std::size_t want = static_cast<std::size_t>(std::min<t_filesize>(count - done, size));
        const std::size_t got = reader.read(buffer.get(), want, abort);
        if (got == 0) break;
        writer.write(buffer.get(), got, abort);
        done += got;
    }
    return done;
}

zcl::stringLite path_collapse_dots(const char* path) {
    const std::string_view all(path);
    const std::size_t scheme = all.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;

    std::vector<std::string_view> kept;
    std::size_t p = start;
    for (;;) {
        const std::size_t end = std::min(all.find_first_of("/\\", p), all.size());
        const std::string_view segment = all.substr(p, end - p);
        if (segment == "..") {
            // The empty segment before a leading separator is the root: ".."
            // of the root is the root.
            if (!kept.empty() && !(kept.size() == 1 && kept[0].empty() && p == start + 1)) kept.pop_back();
        } else if (segment != ".") {
            // Empty segments are kept too, so a leading, doubled or trailing separator survives
            // the join.
            kept.push_back(segment);
        }
        if (end == all.size()) break;
        p = end + 1;
    }

    std::string out(all.substr(0, start));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    // For "/a/.." one empty segment remains and the join writes no separator for it. The size test
    // keeps an empty path empty.
    if (kept.size() == 1 && kept[0].empty() && all.size() > start) out += '/'; // only the root is left
    return zcl::stringLite(out);
}

zcl::stringLite path_volume_root(const char* path) {
    zcl::stringLite native;
    if (!filesystem::g_get_native_path(path, native)) throw zcl::exception_invalid_params();
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path current = fs::absolute(fs::path(native.c_str()), error).lexically_normal();
    if (error) exception_io_from_errno(error.value());

    // A path that does not exist yet lies on the volume of its nearest
    // existing ancestor.
    struct stat here {};
    // ENOTDIR counts as missing too: it means that a parent in the path is a plain file.
    while (::stat(current.c_str(), &here) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) exception_io_from_errno(errno);
        if (current == current.root_path()) exception_io_from_errno(errno);
        current = current.parent_path();
    }
    while (current != current.root_path()) {
        const fs::path parent = current.parent_path();
        struct stat above {};
        if (::stat(parent.c_str(), &above) != 0) exception_io_from_errno(errno);
        // A change of device number between a folder and its parent marks the mount point. With a
        // volume mounted at /mnt/usb, "/mnt/usb/new/x" gives "/mnt/usb/".
        if (above.st_dev != here.st_dev) break;
        current = parent;
        here = above;
    }
    std::string root = current.string();
    if (root.empty() || root.back() != '/') root += '/';
    return zcl::stringLite(root);
}

} // namespace tamberlyne_io

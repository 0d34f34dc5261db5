// Leading ID3v2 tags: the header test and their removal.
#include "sdk/filesystem/id3v2_strip.h"

#include <cstring>

#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

namespace {
constexpr t_filesize in_memory_limit = 0x1000000; // larger remainders go through a file on disk
}

t_filesize id3v2_tag_size_at(file* f, t_filesize offset) {
    abort_callback_dummy never;
    f->seek(offset, never);
    uint8_t header[10];
    const std::size_t got = f->read(header, sizeof(header), never);
    // A tag: "ID3", version bytes, flags whose low four bits are unused, and a
    // size of four 7-bit bytes.
    const bool tag = got == sizeof(header) && std::memcmp(header, "ID3", 3) == 0 && (header[5] & 0x0F) == 0 &&
                     header[6] < 0x80 && header[7] < 0x80 && header[8] < 0x80 && header[9] < 0x80;
    if (!tag) {
        f->seek(offset, never);
        return 0;
    }
    t_filesize size = (t_filesize(header[6]) << 21 | t_filesize(header[7]) << 14 |
                       t_filesize(header[8]) << 7 | t_filesize(header[9])) +
                      10;
    if (header[5] & 0x10) size += 10; // a footer repeats the header after the tag
    try {
        f->seek(offset + size, never);
    } catch (const exception_io_seek_out_of_range&) {
        f->seek(offset, never);
        return 0;
    }
    return size;
}

void id3v2_strip_leading(id3v2_destination_provider& destination, file_ptr& f, t_filesize& removed) {
    abort_callback_dummy never;
    if (!f->can_seek()) throw exception_io_object_not_seekable();
    const t_filesize size = f->get_size_ex(never);
    f->seek(0, never);

    t_filesize total = 0;
    for (t_filesize n; (n = id3v2_tag_size_at(f.get_ptr(), total)) > 0;)
        total += n;

    if (total > 0 && total < size) {
        const t_filesize remaining = size - total;
        file_ptr target;
        if (destination.get_destination(target, never)) {
            file::g_copy_bytes(f.get_ptr(), target.get_ptr(), remaining, never);
        } else {
            file_ptr temp = filesystem::g_open(remaining <= in_memory_limit ? "tempmem://" : "tempfile://",
                                               open_mode_write_new, never);
            file::g_copy_bytes(f.get_ptr(), temp.get_ptr(), remaining, never);
            f->seek(0, never);
            f->resize(f->get_position(never), never);
            temp->seek(0, never);
            file::g_copy_bytes(temp.get_ptr(), f.get_ptr(), remaining, never);
        }
    }
    removed = total;
}

} // namespace tamberlyne_io

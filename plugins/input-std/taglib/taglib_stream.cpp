#include "plugins/input-std/taglib/taglib_stream.h"

#include <algorithm>
#include <climits>

namespace input_std {

using tamberlyne_io::t_filesize;

taglib_stream::taglib_stream(tamberlyne_io::file_ptr file, tamberlyne_io::abort_callback& abort)
    : m_file(std::move(file)), m_abort(abort) {}

namespace {

// The room made at once for a file of unknown size; more as the bytes come.
constexpr std::size_t unknown_size_step = 65536;

} // namespace

// The length asked for comes from the file's own headers, which may claim
// any size (an ID3v2 tag of 256 MB in a file of 2 KB): room is made for the
// bytes the file still holds, or, where its size is unknown, for the bytes
// as they come.
TagLib::ByteVector taglib_stream::readBlock(unsigned long length) {
    const t_filesize size = m_file->get_size(m_abort);
    std::size_t want = std::min<unsigned long>(length, UINT_MAX); // a ByteVector's sizes are unsigned int
    if (size != tamberlyne_io::filesize_invalid) {
        const t_filesize position = m_file->get_position(m_abort);
        want = static_cast<std::size_t>(std::min<t_filesize>(want, position < size ? size - position : 0));
    }
    TagLib::ByteVector block;
    std::size_t have = 0;
    while (have < want) {
        const std::size_t step =
            size != tamberlyne_io::filesize_invalid ? want - have : std::min(want - have, unknown_size_step);
        block.resize(static_cast<unsigned int>(have + step));
        const std::size_t got = m_file->read(block.data() + have, step, m_abort);
        have += got;
        if (got < step) break;
    }
    block.resize(static_cast<unsigned int>(have));
    return block;
}

void taglib_stream::writeBlock(const TagLib::ByteVector& data) {
    m_file->write(data.data(), data.size(), m_abort);
}

TagLib::ByteVector taglib_stream::tail_from(t_filesize position) {
    const t_filesize size = m_file->get_size_ex(m_abort);
    if (position >= size) return {};
    m_file->seek(position, m_abort);
    return readBlock(static_cast<unsigned long>(size - position));
}

void taglib_stream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
    const TagLib::ByteVector rest = tail_from(t_filesize(start) + replace);
    m_file->seek(start, m_abort);
    writeBlock(data);
    writeBlock(rest);
    m_file->resize(t_filesize(start) + data.size() + rest.size(), m_abort);
    m_file->seek(t_filesize(start) + data.size(), m_abort);
}

void taglib_stream::removeBlock(unsigned long start, unsigned long length) {
    insert(TagLib::ByteVector(), start, length);
}

void taglib_stream::seek(long offset, Position p) {
    long long target = offset;
    if (p == Current) target += tell();
    if (p == End) target += length();
    const t_filesize size = m_file->get_size_ex(m_abort);
    // TagLib probes around the ends; a position outside the file reads nothing.
    target = std::clamp<long long>(target, 0, static_cast<long long>(size));
    m_file->seek(static_cast<t_filesize>(target), m_abort);
}

long taglib_stream::tell() const {
    return static_cast<long>(m_file->get_position(m_abort));
}

long taglib_stream::length() {
    return static_cast<long>(m_file->get_size_ex(m_abort));
}

void taglib_stream::truncate(long length) {
    m_file->resize(static_cast<t_filesize>(length), m_abort);
}

} // namespace input_std

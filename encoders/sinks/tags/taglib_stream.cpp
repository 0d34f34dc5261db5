// The read side of TagLib's stream interface over an input stream.
#include "encoders/sinks/tags/taglib_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace TagLibX {

TagLib::ByteVector IStreamReader::readBlock(unsigned long length) {
    // The stream reads at most 4 GiB - 1 at once; TagLib asks for far less.
    uint32_t want = static_cast<uint32_t>(std::min<unsigned long>(length, UINT32_MAX));
    TagLib::ByteVector block(want, '\0');
    int64_t n = want ? m_stream->read(block.data(), want) : 0;
    block.resize(n > 0 ? static_cast<unsigned int>(n) : 0);
    return block;
}

void IStreamReader::seek(long offset, Position p) {
    static_assert(Beginning == SEEK_SET && Current == SEEK_CUR && End == SEEK_END);
    m_stream->seek(static_cast<int64_t>(offset), static_cast<int>(p));
}

} // namespace TagLibX

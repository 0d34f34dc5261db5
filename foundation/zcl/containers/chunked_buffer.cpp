/*
 * Spreads a byte store over separately allocated chunks and copies ranges back out of it. Resizing
 * and destruction both go through free_all, which returns the buffer to its empty state. Reading
 * turns a byte offset into a chunk index and a position inside that chunk.
 */
#include "foundation/zcl/containers/chunked_buffer.h"

#include "foundation/zcl/containers/alloc.h"
#include "foundation/zcl/exceptions.h"

#include <cstdlib>
#include <cstring>

namespace zcl {

chunked_buffer::~chunked_buffer() {
    free_all();
}

void chunked_buffer::free_all() noexcept {
    for (std::size_t i = 0; i < m_chunk_count; ++i)
        std::free(m_chunks[i]);
    std::free(m_chunks);
    m_chunks = nullptr;
    m_chunk_count = 0;
    m_size = 0;
}

void chunked_buffer_resize(chunked_buffer& buffer, std::size_t n) {
    buffer.free_all();
    // Rounds up without adding to n, which could overflow: 0x280000 bytes give 2 full chunks plus
    // 1 for the remaining 0x80000.
    const std::size_t count = n / chunked_buffer::chunk_size + (n % chunked_buffer::chunk_size != 0);
    if (count == 0) return;
    // Zeroed so that free_all, after a failure partway, meets only null pointers in the unfilled
    // slots.
    auto** chunks = static_cast<uint8_t**>(std::calloc(count, sizeof(uint8_t*)));
    if (chunks == nullptr) throw_bad_alloc();
    // Stored before the chunks are allocated, so free_all can find them if one fails.
    buffer.m_chunks = chunks;
    buffer.m_chunk_count = count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t tail = n % chunked_buffer::chunk_size;
        const std::size_t bytes = (i + 1 == count && tail != 0) ? tail : chunked_buffer::chunk_size;
        chunks[i] = static_cast<uint8_t*>(std::malloc(bytes));
        if (chunks[i] == nullptr) {
            buffer.free_all();
            throw_bad_alloc();
        }
    }
    buffer.m_size = n;
}

void chunked_buffer_read(const chunked_buffer& buffer, void* destination, std::size_t length,
                         std::size_t offset) {
    // Reading past the end would copy from memory the buffer does not own.
    if (offset > buffer.size() || length > buffer.size() - offset) throw exception_overflow();
    auto* out = static_cast<uint8_t*>(destination);
    while (length > 0) {
        const std::size_t index = offset / chunked_buffer::chunk_size;
        const std::size_t within = offset % chunked_buffer::chunk_size;
        // Stops each copy at the chunk's end: 3 bytes from offset 0xFFFFF are copied as 1 from
        // chunk 0 and 2 from chunk 1.
        std::size_t piece = chunked_buffer::chunk_size - within;
        if (piece > length) piece = length;
        std::memcpy(out, buffer.chunk(index) + within, piece);
        out += piece;
        offset += piece;
        length -= piece;
    }
}

} // namespace zcl

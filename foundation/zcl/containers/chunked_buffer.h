// A byte store in chunks of 1 MiB, for large blocks that need not be
// contiguous (one huge allocation fails long before many small ones do). Not
// locked: one owner.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zcl {

class chunked_buffer {
public:
    static constexpr std::size_t chunk_size = 0x100000;

    chunked_buffer() noexcept = default;
    chunked_buffer(const chunked_buffer&) = delete;
    chunked_buffer& operator=(const chunked_buffer&) = delete;
    ~chunked_buffer();

    std::size_t size() const noexcept { return m_size; }
    std::size_t chunk_count() const noexcept { return m_chunk_count; }
    // Chunk i: chunk_size bytes, the last one only as many as the size needs.
    uint8_t* chunk(std::size_t i) noexcept { return m_chunks[i]; }
    const uint8_t* chunk(std::size_t i) const noexcept { return m_chunks[i]; }
    // Bytes held by chunk i.
    std::size_t chunk_length(std::size_t i) const noexcept {
        return i + 1 < m_chunk_count || m_size % chunk_size == 0 ? chunk_size : m_size % chunk_size;
    }

private:
    friend void chunked_buffer_resize(chunked_buffer& buffer, std::size_t n);
    void free_all() noexcept;

    uint8_t** m_chunks = nullptr;
    std::size_t m_chunk_count = 0;
    std::size_t m_size = 0;
};

// Drops the old contents and allocates room for n bytes (contents undefined).
// On allocation failure the buffer is left empty and std::bad_alloc is thrown.
void chunked_buffer_resize(chunked_buffer& buffer, std::size_t n);

// Copies length bytes from byte offset into destination, across chunks.
// Throws zcl::exception_overflow when the range passes the end.
void chunked_buffer_read(const chunked_buffer& buffer, void* destination, std::size_t length,
                         std::size_t offset);

} // namespace zcl

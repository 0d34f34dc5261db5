// Raw allocation for the foundation library's containers and strings: every
// allocation failure and every size overflow surfaces as std::bad_alloc, so a
// container either gets its new block or keeps the old one untouched.
#pragma once

#include <cstddef>

namespace zcl {

// Resizes a C-runtime block. size 0 frees it and returns null; a null ptr
// allocates. Throws std::bad_alloc when the allocator fails, in which case the
// old block is still valid. Any thread; never blocks.
void* raw_realloc(void* ptr, std::size_t size);

// Throws std::bad_alloc; kept out of line so that templates need no <new>.
[[noreturn]] void throw_bad_alloc();

// Returns ptr, or throws std::bad_alloc when it is null.
template <typename T> T* new_check(T* ptr) {
    if (ptr == nullptr) throw_bad_alloc();
    return ptr;
}

// count * item_size, or std::bad_alloc when the product does not fit.
std::size_t mul_size_checked(std::size_t count, std::size_t item_size);
// a + b, or std::bad_alloc when the sum does not fit.
std::size_t add_size_checked(std::size_t a, std::size_t b);

// An owned block of raw bytes {pointer, size}. Move-only; the destructor frees
// the block. One owner; not locked.
struct mem_block {
    void* ptr = nullptr;
    std::size_t size = 0;

    mem_block() = default;
    mem_block(const mem_block&) = delete;
    mem_block& operator=(const mem_block&) = delete;
    mem_block(mem_block&& other) noexcept : ptr(other.ptr), size(other.size) {
        other.ptr = nullptr;
        other.size = 0;
    }
    mem_block& operator=(mem_block&& other) noexcept;
    ~mem_block();

    template <typename T> T* as() const { return static_cast<T*>(ptr); }
};

// Makes the block exactly n bytes: nothing when n equals the size, frees it for
// 0, else realloc (malloc when empty). Contents up to min(old, n) are kept.
// Throws std::bad_alloc and leaves the block as it was when allocation fails.
void mem_block_resize(mem_block& block, std::size_t n);

// Resizes the block to n bytes and copies data into it; data must not lie
// inside the block itself (a resize may move it).
void mem_block_set_data(mem_block& block, const void* data, std::size_t n);

// Frees the block: pointer null, size 0.
void mem_block_free(mem_block& block) noexcept;

} // namespace zcl

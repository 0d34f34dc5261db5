/*
 * Wraps the C runtime allocator so that failure and size overflow arrive as an exception, and
 * implements an owned block of bytes on top. Filling a block resizes it first, and resizing goes
 * through raw_realloc. A block's pointer must come from the C runtime, since it ends in free.
 */
#include "foundation/zcl/containers/alloc.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zcl {

void throw_bad_alloc() {
    throw std::bad_alloc();
}

void* raw_realloc(void* ptr, std::size_t size) {
    // Handled apart because realloc may return null for size 0, which would pass for a failure
    // below.
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    void* result = ptr == nullptr ? std::malloc(size) : std::realloc(ptr, size);
    // realloc leaves the old block alive on failure, so the caller keeps it.
    if (result == nullptr) throw std::bad_alloc();
    return result;
}

std::size_t mul_size_checked(std::size_t count, std::size_t item_size) {
    std::size_t product;
    if (__builtin_mul_overflow(count, item_size, &product)) throw std::bad_alloc();
    return product;
}

std::size_t add_size_checked(std::size_t a, std::size_t b) {
    std::size_t sum;
    if (__builtin_add_overflow(a, b, &sum)) throw std::bad_alloc();
    return sum;
}

mem_block& mem_block::operator=(mem_block&& other) noexcept {
    // A self-move would otherwise free the block and then lose it.
    if (this != &other) {
        std::free(ptr);
        ptr = other.ptr;
        size = other.size;
        other.ptr = nullptr;
        other.size = 0;
    }
    return *this;
}

mem_block::~mem_block() {
    std::free(ptr);
}

void mem_block_resize(mem_block& block, std::size_t n) {
    if (n == block.size) return;
    block.ptr = raw_realloc(block.ptr, n);
    block.size = n;
}

void mem_block_set_data(mem_block& block, const void* data, std::size_t n) {
    mem_block_resize(block, n);
    // After a resize to 0 the pointer is null, so the copy is skipped.
    if (n != 0) std::memmove(block.ptr, data, n);
}

void mem_block_free(mem_block& block) noexcept {
    std::free(block.ptr);
    block.ptr = nullptr;
    block.size = 0;
}

} // namespace zcl

// Global memory: blocks owned by a process-wide table, so that a stale or
// forged handle is refused instead of followed.
#include "platform/ui/core/exchange/global_memory.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace ui {

namespace {

// locks counts the GlobalLock calls not yet undone; while it is above zero, GlobalReAlloc refuses
// the block.
struct block {
    std::vector<BYTE> bytes;
    int locks = 0;
};

struct table {
    std::mutex mutex; // guards blocks
    std::map<HGLOBAL, std::unique_ptr<block>> blocks;
};

table& blocks() {
    static table t;
    return t;
}

// The caller holds t.mutex. mem serves only as a map key and is not dereferenced, so an unknown
// value just gives null.
block* find(table& t, HGLOBAL mem) {
    auto it = t.blocks.find(mem);
    return it == t.blocks.end() ? nullptr : it->second.get();
}

} // namespace

HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
    std::unique_ptr<block> b;
    try {
        b = std::make_unique<block>();
        b->bytes.resize(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
    // The handle is the block's own address, which stays the same when unique_ptr ownership moves
    // into the map.
    HGLOBAL h = reinterpret_cast<HGLOBAL>(b.get());
    table& t = blocks();
    std::lock_guard lock(t.mutex);
    t.blocks.emplace(h, std::move(b));
    return h;
}

void* GlobalLock(HGLOBAL mem) {
    table& t = blocks();
    std::lock_guard lock(t.mutex);
    block* b = find(t, mem);
    // An empty block also gives null, and no lock is counted for it.
    if (!b || b->bytes.empty()) return nullptr;
    ++b->locks;
    return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL mem) {
    table& t = blocks();
    std::lock_guard lock(t.mutex);
    block* b = find(t, mem);
    if (!b || b->locks == 0) return FALSE;
    // After two locks, the first unlock returns TRUE (one left) and the second FALSE.
    return --b->locks > 0 ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL mem) {
    table& t = blocks();
    std::lock_guard lock(t.mutex);
    block* b = find(t, mem);
    return b ? b->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    table& t = blocks();
    std::lock_guard lock(t.mutex);
    return t.blocks.erase(mem) ? nullptr : mem;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, std::size_t bytes, UINT) {
    table& t = blocks();
    std::lock_guard lock(t.mutex);
    block* b = find(t, mem);
    // Resizing may move the bytes, which would leave a pointer from GlobalLock dangling.
    if (!b || b->locks > 0) return nullptr;
    try {
        b->bytes.resize(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
    // The handle survives even if the bytes moved; growth is zero-filled.
    return mem;
}

HGLOBAL global_from_bytes(std::span<const BYTE> bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    // An empty block cannot be locked, so it is returned before the copy.
    if (!h || bytes.empty()) return h;
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// Copies under the mutex, so no lock count is needed; an unknown handle reads as empty.
std::vector<BYTE> global_bytes(HGLOBAL mem) {
    table& t = blocks();
    std::lock_guard lock(t.mutex);
    block* b = find(t, mem);
    return b ? b->bytes : std::vector<BYTE>{};
}

} // namespace ui

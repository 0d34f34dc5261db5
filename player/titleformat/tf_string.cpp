#include "player/titleformat/tf_string.h"

#include <memory>
#include <vector>

namespace titleformat_impl {

namespace {

// Strings kept for reuse per thread, and the largest buffer kept: a rare
// huge text must not stay allocated for the life of the thread.
constexpr std::size_t max_pooled = 64;
constexpr std::size_t max_kept_capacity = 64 * 1024;

// The string most recently given back, kept apart from the pool: a plain
// pointer needs no check that the thread's pool was made, and a run of a
// simple script borrows just this one. Set only on a thread whose pool
// exists (every string came through it), so the pool frees it at the
// thread's end.
thread_local zcl::stringLite* t_spare = nullptr;

struct scratch_pool {
    std::vector<std::unique_ptr<zcl::stringLite>> free;
    ~scratch_pool() {
        delete t_spare;
        t_spare = nullptr;
    }
};

thread_local scratch_pool t_pool;

} // namespace

tf_scratch::tf_scratch() {
    if (t_spare) {
        s_ = t_spare;
        t_spare = nullptr;
        return;
    }
    auto& free = t_pool.free;
    if (free.empty()) {
        auto fresh = std::make_unique<zcl::stringLite>();
        fresh->lock_buffer(64);
        s_ = fresh.release();
        return;
    }
    s_ = free.back().release();
    free.pop_back();
}

tf_scratch::~tf_scratch() {
    if (!s_) return;
    if (!t_spare && s_->capacity() <= max_kept_capacity) {
        s_->shorten(0);
        t_spare = s_;
        return;
    }
    std::unique_ptr<zcl::stringLite> owned(s_);
    auto& free = t_pool.free;
    if (free.size() >= max_pooled || owned->capacity() > max_kept_capacity) return;
    owned->shorten(0);
    free.push_back(std::move(owned));
}

} // namespace titleformat_impl

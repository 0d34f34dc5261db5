#include "player/titleformat/tf_string.h"

#include <memory>
#include <vector>

namespace titleformat_impl {

namespace {

// Strings kept for reuse per thread, and the largest buffer kept: a rare
// huge text must not stay allocated for the life of the thread.
constexpr std::size_t max_pooled = 64;
constexpr std::size_t max_kept_capacity = 64 * 1024;

struct scratch_pool {
    std::vector<std::unique_ptr<zcl::stringLite>> free;
};

thread_local scratch_pool t_pool;

} // namespace

tf_scratch::tf_scratch() {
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
    std::unique_ptr<zcl::stringLite> owned(s_);
    auto& free = t_pool.free;
    if (free.size() >= max_pooled || owned->capacity() > max_kept_capacity) return;
    owned->shorten(0);
    free.push_back(std::move(owned));
}

} // namespace titleformat_impl

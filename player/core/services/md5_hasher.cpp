#include "player/core/services/md5_hasher.h"

#include <cstring>
#include <type_traits>

#include "foundation/zcl/digests/md5.h"

namespace {

static_assert(sizeof(zcl::md5_context) <= sizeof(md5_hasher_state));
static_assert(alignof(zcl::md5_context) <= alignof(md5_hasher_state));
static_assert(std::is_trivially_copyable_v<zcl::md5_context>);

// The context lives in the caller's bytes. Its extra block is never set here,
// so copying the bytes copies the whole digest in progress.
zcl::md5_context& context_of(md5_hasher_state& state) {
    return *std::launder(reinterpret_cast<zcl::md5_context*>(state.opaque));
}

// Made at first use from any thread and kept for the process: callers may
// still hash while globals are being destroyed at exit.
class md5_hasher_factory : public service_factory_base {
public:
    md5_hasher_factory() : service_factory_base(md5_hasher::class_guid) {}
    void instance_create(service_ptr& out) override {
        static auto* const object = new service_impl_single_t<md5_hasher_impl>();
        if (!object->service_query(out, get_class_guid())) service_forced_cast_failure();
    }
};

md5_hasher_factory g_md5_hasher_factory;

} // namespace

void md5_hasher_impl::initialize(md5_hasher_state& state) {
    std::memset(state.opaque, 0, sizeof(state.opaque));
    zcl::md5_init(*new (state.opaque) zcl::md5_context);
}

void md5_hasher_impl::process(md5_hasher_state& state, const void* data, std::size_t size) {
    zcl::md5_update(context_of(state), data, size);
}

md5_hasher_result md5_hasher_impl::get_result(const md5_hasher_state& state) {
    zcl::md5_context copy;
    std::memcpy(&copy, state.opaque, sizeof(copy));
    md5_hasher_result result;
    zcl::md5_final(copy, result.data());
    return result;
}

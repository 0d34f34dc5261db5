/*
 * Wraps a std::function in a service object whose call runs it, so that a plain function can serve
 * as a playback callback.
 */
#include "sdk/playback/playback_side_callback.h"

namespace {

class function_callback : public playback_side_callback {
public:
    explicit function_callback(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void call() override { m_fn(); }

private:
    std::function<void()> m_fn;
};

} // namespace

playback_side_callback::ptr playback_side_callback::make(std::function<void()> fn) {
    return new service_impl_t<function_callback>(std::move(fn));
}

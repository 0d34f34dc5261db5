/*
 * Registers one input_manager_impl as the input_manager service and hands that same instance to
 * callers needing the concrete class.
 */
#include "player/playback/input/input_manager_impl.h"

namespace tlyn {

namespace {

service_factory_single_t<input_manager_impl, input_manager>
    g_input_manager_factory(decoder_priority_get(), info_filter_manager_get());

} // namespace

input_manager_impl& input_manager_get_impl() {
    return g_input_manager_factory.get_static_instance();
}

} // namespace tlyn

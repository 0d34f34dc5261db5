/*
 * Registers the raw this pointer on construction and unregisters it on destruction, before it can
 * dangle.
 */
#include "sdk/playback/play_callback.h"

play_callback_impl_base::play_callback_impl_base(uint32_t flags, bool forward_status) {
    play_callback_manager::get()->register_callback(this, flags, forward_status);
}

play_callback_impl_base::~play_callback_impl_base() {
    play_callback_manager::get()->unregister_callback(this);
}

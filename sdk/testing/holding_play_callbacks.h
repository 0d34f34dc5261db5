// A stand-in for the play-callback registry in tests: it holds the one
// callback registered with it, so that the test can play events to it.
// Header only.
#pragma once

#include <cstdint>

#include "sdk/playback/play_callback.h"

namespace tam_testing {

class holding_play_callbacks : public play_callback_manager {
public:
    void register_callback(play_callback* callback, uint32_t flags, bool forward_status) override {
        registered = callback;
        registered_flags = flags;
        forwarded = forward_status;
    }
    void unregister_callback(play_callback* callback) override {
        if (callback == registered) registered = nullptr;
    }
    play_callback* registered = nullptr;
    uint32_t registered_flags = 0;
    bool forwarded = false;
};

} // namespace tam_testing

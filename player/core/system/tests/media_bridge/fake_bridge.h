// What the fake media-controls bridge of the tests exports beside its entry:
// the record of every call the core made on it, and a way to press a button
// the way the desktop would, from a thread of the bridge's own.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sdk/playback/media_controls_bridge.h"

struct fake_bridge_record {
    std::mutex lock; // guards everything below
    // "paused", "playing", "stopped", "metadata <title>|<artist>|<picture bytes>",
    // "released".
    std::vector<std::string> calls;
    // The picture of the last metadata call.
    std::string picture;
    // The callback object of the live bridge; null before and after.
    KV::UVC::callback_t* callbacks = nullptr;
    int inits = 0;
};

enum class fake_bridge_button { play, pause, stop, next, previous, fast_forward, rewind };

extern "C" {
using fake_bridge_record_t = fake_bridge_record* (*)();
// Calls the button's function on a new thread and returns when that call
// has returned. Nothing when no bridge is live.
using fake_bridge_press_t = void (*)(fake_bridge_button button);
}

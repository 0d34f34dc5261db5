// The interface between the core and the media-controls bridge: a separate
// shared library, loaded at run time from the program folder, that shows the
// player on the desktop's media controls and turns their buttons into calls
// on the core's callback object. Both sides are built by one compiler, so
// the classes below are the binary interface: their virtual operations keep
// this order.
#pragma once

#include <cstdint>

namespace KV::UVC {

// One track for the controls. Every pointer is borrowed for the call only;
// a null text or a 0 number leaves that property as an earlier call set it.
struct metadata_t {
    const char16_t* title = nullptr;
    const char16_t* artist = nullptr;
    const char16_t* albumArtist = nullptr;
    const char16_t* album = nullptr;
    // An encoded picture; pictureSize 0 means none.
    const void* pictureData = nullptr;
    uint64_t pictureSize = 0;
    uint32_t trackNumber = 0;
    uint32_t trackCount = 0;
};

// The core's object: its first word is the table of the seven button
// functions, in this order. The bridge calls them on a thread of its own;
// each must hand its work to the core's main thread and return. The core
// owns the object and keeps it alive as long as the bridge.
class callback_t {
public:
    virtual void onPlay() = 0;
    virtual void onPause() = 0;
    virtual void onStop() = 0;
    virtual void onNext() = 0;
    virtual void onPrevious() = 0;
    virtual void onFastForward() = 0;
    virtual void onRewind() = 0;

protected:
    ~callback_t() = default;
};

// The bridge object. Called from the core's main thread only; nothing is
// returned and nothing is thrown.
class API {
public:
    // Status Stopped.
    virtual void setStopped() = 0;
    // Shows the track.
    virtual void setMetadata(const metadata_t* metadata) = 0;
    // Status Paused when true, Playing when false.
    virtual void setPaused(bool paused) = 0;
    // Withdraws the player from the controls (status Stopped, controls
    // disabled, display cleared). After it no button reaches the callbacks.
    virtual ~API() = default;
};

} // namespace KV::UVC

// The library's one export: attaches to the media controls, enables their
// buttons and returns the new bridge, or null when anything fails.
extern "C" {
using KV_UVC_Init_v2_t = KV::UVC::API* (*)(KV::UVC::callback_t* callbacks);
}

namespace media_controls_bridge {

// The library's file name in the program folder, and its export.
inline constexpr const char* file_name = "KV-UWP-Interop.so";
inline constexpr const char* init_export = "KV_UVC_Init_v2";

} // namespace media_controls_bridge

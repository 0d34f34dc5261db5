// The picture of the playing track, and the listeners told when it changes.
#pragma once

#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

// Told on the main thread after the now-playing picture changed.
class now_playing_album_art_notify {
public:
    // picture: the new picture's bytes; null when there is none.
    virtual void on_album_art(const tlyn::memBlock::ptr& picture) = 0;

protected:
    ~now_playing_album_art_notify() = default;
};

// One process-wide instance. Main thread.
class now_playing_album_art_notify_manager : public service_base {
    TAM_SERVICE_INTERFACE(now_playing_album_art_notify_manager, service_base,
                          {0x79A1AAB7, 0xB1A1, 0x463C, {0xB8, 0x86, 0x32, 0xB6, 0x79, 0x56, 0xD9, 0xD2}})
public:
    // Position 3. The listener is not owned: it must be removed before it
    // goes.
    virtual void add(now_playing_album_art_notify* listener) = 0;
    // Position 4. A listener that is not there changes nothing.
    virtual void remove(now_playing_album_art_notify* listener) = 0;
    // Position 5. The current picture's bytes; null when there is none.
    virtual tlyn::memBlock::ptr current() = 0;
};

class album_art_path_list;

// The current picture together with the files it was read from.
class now_playing_album_art_notify_manager_v2 : public now_playing_album_art_notify_manager {
    TAM_SERVICE_INTERFACE(now_playing_album_art_notify_manager_v2, now_playing_album_art_notify_manager,
                          {0x5F847CBC, 0xD3BC, 0x4F4D, {0x82, 0x8E, 0x1C, 0xA1, 0x06, 0xF4, 0xF5, 0xDE}})
public:
    // Position 6. current(), with paths set to the picture's paths (null
    // when there are none).
    virtual tlyn::memBlock::ptr current_with_paths(service_ptr_t<album_art_path_list>& paths) = 0;
};

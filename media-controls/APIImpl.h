// The bridge object: the player as an MPRIS service on the session bus.
//
// Threads: the four operations belong to the caller's thread (the core's
// main thread); they change the shared state and wake the bus thread. The bus
// thread owns the connection and its event loop: it answers method calls and
// property reads, calls the core's buttons, and announces changes.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <string>
#include <thread>

#include "media-controls/art_file.h"
#include "media-controls/mpris_objects.h"
#include "media-controls/player_state.h"
#include "sdk/playback/media_controls_bridge.h"

namespace KV::UVC {

class APIImpl final : public API {
public:
    // callbacks must stay alive as long as the bridge.
    explicit APIImpl(callback_t* callbacks);
    APIImpl(const APIImpl&) = delete;
    APIImpl& operator=(const APIImpl&) = delete;

    // Connects to the session bus, puts the player's object there, takes a
    // name and starts the bus thread. False on any failure; the object is
    // then only fit for deletion. Blocks for the round trips to the bus.
    bool attach();

    void setStopped() override;
    void setMetadata(const metadata_t* metadata) override;
    void setPaused(bool paused) override;
    // Announces Stopped and an empty track, leaves the bus and ends the bus
    // thread before it returns: no button reaches the callbacks afterwards.
    ~APIImpl() override;

private:
    bool take_name();
    void wake();
    // Bus thread: the eventfd was written.
    static int on_wake(sd_event_source* source, int fd, uint32_t events, void* userdata);
    static int on_name_released(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    void leave_bus();

    player_state m_state;
    mpris_target m_target;
    // Caller's thread only.
    art_file m_art;

    // Set up by attach on the caller's thread, then the bus thread's alone.
    sd_bus* m_bus = nullptr;
    sd_event* m_event = nullptr;
    sd_event_source* m_wake_source = nullptr;
    sd_bus_slot* m_root_slot = nullptr;
    sd_bus_slot* m_player_slot = nullptr;
    std::string m_name;
    int m_wake_fd = -1;
    std::thread m_thread;
};

} // namespace KV::UVC

// Keeping the display on while a video plays: every party that shows video
// (the video windows, the playback controller) reports under an id of its
// own whether it plays now, and while one does and "video.no_display_turn_off"
// is on, the plug-in holds one inhibit of the desktop's screen saver
// (org.freedesktop.ScreenSaver on the session bus). Without a session bus a
// held request does nothing but count as held; the missing bus is logged
// once per process.
//
// Threads: Request and Release on the main thread; the setting's change
// signal on whichever thread changes it. One lock serialises them; the bus
// calls block under it.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "sdk/service/initquit.h"
#include "sdk/service/service.h"

namespace zu::video {

class DisplayPower : public service_base {
    TAM_SERVICE_INTERFACE(DisplayPower, service_base,
                          {0x8908176F, 0x0450, 0x4E1A, {0x99, 0x18, 0xE1, 0x74, 0xEE, 0x9A, 0xCB, 0xCF}})
public:
    // 3. Whether requester (any non-zero id, callers use their own address)
    // wants the display on now; then the request is re-evaluated. Id 0 does
    // nothing at all. Never throws; may block for the bus.
    virtual void Request(bool wants_display, uint64_t requester) = 0;
    // 4. Forgets requester, then re-evaluates. Never throws; may block.
    virtual void Release(uint64_t requester) = 0;
};

class DisplayPowerImpl : public DisplayPower {
public:
    void Request(bool wants_display, uint64_t requester) override;
    void Release(uint64_t requester) override;

    // Holds the inhibit while the setting is on and a requester wants the
    // display, lets it go otherwise; nothing when it is so already.
    void Apply();
    // Forgets every requester and lets a held inhibit go.
    void ReleaseAll();
    // Whether a request is held (a failed inhibit counts).
    bool Held();

private:
    struct PowerRequest {
        uint32_t cookie = 0; // the screen saver's; 0 when the inhibit failed
        bool set = false;
    };
    void ApplyLocked();

    std::mutex m_lock; // the main thread's callers against the setting's change signal
    std::map<uint64_t, bool> m_requesters;
    std::optional<PowerRequest> m_request;
};

// The registered one.
DisplayPowerImpl& TheDisplayPower();

// Connects the setting's change signal to Apply; at quit lets a held
// inhibit go, while the session bus is still open.
class DisplayPowerInit : public initquit {
public:
    void on_init() override;
    void on_quit() override;

private:
    boost::signals2::scoped_connection m_setting;
};

} // namespace zu::video

// The Order popup: one radio command per playback order the playlist
// manager offers, whose check marks follow the active order however it was
// changed. Main thread.
#pragma once

#include <cstddef>
#include <functional>

#include "foundation/zcl/guid.h"
#include "player/shell/menus/main/menu_state_watch.h"
#include "sdk/ui/mainmenu.h"

namespace tlyn_shell {

inline constexpr GUID playback_order_popup = {
    0x0C3A2ED4, 0xD478, 0x4FA1, {0xA7, 0x78, 0x84, 0xB4, 0x7C, 0x87, 0xF6, 0xF8}};

// The listeners of the order commands and the order they last saw.
class playback_order_listeners {
public:
    // known: the active order now, asked only while none is cached.
    void add(mainmenu_state_listener* listener, const std::function<std::size_t()>& known);
    void remove(mainmenu_state_listener* listener);
    // The active order became index: the listeners hear of the old order's
    // command, then of the new one's, when they differ; nothing otherwise.
    void order_changed(std::size_t index, std::size_t count, const std::function<GUID(std::size_t)>& guid_of);
    std::size_t cached() const { return m_cached; }

private:
    mainmenu_listener_set m_listeners;
    std::size_t m_cached = static_cast<std::size_t>(-1);
};

// The process's listeners of the Order popup.
playback_order_listeners& order_listeners();

} // namespace tlyn_shell

// Check marks that change behind the menu's back: the listeners of the
// playback options and of always on top, and the watcher that tells them
// when a watched configuration object changes.
#pragma once

#include <set>

#include "foundation/zcl/guid.h"
#include "sdk/ui/mainmenu.h"

namespace tlyn_shell {

// One command set's state listeners. Main thread.
class mainmenu_listener_set {
public:
    void add(mainmenu_state_listener* listener);
    void remove(mainmenu_state_listener* listener);
    // Tells every listener that the command's state changed; a listener may
    // remove itself while it is told.
    void tell(const GUID& command);

private:
    std::set<mainmenu_state_listener*> m_listeners;
};

// The listeners of the playback options (stop after current, playback
// follows cursor, cursor follows playback).
mainmenu_listener_set& playback_options_listeners();
// The listeners of always on top.
mainmenu_listener_set& always_on_top_listeners();

// The command whose check mark follows the configuration object, or the zero
// GUID when the object is not one of the playback options.
GUID playback_option_watched_by(const GUID& object);

inline constexpr GUID always_on_top_command = {
    0x77CFBCD0, 0x98DC, 0x4015, {0xB3, 0x27, 0xD7, 0x14, 0x2C, 0x66, 0x48, 0x06}};
inline constexpr GUID always_on_top_object = {
    0x2DF7194D, 0x86FC, 0x4312, {0x98, 0xDA, 0xE8, 0x20, 0xDA, 0x3E, 0x71, 0x0D}};

} // namespace tlyn_shell

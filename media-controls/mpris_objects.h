// The player's object on the session bus, /org/mpris/MediaPlayer2, with its
// two MPRIS interfaces: org.mpris.MediaPlayer2 (who the player is) and
// org.mpris.MediaPlayer2.Player (status, track and buttons). Everything here
// runs on the bus thread.
#pragma once

#include <systemd/sd-bus.h>

#include "media-controls/player_state.h"

namespace KV::UVC {

class callback_t;

inline constexpr const char* mpris_path = "/org/mpris/MediaPlayer2";
inline constexpr const char* mpris_root_interface = "org.mpris.MediaPlayer2";
inline constexpr const char* mpris_player_interface = "org.mpris.MediaPlayer2.Player";
// The preferred name, and the form for a second player on the same bus.
inline constexpr const char* mpris_name = "org.mpris.MediaPlayer2.tamberlyne";
inline constexpr const char* mpris_instance_prefix = "org.mpris.MediaPlayer2.tamberlyne.instance";

// What the interfaces read and whom their buttons call; both outlive the
// objects' slots.
struct mpris_target {
    player_state* state = nullptr;
    callback_t* callbacks = nullptr;
};

// Adds both interfaces; the slots remove them again. A negative errno on
// failure.
int add_mpris_objects(sd_bus* bus, mpris_target* target, sd_bus_slot** root_slot, sd_bus_slot** player_slot);

// One PropertiesChanged of the player interface carrying the new values of
// what changed; nothing when nothing did.
int emit_player_changes(sd_bus* bus, const state_changes& changes);

} // namespace KV::UVC

// The Shell Integration page of the Preferences dialog (template 693): what
// the program registers with the desktop (file types at start-up, the audio
// CD handler, the folder verbs, enqueue as the default action) and how files
// arriving from outside are added (bring the window to the front, a fixed
// target playlist, the sort pattern, the restrict and exclude masks with
// their histories). Main thread. Also the legacy records of the three
// "core.shell." switches.
#pragma once

#include "sdk/preferences_page.h"

namespace tlyn_shell {

inline constexpr GUID shell_page_guid = {
    0x7A4426D8, 0xB282, 0x4AAB, {0xBD, 0xBA, 0x45, 0xE0, 0x06, 0xB9, 0x7D, 0xDD}};
inline constexpr GUID legacy_bring_to_front_guid = {
    0xF1063A53, 0xE6C4, 0x494C, {0xAA, 0x8B, 0x21, 0x0E, 0x3E, 0x8F, 0x92, 0x44}};
inline constexpr GUID legacy_playlist_override_guid = {
    0xEE23B147, 0x984E, 0x445A, {0x85, 0xBC, 0xA8, 0xA7, 0x13, 0x4D, 0x11, 0xA6}};
inline constexpr GUID legacy_enqueue_default_guid = {
    0xDE1F91DF, 0x846A, 0x425F, {0x8F, 0x38, 0x3A, 0xC2, 0xE2, 0x1A, 0xF1, 0x6C}};

// The stored switches. The enqueue key keeps the spelling profiles hold.
inline constexpr const char* shell_enqueue_default_key = "core.shell.equeueDefault";
inline constexpr const char* shell_bring_to_front_key = "core.shell.bringToFront";
inline constexpr const char* shell_playlist_override_key = "core.shell.playlistOverride.enabled";

class shell_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return shell_page_guid; }
    GUID get_parent_guid() override { return preferences_root_guid; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

} // namespace tlyn_shell

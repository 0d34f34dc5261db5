// The Playback page of the Preferences dialog (template 102): the ReplayGain
// settings panel, the total time played with its reset, and six playback
// switches. The page keeps no changed flag: its state is read from the
// controls against the settings each time. Main thread. Also the legacy
// records of the total and of "core.keepDisplayUp".
#pragma once

#include "sdk/preferences_page.h"

namespace tlyn_shell {

inline constexpr GUID playback_page_guid = {
    0x67508677, 0xCFCC, 0x4A1C, {0x92, 0x1C, 0x49, 0xB3, 0x9C, 0xC5, 0xB9, 0x86}};
// The config objects of two of the switches.
inline constexpr GUID cursor_follows_playback_guid = {
    0x58D3E2D6, 0xDD6D, 0x48DD, {0x98, 0xEB, 0x4E, 0xAB, 0xF0, 0xAC, 0xFE, 0xB8}};
inline constexpr GUID playback_follows_cursor_guid = {
    0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};
// Legacy records imported into the store.
inline constexpr GUID legacy_keep_display_up_guid = {
    0x1CACC673, 0xB8EF, 0x45EB, {0x8B, 0x69, 0x88, 0x1A, 0xF3, 0xAE, 0x03, 0xF3}};
inline constexpr GUID legacy_total_time_played_guid = {
    0xF4674738, 0xB090, 0x45A6, {0x97, 0xA0, 0xFB, 0x58, 0x9F, 0x85, 0xAB, 0xC0}};

// The total-time text's refresh timer.
inline constexpr unsigned playback_page_timer = 666;

class playback_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return playback_page_guid; }
    GUID get_parent_guid() override { return preferences_root_guid; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

} // namespace tlyn_shell

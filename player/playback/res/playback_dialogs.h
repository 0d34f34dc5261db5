// Dialog templates of the playback module's pages and dialogs, with their control
// numbers. Registered with the window layer on the first call of module().
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn::res {

// The ordered list page (the Decoding page and the track info filters page).
inline constexpr int ordered_list_dialog = 280;
inline constexpr int ordered_list = 1031;

// The DSP chain editor, a child of any dialog.
inline constexpr int dsp_editor_dialog = 676;
inline constexpr int dsp_active_caption = 1293;
inline constexpr int dsp_active_list = 1031;
inline constexpr int dsp_available_caption = 1281;
inline constexpr int dsp_available_list = 1032;
inline constexpr int dsp_presets_caption = 1332;
inline constexpr int dsp_preset_name = 1242;
inline constexpr int dsp_preset_load = 1243;
inline constexpr int dsp_preset_save = 1244;
inline constexpr int dsp_preset_delete = 1245;

// The modal DSP settings dialog around the editor (OK and Cancel are IDOK
// and IDCANCEL).
inline constexpr int dsp_settings_dialog = 677;

// The audio stream choice (modeless).
inline constexpr int stream_choice_dialog = 283;
inline constexpr int stream_choice_prompt = 1334;
inline constexpr int stream_choice_path = 1333;
inline constexpr int stream_choice_list = 1031;

// The playback error window (modeless): a read-only text filling it.
inline constexpr int playback_error_dialog = 256;
inline constexpr int playback_error_text = 1077;
inline constexpr const char* playback_error_title = "Playback error";

// Any thread. The module's resource handle.
ui::HINSTANCE module();

} // namespace tlyn::res

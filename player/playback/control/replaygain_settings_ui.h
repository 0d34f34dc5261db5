// The ReplayGain playback settings panel (template 207, a child of any
// dialog) and the modal settings dialog around it (template 675). Main
// thread.
#pragma once

#include <string>

#include "platform/ui/core/types.h"
#include "sdk/metadb/file_info.h"

namespace tlyn::res {

inline constexpr int replaygain_panel_dialog = 207;
inline constexpr int replaygain_source_mode = 1202;
inline constexpr int replaygain_processing_mode = 1055;
inline constexpr int replaygain_preamp_with_rg = 1128;
inline constexpr int replaygain_preamp_with_rg_value = 1129;
inline constexpr int replaygain_preamp_without_rg = 1130;
inline constexpr int replaygain_preamp_without_rg_value = 1131;
inline constexpr int replaygain_preamp_caption = 1290;
inline constexpr int replaygain_help_link = 1203;

// The modal dialog; OK and Cancel are IDOK and IDCANCEL.
inline constexpr int replaygain_settings_dialog = 675;
// The id of the panel inside the dialog.
inline constexpr int replaygain_settings_dialog_panel = 122;

// The module the two templates are registered under.
ui::HINSTANCE replaygain_settings_module();

} // namespace tlyn::res

namespace tlyn {

// Messages the panel answers; lParam points at the record.
inline constexpr ui::UINT replaygain_panel_read_message = 0x8000;  // WM_APP: fill the record
inline constexpr ui::UINT replaygain_panel_write_message = 0x8001; // WM_APP + 1: show the record

// The panel filled from initial, with the window id given, hidden until
// placed. offer_by_order adds source mode 3 (by playback order) to the
// source-mode list. Throws std::runtime_error when the window cannot be made.
ui::HWND replaygain_panel_create(const replaygain_mode_settings& initial, ui::HWND parent, int id,
                                 bool offer_by_order);
// The record the panel shows. A mode the panel does not list is kept as
// it came in until the user picks another.
void replaygain_panel_read(ui::HWND panel, replaygain_mode_settings& out);
void replaygain_panel_write(ui::HWND panel, const replaygain_mode_settings& settings);

// The modal dialog over settings; true when closed with OK, settings then
// holding what the panel shows. Cancel leaves settings as it was.
bool replaygain_settings_dialog_run(replaygain_mode_settings& settings, ui::HWND parent, const char* title);

// The slider scale: position 0 to 400, 200 at 0 dB, 0.1 dB a step.
int replaygain_preamp_position(float db);
float replaygain_preamp_db(int position);
// "+3.5dB", "±0.0dB", "-12.0dB".
std::string replaygain_preamp_text(int position);

// The page the panel's help link opens (the setting "replayGain.helpAddress").
std::string replaygain_help_address();

} // namespace tlyn

// Templates of the playback side's preferences pages (126: Output; 705:
// Devices; 116: Network; 102: Playback; 666: DSP Manager), their control ids
// and texts. Any thread.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_shell::res {

inline constexpr int output_page_dialog = 126;
inline constexpr int output_device_caption = 1290;
inline constexpr int output_device = 1287;
inline constexpr int output_more_options = 1313;
inline constexpr int output_buffer_caption = 1291;
inline constexpr int output_buffer = 1000;
inline constexpr int output_buffer_text = 1001;
inline constexpr int output_buffer_warning = 1282;
inline constexpr int output_fading_caption = 1294;
inline constexpr int output_fading = 1165;
inline constexpr int output_fades = 1328;
inline constexpr int output_fade_in_label = 1325;
inline constexpr int output_fade_in = 1319;
inline constexpr int output_fade_out_label = 1326;
inline constexpr int output_fade_out = 1321;

inline constexpr const char* output_page_name = "Output";
inline constexpr const char* output_device_caption_text = "Device";
inline constexpr const char* output_more_options_text = "<a>More options ...</a>";
inline constexpr const char* output_buffer_caption_text = "Buffer length";
inline constexpr const char* output_buffer_warning_text =
    "Warning: setting too low buffer length may cause some visualisation effects to stop working.";
inline constexpr const char* output_fading_caption_text = "Fading";
inline constexpr const char* output_fading_text = "Enable smooth seeking, pause and volume changes";
inline constexpr const char* output_fade_in_text = "Fade in";
inline constexpr const char* output_fade_out_text = "Fade out";
inline constexpr const char* output_event_column = "Event";
inline constexpr const char* output_fade_rows[] = {"Pause and stop", "Seek", "Manual track change"};
inline constexpr const char* output_milliseconds = "ms";
inline constexpr const char* output_select_device = "Please select a valid output device";
inline constexpr const char* output_enumeration_failed = "Output device enumeration failed";

// The handle these templates are registered under (on the first call).
ui::HINSTANCE playback_pages_module();

} // namespace tlyn_shell::res

namespace tlyn_shell::res {

// Dialog 116: the Network page.
inline constexpr int network_page_dialog = 116;
inline constexpr int network_proxy_caption = 1291;
inline constexpr int network_no_proxy = 1329;
inline constexpr int network_system_proxy = 1331;
inline constexpr int network_given_proxy = 1330;
inline constexpr int network_proxy_address = 1006;
inline constexpr int network_proxy_example = 1029;
inline constexpr int network_other_caption = 1292;
inline constexpr int network_stream_titles = 1007;
inline constexpr int network_more_settings = 1313;

inline constexpr const char* network_page_name = "Network";
inline constexpr const char* network_proxy_caption_text = "Proxy server";
inline constexpr const char* network_no_proxy_text = "No proxy";
inline constexpr const char* network_system_proxy_text = "Use system proxy settings";
inline constexpr const char* network_given_proxy_text = "Specify proxy address:";
inline constexpr const char* network_proxy_example_text =
    "For example: hostname:8080 or username:password@hostname:8080";
inline constexpr const char* network_other_caption_text = "Other";
inline constexpr const char* network_stream_titles_text =
    "Enable radio song titles (may cause problems with some proxies)";
inline constexpr const char* network_more_settings_text = "<a>More settings</a>";

} // namespace tlyn_shell::res

namespace tlyn_shell::res {

// Dialog 102: the Playback page.
inline constexpr int playback_page_dialog = 102;
inline constexpr int playback_replaygain_caption = 1290;
inline constexpr int playback_replaygain_place = 1296;
inline constexpr int playback_replaygain_panel = 122;
inline constexpr int playback_total_caption = 1291;
inline constexpr int playback_total = 1091;
inline constexpr int playback_total_reset = 1219;
inline constexpr int playback_other_caption = 1292;
inline constexpr int playback_resume = 1016;
inline constexpr int playback_cursor_follows = 1040;
inline constexpr int playback_follows_cursor = 1041;
inline constexpr int playback_stop_after_current = 1039;
inline constexpr int playback_reset_stop_after_current = 1038;
inline constexpr int playback_keep_display_up = 1165;

inline constexpr const char* playback_page_name = "Playback";
inline constexpr const char* playback_replaygain_caption_text = "ReplayGain";
inline constexpr const char* playback_total_caption_text = "Total time played";
inline constexpr const char* playback_total_reset_text = "Reset";
inline constexpr const char* playback_other_caption_text = "Other";
inline constexpr const char* playback_resume_text =
    "Save playback state when closing and resume playback on next startup";
inline constexpr const char* playback_cursor_follows_text = "Cursor follows playback";
inline constexpr const char* playback_follows_cursor_text = "Playback follows cursor";
inline constexpr const char* playback_stop_after_current_text = "Stop after current track";
inline constexpr const char* playback_reset_stop_after_current_text = "Reset the above option after stop";
inline constexpr const char* playback_keep_display_up_text =
    "Prevent screen saver and monitor standby during playback";
inline constexpr const char* playback_keep_display_up_note =
    "Applies to audio played over HDMI and to tablets with connected standby.";

} // namespace tlyn_shell::res

namespace tlyn_shell::res {

// Dialog 666: the DSP Manager page, an empty child that holds the chain
// editor (control 123).
inline constexpr int dsp_page_dialog = 666;
inline constexpr int dsp_page_editor = 123;
inline constexpr const char* dsp_page_name = "DSP Manager";

} // namespace tlyn_shell::res

namespace tlyn_shell::res {

// Dialog 705: the Devices page.
inline constexpr int devices_page_dialog = 705;
inline constexpr int devices_list = 1032;
inline constexpr int devices_command_edit_bits = 2;
inline constexpr int devices_command_edit_dsp = 3;

inline constexpr const char* devices_page_name = "Devices";
inline constexpr const char* devices_visibility_note =
    "Uncheck the devices that should not appear in the output device selector.";
inline constexpr const char* devices_dsp_note =
    "Set up DSP presets that are activated automatically when switching to a device.";
inline constexpr const char* devices_column_device = "Device";
inline constexpr const char* devices_column_dsp = "DSP";
inline constexpr const char* devices_column_bits = "Bit depth";
inline constexpr const char* devices_not_set = "<not set>";
inline constexpr const char* devices_automatic = "<automatic>";
inline constexpr const char* devices_dither = "dither";
inline constexpr const char* devices_edit_bits = "Edit &bit depth";
inline constexpr const char* devices_edit_dsp = "Edit &DSP";

} // namespace tlyn_shell::res

// The dialogs of the plug-in's preferences: the tabbed frame both pages
// share and the tab pages, with their control ids. The templates are
// registered once, on first use, in the module the pages' CDialogImpl looks
// them up in. Main thread.
#pragma once

#include "platform/ui/controls/dialog.h"

namespace options::res {

enum : int {
    tabbed_dialog = 201,
    decoding_page = 202,
    search_page = 203,
    video_playback_page = 204,
    video_frame_page = 205,
    metadata_page = 206,
    maintenance_page = 207,
    feeds_page = 208,
    network_page = 209,
};

// The tabbed frame's one control.
inline constexpr int tab_control = 1001;

// Decoding.
enum : int {
    dc_analysis_group = 1101,
    dc_probe = 1102,
    dc_probe_limit_label = 1108,
    dc_probe_limit = 1109,
    dc_probe_limit_spin = 1110,
    dc_history = 1111,
    dc_history_spin = 1112,
    dc_expiration = 1113,
    dc_expiration_spin = 1114,
    dc_audio_group = 1131,
    dc_decoder = 1133,
    dc_playback_quality = 1134,
    dc_override_other = 1135,
    dc_other_quality = 1136,
    dc_video_group = 1161,
    dc_strict = 1162,
    dc_downloader = 1163,
    dc_video_quality = 1164,
};

// Metadata.
enum : int {
    md_meta_group = 1201,
    md_way = 1202,
    md_pattern_label = 1203,
    md_pattern = 1204,
    md_cache_limit = 1205,
    md_cache_limit_spin = 1206,
    md_cache_dir = 1207,
    md_art_group = 1251,
    md_art_enable = 1252,
    md_art_black_areas = 1253,
    md_art_limit_label = 1254,
    md_art_limit = 1255,
    md_art_limit_spin = 1256,
    md_art_cache_dir = 1257,
};

// Search.
enum : int {
    sr_menu_group = 1301,
    sr_list = 1302,
    sr_fit_tiles = 1303,
    sr_misc_group = 1351,
    sr_replacement = 1352,
    sr_autocomplete = 1353,
    sr_break_menu = 1354,
};

// Video playback.
enum : int {
    vp_common_group = 1401,
    vp_lav_icon = 1402,
    vp_lav_link = 1403,
    vp_no_display_off = 1404,
    vp_mouse_hide = 1405,
    vp_monitor_label = 1406,
    vp_monitor = 1407,
    vp_fs_off = 1408,
    vp_uie_group = 1431,
    vp_uie_stop = 1432,
    vp_popup_group = 1451,
    vp_popup_show = 1452,
    vp_popup_hide = 1453,
    vp_popup_fs = 1454,
    vp_seekbar = 1455,
    vp_seekbar_transparent = 1456,
    vp_subs_group = 1471,
    vp_vsfilter_icon = 1472,
    vp_vsfilter_link = 1473,
    vp_subs_label = 1475,
    vp_subs = 1476,
    vp_lyrics = 1477,
};

// Video window.
enum : int {
    vf_text_group = 1501,
    vf_font_label = 1503,
    vf_font = 1504,
    vf_color_label = 1505,
    vf_text_color = 1506,
    vf_pattern = 1507,
    vf_x_label = 1508,
    vf_x = 1509,
    vf_x_spin = 1510,
    vf_y_label = 1511,
    vf_y = 1512,
    vf_y_spin = 1513,
    vf_text_position_label = 1514,
    vf_text_position = 1515,
    vf_bg_group = 1551,
    vf_bg_color = 1552,
    vf_image = 1553,
    vf_size_label = 1554,
    vf_size = 1555,
    vf_image_position_label = 1556,
    vf_image_position = 1557,
    vf_transparency_label = 1558,
    vf_transparency = 1559,
    vf_transparency_spin = 1560,
};

// Playlist.
enum : int {
    fd_feeds_group = 1801,
    fd_max_tracks = 1802,
    fd_max_tracks_spin = 1803,
    fd_timeout = 1804,
    fd_timeout_spin = 1805,
    fd_stats_lines = 1810,
    fd_stats_lines_spin = 1811,
    fd_misc_group = 1851,
    fd_channel_action = 1852,
    fd_skip_unplayable = 1853,
    fd_skip_analysis = 1854,
};

// Maintenance.
enum : int {
    mt_ui_group = 1601,
    mt_language = 1602,
    mt_adapt_for_sr = 1603,
    mt_component_group = 1631,
    mt_beta = 1633,
    mt_api_key = 1635,
    mt_binaries_group = 1661,
    mt_list = 1662,
    mt_status = 1663,
    mt_managed = 1664,
    mt_restart_icon = 1665,
    mt_restart_text = 1666,
};

// Network.
enum : int {
    nw_main_group = 1701,
    nw_max_delay = 1702,
    nw_max_delay_spin = 1703,
    nw_zero_speed = 1704,
    nw_zero_speed_spin = 1705,
    nw_user_agent = 1706,
    nw_tmpdir = 1707,
    nw_independent = 1708,
    nw_http_group = 1731,
    nw_doh = 1733,
    nw_store_cookies = 1734,
    nw_storage = 1735,
    nw_proxy_group = 1751,
    nw_proxy_type = 1752,
    nw_server_label = 1753,
    nw_server = 1754,
    nw_port_label = 1755,
    nw_port = 1756,
    nw_port_spin = 1757,
    nw_login = 1758,
    nw_user_label = 1759,
    nw_user = 1760,
    nw_pass_label = 1761,
    nw_pass = 1762,
};

// The module the templates are registered in: the plug-in's own, so that
// their numbers meet no other component's dialogs.
ui::HINSTANCE module();
// Registers every template; later calls do nothing.
void RegisterDialogs();

} // namespace options::res

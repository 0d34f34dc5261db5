// The catalogue of the plug-in's settings: the keyed ones (exported and
// imported by key) and the keyless state stored by GUID only. Each is a
// global built while the module loads; the owners of the features read them.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/cfgex_legacy.h"
#include "plugins/video/core/setting_enums.h"

namespace settings {

// A font description as the video window's fallback text stores it: 92 bytes.
struct LogFont {
    int32_t height, width, escapement, orientation, weight;
    uint8_t italic, underline, strike_out, char_set, out_precision, clip_precision, quality, pitch_and_family;
    char16_t face_name[32];
};
static_assert(sizeof(LogFont) == 92);

// The default directive list of "ytdl.filter": comment lines explaining the
// format and an example limited to the video site's domain, then "allow all";
// every line, the last included, ends in CR LF. Defined with the analysis
// settings (tasks/settings/analysis_settings.cpp). Any thread.
std::string DefaultHostsFilter();

// ---- keyed ----
extern cfgex::info_t<cfgex::int_t<bool>> album_art_enable;
extern cfgex::info_t<cfgex::int_t<bool>> album_art_remove_black_areas;
extern cfgex::info_t<cfgex::enum_t<zu::cache::Destination>> album_art_cache_dst;
extern cfgex::info_t<cfgex::string> album_art_cache_path;
extern cfgex::info_t<cfgex::int_t<unsigned>> album_art_cache_limit;
extern cfgex::info_t<cfgex::enum_t<zu::input::MetaWay>> meta_way;
extern cfgex::info_t<cfgex::enum_t<zu::cache::Destination>> meta_cache_dst;
extern cfgex::info_t<cfgex::string> meta_cache_path;
extern cfgex::info_t<cfgex::int_t<unsigned>> meta_cache_limit;
extern cfgex::info_t<cfgex::int_t<unsigned>> analysis_history_size;
extern cfgex::info_t<cfgex::int_t<unsigned>> analysis_expiration;
extern cfgex::info_t<cfgex::int_t<bool>> analysis_probe;
extern cfgex::info_t<cfgex::int_t<unsigned>> analysis_probe_limit;
extern cfgex::info_t<cfgex::int_t<bool>> analysis_skip_in_feed;
extern cfgex::info_t<cfgex::int_t<bool>> analysis_yt_skip_unplayable;
extern cfgex::info_t<cfgex::string> audio_decoder;
extern cfgex::info_t<cfgex::string> audio_quality_playback;
extern cfgex::info_t<cfgex::string> audio_quality_other;
extern cfgex::info_t<cfgex::int_t<bool>> audio_quality_override_other;
extern cfgex::info_t<cfgex::string> video_downloader;
extern cfgex::info_t<cfgex::string> video_quality;
extern cfgex::info_t<cfgex::string> video_subs_auto;
extern cfgex::info_t<cfgex::int_t<bool>> video_strict;
extern cfgex::info_t<cfgex::int_t<bool>> auto_feed_group_view;
extern cfgex::info_t<cfgex::int_t<bool>> auto_feed_countdown;
extern cfgex::info_t<cfgex::int_t<unsigned>> auto_feed_max_tracks;
extern cfgex::info_t<cfgex::int_t<unsigned>> auto_feed_request_timeout;
extern cfgex::info_t<cfgex::int_t<unsigned>> auto_feed_max_stats_lines;
extern cfgex::info_t<cfgex::int_t<bool>> search_autocomplete;
extern cfgex::info_t<cfgex::string> search_replacement_pattern;
extern cfgex::info_t<cfgex::enum_t<extbin::JsSource>> js_source;
extern cfgex::info_t<cfgex::string> js_node_url;
extern cfgex::info_t<cfgex::string> js_node_path;
extern cfgex::info_t<cfgex::string> log_path;
extern cfgex::info_t<cfgex::enum_t<util::log::Severity>> log_core;
extern cfgex::info_t<cfgex::int_t<int>> log_ffmpeg;
extern cfgex::info_t<cfgex::int_t<bool>> log_libcurl;
extern cfgex::info_t<cfgex::enum_t<util::log::YtdlSeverity>> log_ytdl;
extern cfgex::info_t<cfgex::string> net_user_agent;
extern cfgex::info_t<cfgex::int_t<unsigned>> net_max_delay;
extern cfgex::info_t<cfgex::int_t<unsigned>> net_zero_speed_timeout;
extern cfgex::info_t<cfgex::int_t<bool>> net_independent_buffering;
extern cfgex::info_t<cfgex::int_t<bool>> net_store_cookies;
extern cfgex::info_t<cfgex::enum_t<inet::Doh>> net_doh_type;
extern cfgex::info_t<cfgex::string> net_doh_url;
extern cfgex::info_t<cfgex::enum_t<inet::ProxyType>> net_proxy_type;
extern cfgex::string_sensitive net_proxy_server;
extern cfgex::info_t<cfgex::int_t<unsigned>> net_proxy_port;
extern cfgex::info_t<cfgex::int_t<bool>> net_proxy_login;
extern cfgex::string_sensitive net_proxy_user;
extern cfgex::string_sensitive net_proxy_pass;
extern cfgex::info_t<cfgex::enum_t<TempDir>> net_tmpdir_type;
extern cfgex::info_t<cfgex::string> net_tmpdir_path;
extern cfgex::info_t<cfgex::string> ui_language;
extern cfgex::info_t<cfgex::enum_t<AdaptForSr>> ui_adapt_for_sr;
extern cfgex::info_t<cfgex::int_t<bool>> ui_break_search_menu;
extern cfgex::info_t<cfgex::int_t<unsigned>> ui_load_feed_portions;
extern cfgex::info_t<cfgex::int_t<bool>> updates_check_for_beta;
extern cfgex::info_t<cfgex::int_t<bool>> video_no_display_turn_off;
extern cfgex::info_t<cfgex::enum_t<zu::video::MouseHide>> video_mouse_hide;
extern cfgex::info_t<cfgex::int_t<bool>> video_fs_off_when_deactivated;
extern cfgex::info_t<cfgex::int_t<bool>> video_uie_stop_when_invisible;
extern cfgex::info_t<cfgex::enum_t<zu::video::PopupShow>> video_popup_show;
extern cfgex::info_t<cfgex::enum_t<zu::video::PopupHide>> video_popup_hide;
extern cfgex::info_t<cfgex::int_t<bool>> video_popup_auto_fs;
extern cfgex::info_t<cfgex::int_t<bool>> video_popup_autoplay;
extern cfgex::info_t<cfgex::enum_t<zu::video::Zoom>> video_popup_zoom;
extern cfgex::info_t<cfgex::enum_t<zu::video::SeekbarShow>> video_popup_seekbar_show;
extern cfgex::info_t<cfgex::int_t<bool>> video_popup_seekbar_transparent;
extern cfgex::info_t<cfgex::int_t<bool>> video_lav_force_defaults_system;
extern cfgex::info_t<cfgex::int_t<bool>> video_lav_force_defaults_local;
extern cfgex::info_t<cfgex::int_t<bool>> video_lav_repo_custom;
extern cfgex::info_t<cfgex::string> video_lav_repo_owner;
extern cfgex::info_t<cfgex::string> video_lav_repo_name;
extern cfgex::info_t<cfgex::string> video_lav_repo_release;
extern cfgex::info_t<cfgex::string> video_lav_repo_asset;
extern cfgex::info_t<cfgex::enum_t<extbin::YtdlSource>> ytdl_source;
extern cfgex::info_t<cfgex::enum_t<extbin::YtdlLocation>> ytdl_location;
extern cfgex::info_t<cfgex::string> ytdl_custom_owner;
extern cfgex::info_t<cfgex::string> ytdl_custom_name;
extern cfgex::info_t<cfgex::string> ytdl_custom_release;
extern cfgex::info_t<cfgex::string> ytdl_custom_asset;
extern cfgex::info_t<cfgex::int_t<bool>> ytdl_prefer;
extern cfgex::info_t<cfgex::string> ytdl_filter;

// ---- keyless ----
// The video site's data-API key: sealed in its record, masked in the log,
// never exported (the export only says that it is set).
extern cfgex::string yt_api_key;
extern cfgex::enum_t<extbin::FfmpegSource> ffmpeg_source;
// The channel action reads its stored text lower-cased with each blank as
// '_' ("GET UPLOADS" is "get_uploads"); any other text fails to convert.
class channel_action_t : public cfgex::enum_t<zu::feed::ChannelAction> {
public:
    using enum_t::enum_t;

protected:
    zu::feed::ChannelAction from_json(const util::json::Value& value) const override;
};
extern channel_action_t feed_channel_action;
extern cfgex::enum_t<zu::video::OnTop> video_on_top;
extern cfgex::enum_t<zu::video::Border> video_border;
extern cfgex::string meta_title_pattern;
extern cfgex::struct_t<LogFont> fallback_text_font;
extern cfgex::string fallback_text_pattern;
extern cfgex::enum_t<Alignment> fallback_text_position;
extern cfgex::int_t<unsigned> fallback_text_x;
extern cfgex::int_t<unsigned> fallback_text_y;
extern cfgex::int_t<unsigned> background_transparency;
extern cfgex::enum_t<zu::video::BgImageSource> background_image_source;
extern cfgex::string background_image_path;
extern cfgex::enum_t<zu::video::BgImageSize> background_image_size;
extern cfgex::enum_t<Alignment> background_image_position;
// Name of the monitor for full screen; empty: the current one.
extern cfg_var_legacy::cfg_string fullscreen_monitor;
// Colour values; 0xFFFFFFFF: the system's button-text and button-face colours.
extern cfg_var_legacy::cfg_int_t<unsigned> fallback_text_color;
extern cfg_var_legacy::cfg_int_t<unsigned> background_color;

} // namespace settings

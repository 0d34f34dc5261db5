// The settings of the plug-in with their GUIDs, defaults and limits, and the
// computed entries of the settings report.
#include "plugins/video/core/settings.h"

#include <cctype>
#include <climits>
#include <iterator>
#include <stdexcept>
#include <string>

#include "plugins/video/core/environment.h"
#include "plugins/video/core/files.h"

namespace settings {

namespace {

// Takes N from the array's type, so adding a word to a table changes the count by itself and no
// length has to be kept beside it.
template <std::size_t N> cfgex::enum_names_t names_of(const char* const (&names)[N]) {
    return cfgex::enum_names_t(names, N);
}

// The position of a word is the number of its value, here and in the tables below, so words may
// not be reordered on their own. This enumeration is not declared in setting_enums.h with the
// others, which makes it easier to miss when one side changes.
constexpr const char* kSeverity[] = {"quiet", "error", "warning", "info", "verbose", "debug", "trace"};
constexpr const char* kYtdlSeverity[] = {"quiet", "regular", "debug"};
// The words differ from the C++ names here: external_node is written "external.node". The text is
// what gets stored in words and matched again, so it cannot simply be derived from the enumerator.
constexpr const char* kJsSource[] = {"none", "external.node", "managed.node", "bundled.node"};
constexpr const char* kYtdlSource[] = {"none", "external", "managed", "system"};
// The first is the extractor project's own download site; a neutral name,
// since this build never downloads from it.
constexpr const char* kYtdlLocation[] = {"ytdl.invalid", "github.ytdl-org", "github.yt-dlp", "github.custom"};
// The third word has capitals and a space, while its enumerator is lav_filters; code that compares
// words has to use this spelling.
constexpr const char* kFfmpegSource[] = {"internal", "external", "LAV Filters"};
constexpr const char* kDoh[] = {"none", "custom", "preset1", "preset2"};
// Upper-case forms of the enumerators, in the same order: value 4, socks5, is "SOCKS5" and value
// 5, socks5h, is "SOCKS5h".
constexpr const char* kProxyType[] = {"none", "HTTP", "SOCKS4", "SOCKS4a", "SOCKS5", "SOCKS5h"};
// The enumerator is auto_ because auto is a C++ keyword; the word itself carries no underscore.
// The same holds for kTempDir and kZoom.
constexpr const char* kAdaptForSr[] = {"auto", "always", "never"};
constexpr const char* kTempDir[] = {"auto", "custom"};
// The centre and the four sides come before the corners, so the order is not row by row: "top" is
// 2, "top_left" is 5 and "bottom_right" is 8.
constexpr const char* kAlignment[] = {"center",   "left",      "top",         "right",       "bottom",
                                      "top_left", "top_right", "bottom_left", "bottom_right"};
// Shared by the album art cache and the metadata cache, so a new destination added here becomes a
// possible value for both settings.
constexpr const char* kDestination[] = {"profile_dir", "custom"};
constexpr const char* kMetaWay[] = {"parse_title", "map_properties"};
// channel_action_t::from_json searches this table as well, after turning its input to lower case
// with underscores. A word added here with a capital or a space could never be matched there.
constexpr const char* kChannelAction[] = {"get_uploads", "explore"};
// "always" is 2 here but 1 in kAdaptForSr, kPopupShow and kOnTop, so a number from one of these
// settings must not be carried over to another.
constexpr const char* kMouseHide[] = {"never", "in_fullscreen", "always"};
constexpr const char* kPopupShow[] = {"never", "always"};
constexpr const char* kPopupHide[] = {"never", "after_first_track", "after_last_video_track"};
constexpr const char* kSeekbarShow[] = {"never", "cursor_over", "mouse_move"};
constexpr const char* kZoom[] = {"auto", "fixed", "custom"};
constexpr const char* kOnTop[] = {"never", "always", "while_playing"};
constexpr const char* kBorder[] = {"caption", "frame", "none"};
constexpr const char* kBgImageSource[] = {"none", "external", "album_art"};
constexpr const char* kBgImageSize[] = {"original", "inside", "outside"};

// The managed script-engine download is not offered on this system; the
// default keeps its path on a host that never resolves.
constexpr const char* kNodeUrl = "https://node.invalid/download/release/latest-v5.x/win-x86/node.exe";
constexpr const char* kLavRepoOwner = "lav-filters-owner";
// The (?x) flag makes the expression ignore its own line breaks and indentation. Matched against a
// whole title, "[MV] Ann - Song (Live)" loses the bracketed prefix, gives artist "Ann" and title
// "Song", and drops the bracketed tail. The separator after the artist needs white space behind
// it, so "A/B - C" splits into "A/B" and "C", not at the slash. Without a separator the artist
// group stays unmatched and the title takes the text.
constexpr const char* kTitlePattern = "(?x)\r\n"
                                      "(?:\r\n"
                                      "    \\s*[[【({].+?[]】)}]\\s*[-–~:]?\\s*\r\n"
                                      ")?\r\n"
                                      "(?:\r\n"
                                      "    (?<artist>.+?)\\s*[-–~|/:]\\s+\r\n"
                                      ")?\r\n"
                                      "(?<title>.+?)\r\n"
                                      "(?:\r\n"
                                      "    \\s+[~|/[【({].*\r\n"
                                      ")?";

} // namespace

// The header only declares the template, so every enumeration used with enum_names needs a
// specialisation like these, or the program does not link. They stand ahead of the settings
// because a specialisation has to be declared before its first use. The tables are constexpr and
// thus ready before any global object is constructed.
template <> cfgex::enum_names_t enum_names<util::log::Severity>() { return names_of(kSeverity); }
template <> cfgex::enum_names_t enum_names<util::log::YtdlSeverity>() { return names_of(kYtdlSeverity); }
template <> cfgex::enum_names_t enum_names<extbin::JsSource>() { return names_of(kJsSource); }
template <> cfgex::enum_names_t enum_names<extbin::YtdlSource>() { return names_of(kYtdlSource); }
template <> cfgex::enum_names_t enum_names<extbin::YtdlLocation>() { return names_of(kYtdlLocation); }
template <> cfgex::enum_names_t enum_names<extbin::FfmpegSource>() { return names_of(kFfmpegSource); }
template <> cfgex::enum_names_t enum_names<inet::Doh>() { return names_of(kDoh); }
template <> cfgex::enum_names_t enum_names<inet::ProxyType>() { return names_of(kProxyType); }
template <> cfgex::enum_names_t enum_names<AdaptForSr>() { return names_of(kAdaptForSr); }
template <> cfgex::enum_names_t enum_names<TempDir>() { return names_of(kTempDir); }
template <> cfgex::enum_names_t enum_names<Alignment>() { return names_of(kAlignment); }
template <> cfgex::enum_names_t enum_names<zu::cache::Destination>() { return names_of(kDestination); }
template <> cfgex::enum_names_t enum_names<zu::input::MetaWay>() { return names_of(kMetaWay); }
template <> cfgex::enum_names_t enum_names<zu::feed::ChannelAction>() { return names_of(kChannelAction); }
template <> cfgex::enum_names_t enum_names<zu::video::MouseHide>() { return names_of(kMouseHide); }
template <> cfgex::enum_names_t enum_names<zu::video::PopupShow>() { return names_of(kPopupShow); }
template <> cfgex::enum_names_t enum_names<zu::video::PopupHide>() { return names_of(kPopupHide); }
template <> cfgex::enum_names_t enum_names<zu::video::SeekbarShow>() { return names_of(kSeekbarShow); }
template <> cfgex::enum_names_t enum_names<zu::video::Zoom>() { return names_of(kZoom); }
template <> cfgex::enum_names_t enum_names<zu::video::OnTop>() { return names_of(kOnTop); }
template <> cfgex::enum_names_t enum_names<zu::video::Border>() { return names_of(kBorder); }
template <> cfgex::enum_names_t enum_names<zu::video::BgImageSource>() { return names_of(kBgImageSource); }
template <> cfgex::enum_names_t enum_names<zu::video::BgImageSize>() { return names_of(kBgImageSize); }

// The arguments are the report name, the GUID, the default, and then the lowest and highest value.
// A switch is an integer setting limited to false and true, so the first of the three booleans is
// the default: this one starts switched on.
cfgex::info_t<cfgex::int_t<bool>> album_art_enable("album_art.enable", GUID{0xAE32C873, 0x3CB8, 0x43CF, {0x8E, 0x66, 0x14, 0xC0, 0x04, 0x89, 0x58, 0xFB}}, true, false, true);
cfgex::info_t<cfgex::int_t<bool>> album_art_remove_black_areas("album_art.remove_black_areas", GUID{0xB6E54F91, 0xAFF4, 0x4BCA, {0x96, 0x2F, 0x7B, 0x11, 0x62, 0xB4, 0x48, 0xB8}}, true, false, true);
// An enumeration setting takes its table of words where a number takes its limits. The default is
// written as an enumerator, so the compiler rejects a value from a different enumeration.
cfgex::info_t<cfgex::enum_t<zu::cache::Destination>> album_art_cache_dst("album_art.cache.dst", GUID{0xCD877988, 0x60E8, 0x4304, {0x97, 0x35, 0x8B, 0x9A, 0xF1, 0x3D, 0x54, 0x88}}, zu::cache::Destination::profile_dir, enum_names<zu::cache::Destination>());
cfgex::info_t<cfgex::string> album_art_cache_path("album_art.cache.path", GUID{0x1857D1B3, 0x6647, 0x4741, {0xB7, 0xA9, 0xA6, 0x9C, 0x92, 0xD7, 0x72, 0x7C}}, "");
// Zero is both the default and the lowest value, so a reader of this setting cannot tell an
// untouched value from a 0 that was entered. The same goes for meta.cache.limit.
cfgex::info_t<cfgex::int_t<unsigned>> album_art_cache_limit("album_art.cache.limit", GUID{0x5B1C721D, 0xFA23, 0x4838, {0xBC, 0x6E, 0x85, 0x45, 0x14, 0x48, 0x08, 0x02}}, 0u, 0u, 1000000u);
// The default is map_properties, value 1, and not the enumeration's first value; a zero-filled
// value would therefore mean something other than the default.
cfgex::info_t<cfgex::enum_t<zu::input::MetaWay>> meta_way("meta.way", GUID{0xD01F8131, 0x4C33, 0x43B5, {0x99, 0xAE, 0xD1, 0x09, 0x10, 0x23, 0x55, 0x13}}, zu::input::MetaWay::map_properties, enum_names<zu::input::MetaWay>());
cfgex::info_t<cfgex::enum_t<zu::cache::Destination>> meta_cache_dst("meta.cache.dst", GUID{0xD09B78C0, 0x519E, 0x4394, {0xB4, 0xFF, 0x0E, 0xB2, 0xC4, 0xD3, 0x09, 0x98}}, zu::cache::Destination::profile_dir, enum_names<zu::cache::Destination>());
cfgex::info_t<cfgex::string> meta_cache_path("meta.cache.path", GUID{0xAA94D7E7, 0x4CD7, 0x4B2E, {0x9F, 0x3E, 0x99, 0x70, 0x16, 0x52, 0xE7, 0xD4}}, "");
cfgex::info_t<cfgex::int_t<unsigned>> meta_cache_limit("meta.cache.limit", GUID{0x45A755B7, 0x63F0, 0x430A, {0xB3, 0x9F, 0x93, 0x21, 0xCB, 0xE0, 0x1E, 0xDF}}, 0u, 0u, 1000000u);
// The lower limit of 1 keeps 0 out of the range, so the history cannot be configured away through
// this setting.
cfgex::info_t<cfgex::int_t<unsigned>> analysis_history_size("analysis.history_size", GUID{0xA183182F, 0xBBE1, 0x43AF, {0x85, 0x30, 0xB0, 0x35, 0x9D, 0xA2, 0xFE, 0x71}}, 10u, 1u, 100u);
// The range includes 0, and the default of 21600 is a quarter of the upper limit of 86400.
cfgex::info_t<cfgex::int_t<unsigned>> analysis_expiration("analysis.expiration", GUID{0x4706ECEA, 0x0980, 0x405D, {0xB8, 0x88, 0x78, 0xC5, 0x9C, 0x6D, 0xC4, 0x64}}, 21600u, 0u, 86400u);
cfgex::info_t<cfgex::int_t<bool>> analysis_probe("analysis.probe", GUID{0x5B37EAF4, 0x8296, 0x4D9E, {0xA2, 0x79, 0x92, 0xCB, 0xF1, 0xE3, 0x3B, 0x52}}, false, false, true);
// Kept apart from the analysis.probe switch, which starts off: the limit has its own default of
// 300 whether or not that switch is on.
cfgex::info_t<cfgex::int_t<unsigned>> analysis_probe_limit("analysis.probe_limit", GUID{0xA9C106DD, 0x2563, 0x42AB, {0x98, 0x86, 0x8A, 0x96, 0x38, 0x3B, 0x2A, 0x09}}, 300u, 0u, 10000u);
cfgex::info_t<cfgex::int_t<bool>> analysis_skip_in_feed("analysis.skip_in_feed", GUID{0x4BEBE894, 0x2968, 0x4400, {0x82, 0x6A, 0x69, 0x48, 0x16, 0x97, 0x72, 0xED}}, false, false, true);
cfgex::info_t<cfgex::int_t<bool>> analysis_yt_skip_unplayable("analysis.yt_skip_unplayable", GUID{0x08608E97, 0x2589, 0x47AD, {0x96, 0x27, 0xAA, 0x35, 0xB2, 0x81, 0x1C, 0xB6}}, true, false, true);
cfgex::info_t<cfgex::string> audio_decoder("audio.decoder", GUID{0x381E6E28, 0x2307, 0x41E6, {0xB8, 0xE9, 0x2E, 0x74, 0x71, 0x2F, 0x65, 0x18}}, "");
// The quality and subtitle choices are plain strings and not enumerations. No table of words or
// limit is given for them here, so this definition does not restrict the text they may hold.
cfgex::info_t<cfgex::string> audio_quality_playback("audio.quality.playback", GUID{0x958BF04F, 0x9BB3, 0x41BB, {0x81, 0x7C, 0xE0, 0x38, 0xAC, 0x22, 0xED, 0x6C}}, "Best");
// Starts from a different word than audio.quality.playback, which begins with "Best", so the two
// defaults must not be merged.
cfgex::info_t<cfgex::string> audio_quality_other("audio.quality.other", GUID{0x4B7138F9, 0xB6EF, 0x4838, {0xA5, 0x47, 0xB5, 0x1F, 0x63, 0x79, 0x8D, 0xC2}}, "Discard all");
cfgex::info_t<cfgex::int_t<bool>> audio_quality_override_other("audio.quality.override_other", GUID{0xB7A08420, 0x20DB, 0x4A9A, {0x85, 0x16, 0x30, 0x27, 0xE4, 0x5F, 0xE9, 0xC9}}, false, false, true);
cfgex::info_t<cfgex::string> video_downloader("video.downloader", GUID{0xF30F65B3, 0x1B9B, 0x4152, {0xB8, 0xEC, 0x8A, 0xED, 0x3B, 0x37, 0x30, 0x29}}, "");
cfgex::info_t<cfgex::string> video_quality("video.quality", GUID{0x271C5624, 0xB317, 0x47F3, {0xB7, 0x5C, 0xF7, 0x41, 0x77, 0xA7, 0x5E, 0x75}}, "Best");
cfgex::info_t<cfgex::string> video_subs_auto("video.subs.auto", GUID{0x1539F734, 0x2548, 0x46B4, {0x83, 0x36, 0x17, 0x1E, 0x04, 0x12, 0x38, 0x88}}, "Discard all");
cfgex::info_t<cfgex::int_t<bool>> video_strict("video.strict", GUID{0x80F1A69C, 0x1DDB, 0x425C, {0x92, 0x9E, 0x9A, 0x95, 0x7F, 0x19, 0xF0, 0x68}}, false, false, true);
cfgex::info_t<cfgex::int_t<bool>> auto_feed_group_view("auto_feed.group_view", GUID{0x12E5DB06, 0xEF68, 0x4CE9, {0xAB, 0x26, 0xE6, 0x2B, 0x37, 0x7C, 0x59, 0x21}}, true, false, true);
cfgex::info_t<cfgex::int_t<bool>> auto_feed_countdown("auto_feed.countdown", GUID{0x2276F085, 0x1821, 0x4B10, {0xB4, 0x9C, 0xA6, 0x56, 0xA4, 0x12, 0xD4, 0xCD}}, false, false, true);
// From 1 to 1000 with a default of 100, so the range has no 0 that could stand for "no limit".
cfgex::info_t<cfgex::int_t<unsigned>> auto_feed_max_tracks("auto_feed.max_tracks", GUID{0x77FB499E, 0x7204, 0x4B88, {0xB2, 0xDF, 0x28, 0x48, 0x78, 0xC5, 0xFC, 0x57}}, 100u, 1u, 1000u);
// The lowest value is 10, so 0 is not available as a way to switch the timeout off; 60 applies
// until the user changes it.
cfgex::info_t<cfgex::int_t<unsigned>> auto_feed_request_timeout("auto_feed.request_timeout", GUID{0xA73292FB, 0x87F7, 0x4AE3, {0x82, 0x5A, 0x23, 0x63, 0x58, 0x57, 0xBD, 0xD4}}, 60u, 10u, 3600u);
// Here 0 is within the range, unlike auto_feed.max_tracks, so a reader has to cope with a count of
// no lines at all.
cfgex::info_t<cfgex::int_t<unsigned>> auto_feed_max_stats_lines("auto_feed.max_stats_lines", GUID{0xC992D31C, 0x1D55, 0x4E63, {0xBD, 0xD0, 0xD2, 0x6E, 0x68, 0xCA, 0xEE, 0xBA}}, 20u, 0u, 1000u);
cfgex::info_t<cfgex::int_t<bool>> search_autocomplete("search.autocomplete", GUID{0x1DE24A52, 0xC154, 0x4C91, {0xB1, 0x5D, 0xAF, 0x79, 0xB7, 0x8A, 0xC7, 0xAB}}, true, false, true);
// In title formatting a bracketed part vanishes when its fields are missing. With artist "A" and
// title "B" the result is "A - B"; with no artist the inner part and its dash drop out and "B"
// remains.
cfgex::info_t<cfgex::string> search_replacement_pattern("search.replacement_pattern", GUID{0xD17F0697, 0x15D6, 0x44E8, {0x84, 0xF8, 0x77, 0xCE, 0x12, 0xE9, 0xE7, 0xF6}}, "[[%artist% - ]%title%]");
// Defaults to the last value of the enumeration, bundled_node, which is 3. The URL and path that
// follow are separate settings and keep their text whatever source is chosen.
cfgex::info_t<cfgex::enum_t<extbin::JsSource>> js_source("js.source", GUID{0xB71B4D3F, 0xBE17, 0x468A, {0x99, 0x15, 0x3E, 0xFD, 0xE5, 0x27, 0x32, 0x9C}}, extbin::JsSource::bundled_node, enum_names<extbin::JsSource>());
cfgex::info_t<cfgex::string> js_node_url("js.node.url", GUID{0x150F1F51, 0xA03F, 0x4FE3, {0xBB, 0x6D, 0xD8, 0x23, 0xA8, 0xE1, 0x66, 0xFD}}, kNodeUrl);
cfgex::info_t<cfgex::string> js_node_path("js.node.path", GUID{0xF966CD56, 0xDB33, 0x4532, {0x8D, 0x8B, 0x72, 0xEF, 0xA1, 0xC9, 0x73, 0x99}}, "");
cfgex::info_t<cfgex::string> log_path("log.path", GUID{0x25E8A3B0, 0x0F86, 0x47E2, {0x94, 0xB2, 0x2F, 0x35, 0x96, 0xF7, 0xE2, 0x2B}}, "");
cfgex::info_t<cfgex::enum_t<util::log::Severity>> log_core("log.core", GUID{0x4213914D, 0x9837, 0x49B4, {0x9B, 0x45, 0x3F, 0x88, 0x32, 0x1D, 0xAF, 0xCB}}, util::log::Severity::info, enum_names<util::log::Severity>());
// Signed and as wide as an int32, because FFmpeg's own levels go below zero (AV_LOG_QUIET is -8).
// Unlike log.core it holds a number and not a word from a table.
cfgex::info_t<cfgex::int_t<int>> log_ffmpeg("log.ffmpeg", GUID{0xC7A9BA20, 0xB81A, 0x424B, {0x9A, 0x10, 0x21, 0xDC, 0xA8, 0x32, 0x4B, 0xE2}}, 16, INT32_MIN, INT32_MAX);
cfgex::info_t<cfgex::int_t<bool>> log_libcurl("log.libcurl", GUID{0x3F59E633, 0x2B77, 0x45BB, {0x9E, 0xBF, 0xFD, 0x4A, 0xE4, 0x43, 0x6A, 0x29}}, false, false, true);
// Uses its own three-step scale, not that of log.core: "debug" is 2 here but 5 in kSeverity.
cfgex::info_t<cfgex::enum_t<util::log::YtdlSeverity>> log_ytdl("log.ytdl", GUID{0xC445114F, 0xED30, 0x415C, {0x94, 0xD2, 0x64, 0x7B, 0x0F, 0x9D, 0xAE, 0x21}}, util::log::YtdlSeverity::quiet, enum_names<util::log::YtdlSeverity>());
cfgex::info_t<cfgex::string> net_user_agent("net.user_agent", GUID{0x76F124E8, 0xA90B, 0x45F3, {0x9C, 0x1E, 0x72, 0xAE, 0xE5, 0xF8, 0xE9, 0x1E}}, "");
// This range does include 0, while net.zero_speed_timeout below starts at 5, so only the former
// can be set to nothing.
cfgex::info_t<cfgex::int_t<unsigned>> net_max_delay("net.max_delay", GUID{0x3FC6025C, 0x685D, 0x4A5D, {0x80, 0xA6, 0xCE, 0xBC, 0xFA, 0x52, 0x2B, 0x9A}}, 10u, 0u, 86400u);
cfgex::info_t<cfgex::int_t<unsigned>> net_zero_speed_timeout("net.zero_speed_timeout", GUID{0xF18301DD, 0xDAA7, 0x42E6, {0xAC, 0x76, 0xF8, 0xD4, 0xB5, 0xD7, 0xE2, 0xDF}}, 20u, 5u, 300u);
cfgex::info_t<cfgex::int_t<bool>> net_independent_buffering("net.independent_buffering", GUID{0xB18A0DE1, 0x4122, 0x4382, {0xAE, 0x09, 0x90, 0x32, 0xF2, 0xA8, 0x91, 0xF9}}, false, false, true);
cfgex::info_t<cfgex::int_t<bool>> net_store_cookies("net.store_cookies", GUID{0x4FE3986B, 0x955F, 0x4293, {0x93, 0x4E, 0xD7, 0x5F, 0x9C, 0x5A, 0x5E, 0x12}}, false, false, true);
cfgex::info_t<cfgex::enum_t<inet::Doh>> net_doh_type("net.doh.type", GUID{0x71EAC863, 0xA4C8, 0x477E, {0x9C, 0x90, 0xFD, 0xEA, 0x3B, 0x4F, 0xFF, 0xD4}}, inet::Doh::none, enum_names<inet::Doh>());
cfgex::info_t<cfgex::string> net_doh_url("net.doh.url", GUID{0xA347E6F9, 0x5BE3, 0x4698, {0xA1, 0x0F, 0x1C, 0x1E, 0x2F, 0x68, 0x11, 0x93}}, "");
cfgex::info_t<cfgex::enum_t<inet::ProxyType>> net_proxy_type("net.proxy.type", GUID{0x45C1C500, 0x2DB9, 0x4F15, {0xA0, 0x1F, 0x72, 0x91, 0x9E, 0x0F, 0x90, 0xB4}}, inet::ProxyType::none, enum_names<inet::ProxyType>());
// string_sensitive receives the report name directly and is not wrapped in info_t as the ordinary
// strings are. Server, user and password all use this type.
cfgex::string_sensitive net_proxy_server("net.proxy.server", GUID{0xBA56D961, 0x7D98, 0x4280, {0xBF, 0x0A, 0xE8, 0xCF, 0x4A, 0x3F, 0x4D, 0x7D}}, "");
// The limits are those of a usable TCP port; 0 is left out, so a reader always has a port number
// to work with, 80 by default.
cfgex::info_t<cfgex::int_t<unsigned>> net_proxy_port("net.proxy.port", GUID{0x166CA0C1, 0x678D, 0x49A1, {0x80, 0x5F, 0xBD, 0x01, 0x79, 0x79, 0xF8, 0xAD}}, 80u, 1u, 65535u);
cfgex::info_t<cfgex::int_t<bool>> net_proxy_login("net.proxy.login", GUID{0xC3198DD9, 0xDA25, 0x469A, {0xB3, 0x86, 0x9D, 0x18, 0xBE, 0xF6, 0x08, 0xB7}}, false, false, true);
cfgex::string_sensitive net_proxy_user("net.proxy.user", GUID{0x33ED99FD, 0x2084, 0x46E7, {0xA1, 0x85, 0xBA, 0xE6, 0x59, 0x66, 0x1F, 0xC0}}, "");
cfgex::string_sensitive net_proxy_pass("net.proxy.pass", GUID{0xA5809EA3, 0x6419, 0x4684, {0x85, 0xA6, 0xCF, 0x89, 0x2E, 0x2C, 0x32, 0x13}}, "", true);
// The type and the path are stored separately, so a path can be present while the type is still
// auto_.
cfgex::info_t<cfgex::enum_t<TempDir>> net_tmpdir_type("net.tmpdir.type", GUID{0x9E4F2C61, 0x5B7A, 0x4D38, {0x8F, 0x0E, 0x3C, 0x2A, 0x61, 0xD9, 0x4B, 0x17}}, TempDir::auto_, enum_names<TempDir>());
cfgex::info_t<cfgex::string> net_tmpdir_path("net.tmpdir.path", GUID{0x2C87D5B0, 0x6E14, 0x4A9F, {0xB3, 0xD2, 0x7F, 0x5E, 0x08, 0xA1, 0xC9, 0x63}}, "");
// "auto" is an ordinary string here, not a value of an enumeration, so code that reads the
// language has to compare the text itself.
cfgex::info_t<cfgex::string> ui_language("ui.language", GUID{0xC8C3C305, 0x10E4, 0x4743, {0xAC, 0x3E, 0x8A, 0xA1, 0xC4, 0x62, 0x11, 0xED}}, "auto");
// Read by IsScreenReaderRunning at each call. With the default auto_ a fresh profile makes that
// function ask the desktop over the session bus; the other two values answer without it.
cfgex::info_t<cfgex::enum_t<AdaptForSr>> ui_adapt_for_sr("ui.adapt_for_sr", GUID{0x827F88FF, 0x3C8F, 0x4D0C, {0x88, 0x45, 0x06, 0x7A, 0xAC, 0x3D, 0x59, 0x3D}}, AdaptForSr::auto_, enum_names<AdaptForSr>());
cfgex::info_t<cfgex::int_t<bool>> ui_break_search_menu("ui.break_search_menu", GUID{0x286CB1DA, 0xE7E1, 0x4085, {0x97, 0x88, 0x30, 0xED, 0xFC, 0xCC, 0x4C, 0x72}}, true, false, true);
// The upper limit is 2^32 - 1, the largest 32-bit unsigned number, so in practice only the type
// bounds it. Arithmetic on the value can overflow near that end.
cfgex::info_t<cfgex::int_t<unsigned>> ui_load_feed_portions("ui.load_feed.portions", GUID{0x5F63CD9E, 0xBC77, 0x4E93, {0x85, 0x0D, 0xFD, 0x32, 0xAE, 0x5F, 0xA4, 0x66}}, 1u, 0u, 4294967295u);
cfgex::info_t<cfgex::int_t<bool>> updates_check_for_beta("updates.check_for_beta", GUID{0x2FA3A491, 0xDFB8, 0x42C5, {0xA5, 0x2C, 0x6A, 0x9E, 0x67, 0xEA, 0xB6, 0xF8}}, false, false, true);
cfgex::info_t<cfgex::int_t<bool>> video_no_display_turn_off("video.no_display_turn_off", GUID{0x84A76E18, 0xADF8, 0x4906, {0x94, 0x38, 0x0C, 0x8F, 0x44, 0x8A, 0xAA, 0x4C}}, true, false, true);
// The default is always, value 2, not the enumeration's first value never.
cfgex::info_t<cfgex::enum_t<zu::video::MouseHide>> video_mouse_hide("video.mouse_hide", GUID{0xFBAAB5AC, 0x42F1, 0x4E7B, {0xBE, 0xD7, 0x9F, 0x7F, 0xD1, 0x13, 0x08, 0xBD}}, zu::video::MouseHide::always, enum_names<zu::video::MouseHide>());
cfgex::info_t<cfgex::int_t<bool>> video_fs_off_when_deactivated("video.fs_off_when_deactivated", GUID{0x4600ACA2, 0xB682, 0x4262, {0x80, 0xF2, 0xA6, 0x45, 0x7B, 0x09, 0x86, 0x5A}}, true, false, true);
cfgex::info_t<cfgex::int_t<bool>> video_uie_stop_when_invisible("video.uie.stop_when_invisible", GUID{0x10078655, 0x6349, 0x42A1, {0xA7, 0x8B, 0x74, 0x6F, 0x88, 0x6B, 0x05, 0xA7}}, true, false, true);
// Showing and hiding are two settings with enumerations of their own, and both start at never.
cfgex::info_t<cfgex::enum_t<zu::video::PopupShow>> video_popup_show("video.popup.show", GUID{0x51FAEA4B, 0x41BB, 0x481B, {0xAC, 0xA4, 0xF7, 0x5A, 0x0F, 0x81, 0x8A, 0xC0}}, zu::video::PopupShow::never, enum_names<zu::video::PopupShow>());
cfgex::info_t<cfgex::enum_t<zu::video::PopupHide>> video_popup_hide("video.popup.hide", GUID{0x7F242310, 0x4DC8, 0x4B73, {0xA9, 0x99, 0x8D, 0x51, 0x13, 0x1A, 0xB0, 0x7F}}, zu::video::PopupHide::never, enum_names<zu::video::PopupHide>());
cfgex::info_t<cfgex::int_t<bool>> video_popup_auto_fs("video.popup.auto_fs", GUID{0x96084B95, 0x0642, 0x474C, {0x8F, 0xE4, 0x33, 0x3D, 0x99, 0x54, 0x03, 0xF1}}, false, false, true);
cfgex::info_t<cfgex::int_t<bool>> video_popup_autoplay("video.popup.autoplay", GUID{0x255AE290, 0xC4CB, 0x401E, {0x9A, 0x40, 0x72, 0xFB, 0x06, 0x75, 0xC5, 0xC1}}, true, false, true);
cfgex::info_t<cfgex::enum_t<zu::video::Zoom>> video_popup_zoom("video.popup.zoom", GUID{0x53F95FB7, 0x691E, 0x4629, {0xA8, 0x42, 0x52, 0x39, 0xD0, 0x58, 0xDA, 0x8E}}, zu::video::Zoom::auto_, enum_names<zu::video::Zoom>());
// Starts at mouse_move, the last of three values; never and cursor_over are 0 and 1.
cfgex::info_t<cfgex::enum_t<zu::video::SeekbarShow>> video_popup_seekbar_show("video.popup.seekbar.show", GUID{0x1F57A27C, 0x266F, 0x4183, {0x8C, 0x8A, 0x93, 0x00, 0x45, 0xD5, 0xE3, 0x87}}, zu::video::SeekbarShow::mouse_move, enum_names<zu::video::SeekbarShow>());
cfgex::info_t<cfgex::int_t<bool>> video_popup_seekbar_transparent("video.popup.seekbar.transparent", GUID{0x759AADDA, 0x9FCD, 0x4543, {0xB8, 0xBF, 0x64, 0xEC, 0x97, 0x24, 0xDA, 0xA9}}, true, false, true);
// The system and local variants differ in their defaults, off here and on in the next one, so the
// pair cannot share one definition.
cfgex::info_t<cfgex::int_t<bool>> video_lav_force_defaults_system("video.lav.force_defaults.system", GUID{0x4951FCDE, 0x7A8D, 0x4D4E, {0xB5, 0xB5, 0x46, 0x83, 0xE3, 0xDC, 0x74, 0x5F}}, false, false, true);
cfgex::info_t<cfgex::int_t<bool>> video_lav_force_defaults_local("video.lav.force_defaults.local", GUID{0xAAA1D64B, 0xC7CF, 0x407E, {0x89, 0x5D, 0xD0, 0xF0, 0xD0, 0x1C, 0xF0, 0xCA}}, true, false, true);
cfgex::info_t<cfgex::int_t<bool>> video_lav_repo_custom("video.lav.repo.custom", GUID{0x26536D19, 0xB97F, 0x4390, {0xB9, 0x17, 0x5C, 0xAC, 0xEF, 0xF9, 0xB4, 0x4D}}, false, false, true);
// Owner, name, release and asset hold usable text even while video.lav.repo.custom is off, so a
// filled field does not show that a custom repository was chosen.
cfgex::info_t<cfgex::string> video_lav_repo_owner("video.lav.repo.owner", GUID{0x665AF75C, 0x04DB, 0x4514, {0xAB, 0xC0, 0x17, 0x33, 0xF3, 0x6E, 0xF4, 0xEA}}, kLavRepoOwner);
cfgex::info_t<cfgex::string> video_lav_repo_name("video.lav.repo.name", GUID{0x45349738, 0xD907, 0x4E5B, {0xA2, 0xB4, 0x63, 0x0F, 0x3D, 0xEA, 0x1B, 0x81}}, "LAVFilters");
cfgex::info_t<cfgex::string> video_lav_repo_release("video.lav.repo.release", GUID{0x82B761C9, 0xE5CD, 0x4C81, {0x89, 0x5A, 0xA0, 0x87, 0xC7, 0x04, 0x1D, 0x70}}, "latest");
// The doubled backslash is C++ escaping; the stored text has a single one, which makes the dot
// literal. As a regular expression it accepts "tool-0.1-x64.zip" but not "tool-0.1-x86.zip".
cfgex::info_t<cfgex::string> video_lav_repo_asset("video.lav.repo.asset", GUID{0xF020B405, 0x8EBC, 0x42CC, {0x95, 0x8C, 0x51, 0xAF, 0x5D, 0xE3, 0x04, 0x10}}, ".*-x64\\.zip");
cfgex::info_t<cfgex::enum_t<extbin::YtdlSource>> ytdl_source("ytdl.source", GUID{0x6FD740AC, 0x3D9B, 0x45F5, {0x93, 0x82, 0xC5, 0xC3, 0xD2, 0x2B, 0x30, 0x31}}, extbin::YtdlSource::none, enum_names<extbin::YtdlSource>());
// Defaults to github_yt_dlp, value 2, while ytdl.source before it defaults to none: a location is
// on record although no source has been selected.
cfgex::info_t<cfgex::enum_t<extbin::YtdlLocation>> ytdl_location("ytdl.location", GUID{0x0DFFBF36, 0xEA74, 0x4CD3, {0xB5, 0xB3, 0x21, 0xA5, 0x14, 0x31, 0x80, 0xC2}}, extbin::YtdlLocation::github_yt_dlp, enum_names<extbin::YtdlLocation>());
// The four custom fields have defaults of their own and do not follow ytdl.location. With the
// location at github_yt_dlp the owner here still reads "ytdl-org".
cfgex::info_t<cfgex::string> ytdl_custom_owner("ytdl.custom.owner", GUID{0x6B462DAB, 0x1264, 0x4C5E, {0x8C, 0x0E, 0x1E, 0xDC, 0x2A, 0x7C, 0xEB, 0xB2}}, "ytdl-org");
cfgex::info_t<cfgex::string> ytdl_custom_name("ytdl.custom.name", GUID{0x7DC2CD57, 0xE7D5, 0x4EE5, {0xB0, 0x18, 0x08, 0xF3, 0xC8, 0xCA, 0xD9, 0x07}}, "youtube-dl");
cfgex::info_t<cfgex::string> ytdl_custom_release("ytdl.custom.release", GUID{0xBC176027, 0x9999, 0x41D9, {0x98, 0xBB, 0x67, 0xCC, 0xB5, 0xFF, 0x79, 0x8F}}, "latest");
// A plain name, where video.lav.repo.asset starts out with a pattern.
cfgex::info_t<cfgex::string> ytdl_custom_asset("ytdl.custom.asset", GUID{0xFACDEB14, 0xF645, 0x49D3, {0x80, 0xF9, 0x79, 0x69, 0x65, 0xF1, 0xCE, 0x56}}, "youtube-dl");
cfgex::info_t<cfgex::int_t<bool>> ytdl_prefer("ytdl.prefer", GUID{0x95BCFC2F, 0xF1D6, 0x41EF, {0xAB, 0x1E, 0x2C, 0x7F, 0xA3, 0x60, 0xDA, 0xC0}}, false, false, true);
// The default comes from a function that runs while this file's globals are being constructed. It
// must not rely on globals of other source files that need construction, since the order between
// files is not fixed.
cfgex::info_t<cfgex::string> ytdl_filter("ytdl.filter", GUID{0x41EBAE4F, 0xD90B, 0x4B34, {0x9C, 0x4A, 0x96, 0xB0, 0xE2, 0x92, 0xF3, 0xEB}}, DefaultHostsFilter());

// The name is nullptr here and in the settings that follow, where the ones above carry a dotted
// report name. The key's presence reaches the report through yt_api_key_is_set instead.
cfgex::string yt_api_key(nullptr, GUID{0x381C7B56, 0xF5C3, 0x48D1, {0xA0, 0xAE, 0xDA, 0x92, 0xA2, 0xF0, 0x45, 0x5F}},
                         "", true);
// Defaults to lav_filters, value 2, not to internal, which is the enumeration's zero.
cfgex::enum_t<extbin::FfmpegSource> ffmpeg_source(
    nullptr, GUID{0xB5248433, 0x1CE3, 0x459E, {0xA9, 0x9D, 0x4D, 0x89, 0x86, 0x36, 0xDD, 0x2B}},
    extbin::FfmpegSource::lav_filters, enum_names<extbin::FfmpegSource>());
// Has a type of its own instead of a plain enum_t, so that its from_json can accept a looser
// spelling of the words.
channel_action_t feed_channel_action(
    nullptr, GUID{0x3728BE98, 0x6FF0, 0x4E94, {0xB8, 0xA7, 0x8B, 0xE0, 0x5A, 0xA0, 0xEA, 0xC6}},
    zu::feed::ChannelAction::get_uploads, enum_names<zu::feed::ChannelAction>());
cfgex::enum_t<zu::video::OnTop> video_on_top(
    nullptr, GUID{0xE675A40C, 0xEDE2, 0x46BB, {0x95, 0x86, 0x64, 0x42, 0xDF, 0xD6, 0x2F, 0xE5}},
    zu::video::OnTop::never, enum_names<zu::video::OnTop>());
cfgex::enum_t<zu::video::Border> video_border(
    nullptr, GUID{0x40E7C3C3, 0x21CC, 0x4C81, {0x88, 0xB0, 0xB9, 0xB5, 0x5A, 0x3D, 0xD0, 0xCC}},
    zu::video::Border::caption, enum_names<zu::video::Border>());
// Turns the text into the table's spelling and returns the index of the match as the value. "Get
// Uploads" becomes "get_uploads", found at index 0, and "EXPLORE" becomes "explore" at index 1.
// Empty text or an unknown word matches nothing and ends in the exception.
zu::feed::ChannelAction channel_action_t::from_json(const util::json::Value& value) const {
    std::string word = value.get_str();
    // Works on a copy, byte by byte. The cast to unsigned char is needed because tolower is
    // undefined for negative values, which the bytes of non-ASCII text have where char is signed.
    for (char& c : word) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The comparison is on the whole word, so an abbreviation such as "get" is not accepted. The
    // cast is right only as long as the table follows the order of the enumeration.
    for (std::size_t i = 0; i < std::size(kChannelAction); ++i)
        if (word == kChannelAction[i]) return static_cast<zu::feed::ChannelAction>(i);
    // Quotes the text as it came in, not the converted word, so the user can find it in the
    // imported data.
    throw std::runtime_error("unknown channel action '" + value.get_str() + "'");
}
cfgex::string meta_title_pattern(nullptr,
                                 GUID{0x89A0A74B, 0x4B47, 0x456F, {0xBB, 0xB2, 0xAE, 0xF4, 0xCD, 0x7D, 0x8A, 0xD7}},
                                 kTitlePattern);
// LogFont{} is value-initialised, so the default has no indeterminate members. This type takes no
// name argument, which is why the GUID comes first.
cfgex::struct_t<LogFont> fallback_text_font(
    GUID{0x56C82004, 0x130B, 0x429C, {0x8D, 0x54, 0xC2, 0xB9, 0xE6, 0x19, 0xFC, 0x66}}, LogFont{});
cfgex::string fallback_text_pattern(nullptr,
                                    GUID{0xF474F1D5, 0xB4B1, 0x42EF, {0xB5, 0x7D, 0x48, 0xC0, 0x5C, 0x30, 0x4C, 0x62}},
                                    "");
// Starts at top_left, value 5, while the background image uses the same enumeration but starts at
// center, value 0.
cfgex::enum_t<Alignment> fallback_text_position(
    nullptr, GUID{0x8BD6F8B4, 0x6069, 0x46DC, {0xAF, 0x63, 0x3D, 0x71, 0x53, 0xA1, 0x4B, 0xE7}}, Alignment::top_left,
    enum_names<Alignment>());
// Both offsets stop at 99, one short of the 100 allowed for background_transparency; the defaults
// differ, 20 for x and 12 for y.
cfgex::int_t<unsigned> fallback_text_x(nullptr,
                                       GUID{0x52D9D3C7, 0x548C, 0x47D8, {0xB7, 0x9A, 0x2D, 0xD1, 0x33, 0x47, 0x3B, 0xA3}},
                                       20u, 0u, 99u);
cfgex::int_t<unsigned> fallback_text_y(nullptr,
                                       GUID{0x529C3F9A, 0x841F, 0x462D, {0xAC, 0x72, 0x5A, 0x36, 0xBE, 0xD1, 0x64, 0xC5}},
                                       12u, 0u, 99u);
// Both ends of the range, 0 and 100, are valid, and the default is the lower one.
cfgex::int_t<unsigned> background_transparency(
    nullptr, GUID{0x6E33F457, 0xA652, 0x48F2, {0x9C, 0x40, 0x66, 0x39, 0xE5, 0x47, 0x5F, 0xA9}}, 0u, 0u, 100u);
// With the default none a path may still be stored in background_image_path; the two are
// independent values.
cfgex::enum_t<zu::video::BgImageSource> background_image_source(
    nullptr, GUID{0x4A2FF599, 0x1C3F, 0x4598, {0x91, 0x33, 0xA5, 0xDB, 0xAD, 0x37, 0x47, 0xD2}},
    zu::video::BgImageSource::none, enum_names<zu::video::BgImageSource>());
cfgex::string background_image_path(nullptr,
                                    GUID{0x584C9A8B, 0x318C, 0x4FF7, {0x94, 0xE1, 0xEF, 0x68, 0x10, 0xEB, 0x69, 0x8D}},
                                    "");
// The default is outside, value 2, rather than original, the enumeration's zero.
cfgex::enum_t<zu::video::BgImageSize> background_image_size(
    nullptr, GUID{0xA607EB35, 0xF0CE, 0x4346, {0x92, 0x17, 0x16, 0xC8, 0x56, 0xED, 0x94, 0xB2}},
    zu::video::BgImageSize::outside, enum_names<zu::video::BgImageSize>());
cfgex::enum_t<Alignment> background_image_position(
    nullptr, GUID{0xDCB05C11, 0x090F, 0x4C3D, {0xAF, 0xFE, 0x43, 0xAD, 0x8E, 0xD2, 0x6D, 0x36}}, Alignment::center,
    enum_names<Alignment>());

// Stored the SDK's plain way, as older profiles hold them.
cfg_var_legacy::cfg_string fullscreen_monitor(
    GUID{0xC1B887F6, 0xB002, 0x4B11, {0xA6, 0x47, 0x53, 0x33, 0x54, 0x11, 0xE7, 0x43}}, "");
// The legacy type takes just a GUID and a default, with no name and no limits, so any unsigned
// number can come back. The GUID is what identifies the stored value: give it a new one and the
// saved colour is no longer found, reuse one and two settings collide.
cfg_var_legacy::cfg_int_t<unsigned> fallback_text_color(
    GUID{0x11A05ECA, 0x70FA, 0x4AE9, {0xB4, 0x6B, 0x3A, 0xA7, 0xA2, 0xF1, 0x18, 0x27}}, 0xFFFFFFFFu);
// Has the same default as fallback_text_color, the largest 32-bit value, but is stored under its
// own GUID, so the two change independently.
cfg_var_legacy::cfg_int_t<unsigned> background_color(
    GUID{0xC63DFF62, 0x756C, 0x4F4B, {0x9B, 0x19, 0x1F, 0xBC, 0x52, 0x1B, 0x81, 0xB5}}, 0xFFFFFFFFu);

namespace {

// While the data-API key is set, the export lists "yt_api_key" under
// "_modified", whatever the flag; the key itself never leaves.
class yt_api_key_is_set final : public cfgex::info {
public:
    // Stays 1 even when no key is set; the entry is then an empty optional, so a caller has to
    // expect an index that yields nothing.
    std::size_t count() const override { return 1; }
    // The boolean is left unnamed because the answer does not depend on it. Index 0 is the one
    // valid index; anything higher throws, just as an index past the end would elsewhere.
    std::optional<cfgex::data_t> entry(std::size_t index, bool) const override {
        if (index >= 1) throw std::out_of_range("requested info item is out of range");
        // The key is looked up at each call, so setting or clearing it shows in the next report
        // without any notification.
        if (yt_api_key.get().empty()) return std::nullopt;
        // Only the setting's name is placed in the result. Putting the key's text here would write
        // the secret into a report that users pass on.
        return cfgex::data_t{"_modified", std::string("yt_api_key")};
    }
};

yt_api_key_is_set g_api_key_entry;
// Supplies a function rather than a finished value, and the name "env.os" is fixed here while the
// text comes from the environment code.
cfgex::info_single g_env_os([] { return std::optional<cfgex::data_t>({"env.os", util::OsDescription()}); });
// The player and its components; an export without the player's version
// service simply lacks those lines.
cfgex::info_single g_env_player([]() -> std::optional<cfgex::data_t> {
    // An exception from the lookup is turned into an empty optional, so one unavailable service
    // does not end the whole report.
    try {
        auto [key, value] = util::PlayerEnvironmentEntry();
        return cfgex::data_t{key, value};
    } catch (const std::exception&) {
        return std::nullopt;
    }
});
// Here the line's name comes from the called function together with its value, unlike env.os and
// the plug-in entry, whose names are written in this file.
cfgex::info_single g_env_components([] {
    auto [key, value] = util::ComponentsEnvironmentEntry();
    return std::optional<cfgex::data_t>(cfgex::data_t{key, value});
});
// The version text is made from kPluginVersion, so the report follows that constant and has no
// second copy to update.
cfgex::info_single g_env_plugin([] {
    return std::optional<cfgex::data_t>({"env.tam_deridod", util::kPluginVersion.ToString()});
});

} // namespace

} // namespace settings

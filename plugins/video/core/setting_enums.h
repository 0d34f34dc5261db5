// The enumerations of the plug-in's settings and their text forms, in value
// order. The text of a value is its name; a word is read back by
// cfgex::enum_from_text.
#pragma once

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/log/log_core.h"

namespace util::log {
enum class YtdlSeverity : int { quiet = 0, regular, debug };
}
namespace extbin {
enum class JsSource : int { none = 0, external_node, managed_node, bundled_node };
enum class YtdlSource : int { none = 0, external, managed, system };
enum class YtdlLocation : int { ytdl_site = 0, github_ytdl_org, github_yt_dlp, github_custom };
enum class FfmpegSource : int { internal = 0, external, lav_filters };
} // namespace extbin
namespace inet {
enum class Doh : int { none = 0, custom, preset1, preset2 };
enum class ProxyType : int { none = 0, http, socks4, socks4a, socks5, socks5h };
} // namespace inet
enum class AdaptForSr : int { auto_ = 0, always, never };
enum class TempDir : int { auto_ = 0, custom };
enum class Alignment : int { center = 0, left, top, right, bottom, top_left, top_right, bottom_left, bottom_right };
namespace zu::cache {
enum class Destination : int { profile_dir = 0, custom };
}
namespace zu::input {
enum class MetaWay : int { parse_title = 0, map_properties };
}
namespace zu::feed {
enum class ChannelAction : int { get_uploads = 0, explore };
}
namespace zu::video {
enum class MouseHide : int { never = 0, in_fullscreen, always };
enum class PopupShow : int { never = 0, always };
enum class PopupHide : int { never = 0, after_first_track, after_last_video_track };
enum class SeekbarShow : int { never = 0, cursor_over, mouse_move };
enum class Zoom : int { auto_ = 0, fixed, custom };
enum class OnTop : int { never = 0, always, while_playing };
enum class Border : int { caption = 0, frame, none };
enum class BgImageSource : int { none = 0, external, album_art };
enum class BgImageSize : int { original = 0, inside, outside };
} // namespace zu::video

namespace settings {

// The names of an enumeration's values.
template <typename E> cfgex::enum_names_t enum_names();

} // namespace settings

// The site constants: the host names and labels the plug-in's extractors and
// defaults are written against. Each is defined here once; code and default
// texts compose their addresses from these names, never from literals.
#pragma once

#include <string>

namespace site {

// The domain of the video site; its hosts are this name or end with "." and it.
inline constexpr const char* site_domain = "deridod.test";
// The site's web host ("www." and site_domain) with its scheme.
inline constexpr const char* site_web_origin = "https://www.deridod.test";
// The site's cookie-less embedding domain.
inline constexpr const char* site_nocookie_domain = "deridod-embed.test";
// The Data API host; outside site_domain, so it gets none of the site's
// cookies.
inline constexpr const char* data_api_origin = "https://deridod-api.test";
// The host of the search suggestions typed queries are completed from.
inline constexpr const char* suggest_origin = "https://deridod-suggest.test";
// The Data API's documentation pages.
inline constexpr const char* api_docs_origin = "https://deridod-docs.test";
// The site's short-link domain.
inline constexpr const char* site_short_domain = "deridod-short.test";
// The domain of the site that repeats the site's videos in a loop.
inline constexpr const char* repeat_site_domain = "deridod-repeat.test";

// The site label of the search engine whose redirect links ("/url?url=...")
// are followed without reading the page.
inline constexpr const char* search_engine_label = "searchsite";

// The display names of the second and third video sites.
inline constexpr const char* s2_name = "S2";
inline constexpr const char* s3_name = "S3";

// The second video site: its registrable domain, its short-link domain, the
// host of its pages under the domain, and the host of its data API.
inline constexpr const char* s2_main_domain = "s2video.test";
inline constexpr const char* s2_short_domain = "s2-short.test";
inline constexpr const char* s2_web_host = "www.s2video.test";
inline constexpr const char* s2_api_host = "api.s2video.test";

// The third video site: its registrable domain, its web host (the canonical
// video pages and the simple API) and its player host (the player
// configuration pages).
inline constexpr const char* s3_domain = "s3video.test";
inline constexpr const char* s3_web_host = "www.s3video.test";
inline constexpr const char* s3_player_host = "player.s3video.test";

// Paths on the web host.
inline constexpr const char* results_path = "/results";         // "search_query", "sp", "hl"
inline constexpr const char* feed_path = "/feeds/videos.xml";   // "playlist_id", "channel_id" or "user"
inline constexpr const char* playlist_path = "/playlist";       // "list"
inline constexpr const char* watch_path = "/watch";             // "v"
inline constexpr const char* channel_path = "/channel/";        // followed by the channel id
inline constexpr const char* redirect_path = "/redirect";       // target in "q"
// Paths on the Data API host (version 3).
inline constexpr const char* data_api_search_path = "/deridod/v3/search";

// The addresses composed from them.
inline const std::string site_results_url = std::string(site_web_origin) + results_path;
inline const std::string site_feed_url = std::string(site_web_origin) + feed_path;
inline const std::string site_playlist_url = std::string(site_web_origin) + playlist_path;
inline const std::string site_watch_url = std::string(site_web_origin) + watch_path;
inline const std::string site_channel_url = std::string(site_web_origin) + channel_path;
inline const std::string site_redirect_url = std::string(site_web_origin) + redirect_path;
inline const std::string data_api_search_url = std::string(data_api_origin) + data_api_search_path;

} // namespace site

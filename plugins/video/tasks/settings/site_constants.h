// The site constants: the host names and labels the plug-in's extractors and
// defaults are written against. Each is defined here once; code and default
// texts compose their addresses from these names, never from literals.
#pragma once

namespace site {

// The domain of the video site; its hosts are this name or end with "." and it.
inline constexpr const char* site_domain = "deridod.test";

// The site label of the search engine whose redirect links ("/url?url=...")
// are followed without reading the page.
inline constexpr const char* search_engine_label = "searchsite";

// The display names of the second and third video sites.
inline constexpr const char* s2_name = "S2";
inline constexpr const char* s3_name = "S3";

} // namespace site

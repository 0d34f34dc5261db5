// The site constants: the host names and labels the plug-in's extractors and
// defaults are written against. Each is defined here once; code and default
// texts compose their addresses from these names, never from literals.
#pragma once

namespace site {

// The domain of the video site; its hosts are this name or end with "." and it.
inline constexpr const char* site_domain = "deridod.test";

} // namespace site

// The addresses the update checks read: the release listing service and
// the extractor project's own download site. Neutral names under a reserved
// domain: this build never contacts either (tests map them to loopback).
#pragma once

namespace extbin {
inline constexpr const char* kReleaseApiRoot = "https://api.releases.invalid";
// The host is location 0's stored name of "ytdl.location".
inline constexpr const char* kYtdlSiteRoot = "https://ytdl.invalid";
} // namespace extbin

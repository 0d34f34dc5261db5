// The addresses the update checks read: the release listing service, the
// extractor project's own download site and the plug-in maker's web site
// (its version file, download page and contact page). Neutral names under a
// reserved domain: this build never contacts any of them (tests map them to
// loopback).
#pragma once

namespace extbin {
inline constexpr const char* kReleaseApiRoot = "https://api.releases.invalid";
// The host is location 0's stored name of "ytdl.location".
inline constexpr const char* kYtdlSiteRoot = "https://ytdl.invalid";
// The maker's site: "/version.xml", "/download/"; the contact page lies
// on a host of its own.
inline constexpr const char* kMakerSiteRoot = "https://www.deridod.invalid";
inline constexpr const char* kContactPage = "https://contact.deridod.invalid/contact/";
inline constexpr const char* kMakerName = "Deridod Makers";
inline constexpr const char* kMakerEmail = "makers@deridod.invalid";
} // namespace extbin

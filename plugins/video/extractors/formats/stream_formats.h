// What the video site's format numbers (itags) say about a stream, and what
// its stream URLs carry. The tables describe every known itag with nominal
// values: container, codecs, picture height, frame rate, pixel format, 3D
// mark, audio sample rate, channels and bitrate, and a one-line tip for the
// user. Nominal numbers are stored negated ("height" -720), which marks
// them as taken from a table or a URL rather than measured.
//
// Neither operation overwrites what the medium already holds: item values
// are filled only when missing, stream values are merged (a differing
// nominal value goes under "<key>.alt", "<key>.alt.2", ...).
//
// The tables are constant and shared by all threads; a medium is written by
// one thread at a time. Nothing here throws beyond std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/video/inet/media/media.h"

namespace task::extractor::deridod_page {

// Fills the medium from the row of its "yt_itag": "format_name", the video,
// audio or subtitle stream's nominal values, "yt_itag_tip", and "hls" with
// "fragmented" (HLS rows) or "dash" (DASH rows). An itag of no table sets
// only the tip "#UNKNOWN, please report this video URL"; a missing or
// unreadable "yt_itag" changes nothing.
void DescribeFormat(sa::Media& media);

// Fills the missing "size" (-clen), "duration" (-dur), "mime_type" (through
// sa::ParseMimeType) and "yt_itag" from the medium's "url": its query
// parameters, else the path segment after a segment of the key's name
// (".../clen/500/..."). A missing, unparsable or zero value sets nothing.
void PropertiesFromStreamUrl(sa::Media& media);

// "yt_itag_tip".
void SetItagTip(sa::Media& media, const std::string& tip);

} // namespace task::extractor::deridod_page

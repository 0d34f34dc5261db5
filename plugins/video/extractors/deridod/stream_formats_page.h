// The stream formats a watch page describes: the frame sizes of the legacy
// "fmt_list", the legacy stream-map items (query strings) and the player
// response's "streamingData" formats (JSON). Each kept format becomes one
// new medium ("site" "Deridod", "url", "streams_count" 0) in the stream map
// under its itag; one already there takes the new one's values.
//
// Numbers the site declares are stored negated ("height" -720); the prober
// stores measured ones positive, so the sign tells them apart.
//
// Only http and https stream URLs make a medium: anything else ("file:",
// "tmp:", a name without scheme) is skipped with the item's debug line and
// never opened.
//
// Threads: plain functions over the caller's map, used by one thread at a
// time; the debug and warning lines go to the plug-in log.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/media/media.h"

namespace task::extractor::deridod_page {

// itag -> stream medium, walked in ascending itag order.
using StreamMap = std::map<int32_t, std::shared_ptr<sa::Media>>;
// The old-style player parameters: key -> values, in key order.
using LegacyParams = std::map<std::string, std::vector<std::string>>;
// itag -> (width, height).
using FrameSizes = std::map<int32_t, std::pair<int32_t, int32_t>>;

// The site name every stream of the page carries.
inline constexpr const char* site_name = "Deridod";

// The frame sizes of "fmt_list" (else "fmt_map") of the legacy parameters;
// the first entry of an itag wins, pieces that do not read are ignored.
void ParseFormatList(const LegacyParams& legacy, FrameSizes& sizes);

// One legacy stream-map item: adds at most one stream.
void ParseStreamMapItem(const util::QueryParams& item, const FrameSizes& sizes, StreamMap& streams);

// A MIME type with a codecs parameter ("video/mp4; codecs=\"avc1.42001E\"")
// applied to a medium: container, codecs and, for one known adaptive codec,
// "dash" "true". A text of another form changes nothing.
void ParseTypeAndCodecs(const std::string& type, sa::Media& media);

// The formats of "streamingData/formats", then "streamingData/adaptiveFormats"
// of the player response.
void ParseStreamingData(const util::json::Value& playerResponse, StreamMap& streams);

// The fields of one streaming-data format object. Throws std::out_of_range
// or std::invalid_argument for a number out of range; what was set before
// stays.
void ParseStreamingFormat(const util::json::Object& format, sa::Media& media);

// A new stream medium for url; none when url is not an http or https URL.
std::shared_ptr<sa::Media> NewStreamMedia(const std::string& url);

// Adds media to the map under its "yt_itag", merged into one already there;
// false (nothing added) without an itag.
bool AddStream(StreamMap& streams, const std::shared_ptr<sa::Media>& media);

} // namespace task::extractor::deridod_page

// Reading a watch page: the old-style player configuration's parameters,
// the two JSON documents embedded in the page (the page data and the player
// response, the player API's answer preferred), the player response every
// step uses, the HLS master address, and the page facts copied onto the
// streams before they are handed to the analysis.
//
// The patterns are compiled once; they search the page in linear time, so
// a document at the end of a large one-line page is still found.
//
// Threads: plain functions over the caller's data; the debug lines go to the
// plug-in log.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/extractors/deridod/stream_formats_page.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/tasks/page.h"

namespace task::extractor::deridod_page {

// The page URL to fetch: "hl=en" appended to its query.
util::Url WatchPageRequestUrl(const util::Url& pageUrl);

// Fetches the page (WatchPageRequestUrl of the task's address) into page; a
// reply outside 200 to 299 goes to ReportUnavailable and gives false. Then
// reads the player configuration into legacy and asks the player API, whose
// answer (or "") goes to apiAnswer.
bool DownloadPage(task::Task& task, LegacyParams& legacy, std::string& page, std::string& apiAnswer);

// The members of "args" of the "ytplayer.config" object, each as text,
// appended to the parameter of its key.
void ReadPlayerConfig(const std::string& page, LegacyParams& legacy);

// The JSON object that begins at the brace group 1 of pattern captured; none
// when there is no match or the text there is not one JSON object.
std::optional<util::json::Object> EmbeddedObject(const std::string& page, const char* pattern);

// Document 0, the page data; empty when no way finds it.
util::json::Object FindPageData(const std::string& page);
// Document 1: the player API's answer when it parses, else the page's own.
util::json::Object FindPlayerDocument(const std::string& apiAnswer, const std::string& page);
// The legacy "player_response" when present, else document 1.
util::json::Object ChoosePlayerResponse(const LegacyParams& legacy, const util::json::Object& document1);

// "streamingData/hlsManifestUrl", else the legacy "hlsvp".
std::optional<std::string> HlsManifestUrl(const util::json::Object& playerResponse, const LegacyParams& legacy);

// The legacy stream maps ("url_encoded_fmt_stream_map", then "adaptive_fmts")
// read into the stream map.
void ParseLegacyStreamMaps(const LegacyParams& legacy, const FrameSizes& sizes, StreamMap& streams);

// The context's page facts on every stream: "live" "true", the negated page
// "duration" where a stream has none, "stereo_3d" on its video substream.
void ApplyPageDefaults(StreamMap& streams, const ctx::Context& context);

// The streams handed to the analysis, in itag order; with noDash the
// separate adaptive streams (one video or audio substream) stay out.
std::vector<std::shared_ptr<sa::Media>> StreamsToHandOver(const StreamMap& streams, bool noDash);

} // namespace task::extractor::deridod_page

// Test helpers of the criteria tests: candidates built from property lists,
// and media files made by ffmpeg and described by ffprobe the way the
// analysis fills a candidate's bags.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/criteria/chain.h"

namespace criteria_test {

using Props = std::vector<std::pair<std::string, std::string>>;

// A candidate with its own properties and streams.
cr::MediaPtr MakeMedia(const Props& own, const std::vector<Props>& streams = {});

// A criterion from JSON text; throws what the reader or the factory throws.
cr::CriteriaPtr Make(const std::string& json);
// The written text of a criterion (sorted keys, compact).
std::string Text(const cr::Criteria& criteria);

// Runs ffmpeg with the arguments (after "-y -v error") to make path; true
// on success.
bool MakeMediaFile(const std::string& path, const std::vector<std::string>& arguments);
// The candidate of a file as the analysis describes it: "duration", "size",
// "url", "format_name", "streams_count" and "bitrate" of the container; per stream "media_type", "codec", "codec_name", "width",
// "height", "pix_fmt" (the linked library's number), "framerate",
// "channels", "sample_rate", "bitrate" and "duration".
cr::MediaPtr ProbeMedia(const std::string& path);

// Delivers start-up stages 0, 10, 20 and 30 once in the process: the
// built-in and stored repositories are registered after it.
void StartRepositories();

} // namespace criteria_test

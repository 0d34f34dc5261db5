// The media step of a watch page: the DASH and HLS manifests loaded as jobs
// of the task's pool, the old-style stream maps and the streaming data read,
// the expected clips counted, live adaptive streams dropped, the page facts
// copied, every stream probed and its frame rate corrected, and the streams
// handed to the analysis.
//
// Threads: the extractor's thread; the manifest jobs run on the pool and
// return their streams through their futures, so only this thread touches
// the stream map. The step returns only after every started job ended.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/extractors/deridod/refine.h"
#include "plugins/video/extractors/deridod/watch_page.h"

namespace task {
class Callback;
}

namespace task::extractor::deridod_page {

using StreamList = std::vector<std::shared_ptr<sa::Media>>;

// What the step works with.
struct MediaStep {
    task::Callback& analysis;
    const ctx::Context& options; // "no_media", "no_dash", "no_hls", "live" and the page facts
    const LegacyParams& legacy;
    const FrameSizes& sizes;
    const util::json::Object& playerResponse;
    // The two manifest jobs: the streams of the manifest at the URL.
    std::function<StreamList(const util::Url&)> loadDash;
    std::function<StreamList(const util::Url&)> loadHls;
    Prober probe;
    Poster post;
    LogLine log;
};

// Runs the step into streams. An error of a manifest job, or a failure to
// start one, leaves the step once the started jobs ended.
void ExtractMedia(const MediaStep& step, StreamMap& streams);

} // namespace task::extractor::deridod_page

// The refinement of a watch page's stream map: the separate adaptive
// streams of a live video are dropped, every stream is probed and replaced by
// its probed medium, and declared frame rates are corrected from the rates
// measured on probed streams that declare the same rate.
//
// Probes run as jobs of the task's capped pool (the poster below), each
// answering through a future; the outcomes are taken in itag order. A guard
// waits for every started probe before the step unwinds, so no probe
// outlives the map or the analysis it works on.
//
// Threads: the map is read and changed only by the caller's thread, after
// the waits; a probe works on its own stream medium.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "plugins/video/core/log_core.h"
#include "plugins/video/extractors/deridod/stream_formats_page.h"
#include "plugins/video/inet/ctx.h"

namespace task {
class Callback;
class Scheduler;
} // namespace task

namespace task::extractor::deridod_page {

// A line of the analysis log.
using LogLine = std::function<void(util::log::Severity, const std::string&)>;
// Probes one stream: the probed medium, or none to keep the stream as it is;
// an exception drops the stream.
using Prober = std::function<std::shared_ptr<sa::Media>(const std::shared_ptr<sa::Media>&)>;
// Runs a job on the task's pool; a job that will never run is destroyed.
using Poster = std::function<void(std::function<void()>)>;

// The analysis's prober (the medium job's probe) and the task's capped pool.
Prober AnalysisProber(task::Callback& analysis);
Poster TaskPool(task::Scheduler& scheduler);

// When the context's "live" reads true, streams with exactly one video or
// audio substream leave the map ("ignored DASH live: <description>").
void DropLiveDash(StreamMap& streams, const ctx::Context& context, const LogLine& log);

// Probes every stream on the pool; a probe's exception removes its stream
// with "omitting stream <description>: <text>". A failure to post passes to
// the caller once the probes already started have ended.
void ProbeStreams(StreamMap& streams, const Prober& probe, const Poster& post, const LogLine& log);

// A declared (negative) "framerate" becomes minus the median of the rates
// measured on streams whose itag declares the same whole rate; the old
// declared magnitude is kept as an alternative value.
void CorrectFrameRates(StreamMap& streams);

} // namespace task::extractor::deridod_page

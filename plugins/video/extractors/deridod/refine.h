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
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/extractors/deridod/stream_formats_page.h"
#include "plugins/video/core/ctx.h"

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

// Jobs started on the pool, each answering through its future, in start
// order. Going out of scope waits for every future not yet taken, so no job
// outlives what it works on, also when a later start or the caller failed.
template <typename T> class PoolJobs {
public:
    explicit PoolJobs(Poster post) : m_post(std::move(post)) {}
    ~PoolJobs() {
        for (auto& future : m_futures)
            if (future.valid()) future.wait();
    }
    PoolJobs(const PoolJobs&) = delete;
    PoolJobs& operator=(const PoolJobs&) = delete;

    // A failure to post passes to the caller; that job's future then holds
    // a broken promise.
    void Start(std::function<T()> job) {
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
        m_futures.push_back(task->get_future());
        m_post([task] { (*task)(); });
    }
    std::vector<std::future<T>>& Futures() { return m_futures; }

private:
    Poster m_post;
    std::vector<std::future<T>> m_futures;
};

// The analysis's prober (the medium job's probe; a probed stream keeps the
// numbers it measured, the declared ones only where nothing was measured)
// and the task's capped pool.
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

// The jobs of a download task: one job per download item, the subtitle
// download that an item of kind 1 queues, and the start-up error report of a
// task that cannot start.
//
// Every failure of these jobs becomes an ERROR result line
// ("<stage text>, <message>"), which cancels the jobs still waiting; only a
// cancellation of the task leaves a job without one.
//
// Threads: the jobs run on the task's workers; each object belongs to the
// job that runs it.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/site_analysis.h"

namespace task {

// The longest subtitle body read (bytes), as page reads are capped.
inline constexpr uint64_t kSubtitleBodyLimit = 8388608;

// One subtitle track written as a SubRip file: the body of the media's
// "url", converted by its "subs_fmt" ("subrip" or absent: as it is,
// "timedtext3" and "transcript": read into cues and written as SubRip; any
// other: no data), after a UTF-8 byte-order mark unless the body has one.
class SubtitleDownload {
public:
    SubtitleDownload(Callback& callback, std::u16string target, sa::MediaPtr media);

    // Fetches and writes; a failure is reported as an ERROR line.
    void Run();
    // Writes data converted to the target: into a temporary file of the
    // target's folder (created exclusively, mode 0600) that replaces the
    // target only once complete, so a failure leaves an existing target as
    // it was. Throws data::provider::wrapper::error with the system's text
    // or "unexpected error (no subs data)" when the conversion gives nothing.
    void WriteFile(const std::string& data);

private:
    Callback& m_callback;
    std::u16string m_target;
    sa::MediaPtr m_media;
};

// Reports why the task could not start ("startup_error", or "unknown"),
// after its "startup_warning" when there is one.
class StartupErrorJob {
public:
    explicit StartupErrorJob(Callback& callback) : m_callback(callback) {}
    void Run();

private:
    Callback& m_callback;
};

} // namespace task

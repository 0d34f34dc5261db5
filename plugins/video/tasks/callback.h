// The per-task collector every extractor and job of one task talks to: it
// gathers result lines, page properties and found media, guards against
// extractor loops, and gives the task's verdict when the queue has drained.
//
// The operations extractors call are virtual, so that extractors built
// outside the plug-in's own library reach them too.
//
// Threads: every operation may be called from any worker of the task. One
// mutex guards the pending properties, the flushed flag, the found media
// and the task URL; notifications are emitted outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/tasks/analysis.h"

namespace task {

class Scheduler;

class Callback {
public:
    explicit Callback(Scheduler& scheduler);
    virtual ~Callback() = default;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

    virtual void AddResultLine(int32_t kind, const std::string& text);
    // False when the cleaned text is empty.
    virtual bool SetProperty(sa::Property kind, const std::string& text);
    virtual void SetProperties(const std::map<sa::Property, std::string>& properties);
    void FlushProperties();
    virtual void SetExpectedClipsCount(int32_t n);
    // Adds name to the context's "extractors_chain"; throws std::logic_error
    // "recursion detected: ..." when the chain holds it already.
    virtual void EnterExtractorsChain(const std::string& name);
    virtual void OnMediaFound(const sa::MediaList& media);
    // Queues the medium job of medium: probed when it must be, then found.
    // In a task that is no local item, a medium whose "url" is no remote
    // medium address is dropped with one log line, here and in
    // OnMediaFound.
    virtual void AddMedium(const sa::MediaPtr& medium);
    // Queues the run of url as a redirect, then throws Redirected. A target
    // that is not http or https ends the task with an error instead.
    [[noreturn]] virtual void Redirect(const std::string& url);
    // Queues the download of one subtitle track to target (a full path).
    virtual void DownloadSubtitles(const std::u16string& target, const sa::MediaPtr& media);
    int GetWorkStage() const;
    // False, after its log line, for a medium the rule above drops.
    bool AcceptsMedium(const sa::Media& medium) const;
    std::string StageText() const;
    // The task's verdict; called once by the scheduler, under its lock.
    void Finish();

    // The URL of the last CANONICAL line.
    std::string TaskUrl() const;
    Scheduler& GetScheduler() const { return m_scheduler; }
    util::log::RecordStream Log(util::log::Severity severity) const;
    // Adds an ERROR line "<stage text>, <message>".
    void ReportError(const std::string& message);

private:
    Scheduler& m_scheduler;
    mutable std::mutex m_lock; // guards m_taskUrl, m_pending, m_flushed, m_found
    std::string m_taskUrl;
    std::map<sa::Property, std::string> m_pending;
    bool m_flushed = false;
    std::atomic<int32_t> m_foundCounter{0};
    sa::MediaList m_found;
};

// Whether url may be a medium of an item analysed from outside data (a
// page, an API reply, the extractor program): an http or https URL with a
// host, or a "dash://" representation whose every address is one. Any
// other address (a local file, a temporary object, a provider kind) is
// never opened for such an item.
bool IsRemoteMediumAddress(const std::string& url);

// Hands every property the medium carries to the callback in one batch.
void ApplyMediaProperties(Callback& callback, const sa::Media& medium);
// "<url>, <reason> (<description>)" of an unavailable feed item.
std::string DescribeUnavailable(const sa::Media& medium);
// "%1$s, %2$s" of two texts.
std::string JoinStage(const std::string& stage, const std::string& text);
// Time now in 100 ns units since 1970.
int64_t NowTicks();

} // namespace task

// The site-analysis service: the one way the plug-in turns a URL into
// analysed media (or runs a download). It answers quick URL questions,
// starts numbered tasks, each with its own scheduler and property bag, and
// forwards every task's events to seven notification signals.
//
// Threads: every operation may be called from any thread. Notifications are
// delivered on the thread that produced them: a task's worker for the task
// notifications, the caller of SetTaskFlag for flagChanged. started, the
// end-of-task lines and finished run under the task scheduler's lock: their
// subscribers must not post to that task.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/core/abort.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/tasks/notification.h"
#include "sdk/service/service.h"

namespace sa {

enum class WorkStage : int32_t { analysis = 0, download = 1 };

// A task's progress; nothing reports it yet.
struct Progress {};

using MediaPtr = std::shared_ptr<Media>;
using MediaList = std::vector<MediaPtr>;

using StartedSignal = boost::signals2::signal<void(int64_t, WorkStage)>;
using FlagChangedSignal = boost::signals2::signal<void(int64_t, bool)>;
using ResultLineSignal = boost::signals2::signal<void(int64_t, const Notification&)>;
using PropertyChangedSignal = boost::signals2::signal<void(int64_t, Property, const std::string&)>;
using MediaFoundSignal = boost::signals2::signal<void(int64_t, const MediaList&)>;
using ProgressSignal = boost::signals2::signal<void(int64_t, const std::shared_ptr<Progress>&)>;
using FinishedSignal = boost::signals2::signal<void(int64_t, WorkStage)>;

} // namespace sa

namespace task {

class Callback;

// One item of a download task: kind 0 media, 1 subtitle, 2 image; for a
// subtitle the target is the full path of the file to write and the first
// selected medium describes the track ("url", "subs_fmt", a stream of
// media type 3).
struct DownloadRequest {
    int32_t kind = 0;
    std::u16string target;
    sa::MediaList selected;

    // The job of the item at position of its task's list: debug lines, then
    // the download of its kind, or an ERROR line ("nothing selected for
    // download", "Not implemented" for media, "unknown download type <n>").
    void Run(Callback& callback, int64_t position) const;
};

} // namespace task

namespace sa {

class SiteAnalysis : public service_base {
    TAM_SERVICE_INTERFACE(SiteAnalysis, service_base,
                          {0xE27AE768, 0x302C, 0x40C9, {0x9E, 0xE2, 0xBF, 0xEB, 0x51, 0xB2, 0x3F, 0x71}})
public:
    // 3. A valid URL that a feed factory is sure of becomes the feed's
    // canonical URL; otherwise false and url unchanged.
    virtual bool CanonicalFeedUrl(std::string& url) = 0;
    // 4. The same with the page factories; position (when given) receives
    // the page's start position in seconds.
    virtual bool CanonicalPageUrl(std::string& url, double* position) = 0;
    // 5. Whether a page factory takes the URL.
    virtual bool IsPageUrl(const std::string& url) = 0;
    // 6. The page URL at seconds (> 0, sure page factory); else url.
    virtual std::string PageUrlAtTime(const std::string& url, double seconds) = 0;
    // 7. The feed's normalised record when a feed factory is sure of it.
    virtual bool NormalizeFeedUrl(util::Url& url) = 0;
    // 8. A new analysis task of url; its number.
    virtual int64_t StartAnalysis(const std::string& url, std::shared_ptr<const ctx::Context> context,
                                  util::abort::AbortPtr parent) = 0;
    // 9. A new download task; its number.
    virtual int64_t StartDownload(const std::vector<task::DownloadRequest>& requests,
                                  std::shared_ptr<const ctx::Context> context, util::abort::AbortPtr parent) = 0;
    // 10-15. position 0 connects behind every subscriber, any other in front.
    virtual boost::signals2::connection ConnectStarted(const StartedSignal::slot_type& slot, int position = 0) = 0;
    virtual boost::signals2::connection ConnectResultLine(const ResultLineSignal::slot_type& slot,
                                                          int position = 0) = 0;
    virtual boost::signals2::connection ConnectPropertyChanged(const PropertyChangedSignal::slot_type& slot,
                                                               int position = 0) = 0;
    virtual boost::signals2::connection ConnectMediaFound(const MediaFoundSignal::slot_type& slot,
                                                          int position = 0) = 0;
    virtual boost::signals2::connection ConnectProgress(const ProgressSignal::slot_type& slot, int position = 0) = 0;
    virtual boost::signals2::connection ConnectFinished(const FinishedSignal::slot_type& slot, int position = 0) = 0;
    // 16. The task's flag; false for a task not in the list.
    virtual bool GetTaskFlag(int64_t task) = 0;
    // 17. Emits flagChanged, after unlocking, when the value changed.
    virtual void SetTaskFlag(int64_t task, bool value) = 0;
    // 18.
    virtual boost::signals2::connection ConnectFlagChanged(const FlagChangedSignal::slot_type& slot,
                                                           int position = 0) = 0;
    // 19. Runs for every new task's bag, in the order added; empty ones are
    // ignored.
    virtual void AddContextInitializer(std::function<void(ctx::Mutable&)> initializer) = 0;
};

} // namespace sa

// The analysis run: cleaning and routing one URL.
#include <mutex>
#include <strings.h>

#include "plugins/video/core/translation.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/direct_jobs.h"
#include "plugins/video/tasks/messages.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/tasks/extractors.h"

namespace task {

using util::log::Severity;

namespace {

// Turns one URL text into work for a task: it cleans and parses the text, then starts a search,
// feed or page provider, posts a direct job, or ends in an ERROR line. RunAnalysis builds a Run
// for the call; Execute asks Route first, and what Route declines goes to the direct jobs. Choices
// are recorded in the task's bag, where is_feed_url and is_search_url also steer the callback's
// stage texts and its final verdict. The direct jobs are shared by the runs, so they are read and
// replaced under their lock.
std::mutex g_directLock; // guards g_direct
DirectJobs g_direct = DefaultDirectJobs();

// Returns a copy, so the lock is not held while a job is posted, and a later SetDirectJobs does
// not change a job that was already captured.
DirectJobs Direct() {
    std::lock_guard lock(g_directLock);
    return g_direct;
}

// Exists only while RunAnalysis is on the stack. Its references point into the scheduler, so
// posted jobs must capture the callback and copies of their data, not the Run itself.
class Run {
public:
    Run(Scheduler& scheduler, std::string url, bool redirected)
        : m_scheduler(scheduler), m_callback(scheduler.GetCallback()), m_context(*scheduler.Context()),
          m_url(std::move(url)), m_redirected(redirected) {}

    void Execute() {
        m_callback.Log(Severity::debug) << "analysis: " << m_url;
        std::string cleaned = sa::Trim(m_url);
        // Only a matching pair of quotes is removed; the size check keeps a lone quote mark from
        // being taken as both ends.
        if (cleaned.size() > 1 && (cleaned.front() == '"' || cleaned.front() == '\'') &&
            cleaned.back() == cleaned.front())
            cleaned = cleaned.substr(1, cleaned.size() - 2);
        util::Url url;
        // A "file" text may hold several paths joined by "|"; the first
        // stands for the whole.
        const bool file = cleaned.size() >= 5 && strncasecmp(cleaned.c_str(), "file:", 5) == 0;
        url.Parse(file ? cleaned.substr(0, cleaned.find('|')) : cleaned);
        if (!url.valid()) {
            RedirectLine(m_url);
            ReportError(util::TrUtf8(sa::kMsgInvalidUrl, "invalid URL"));
            return;
        }
        // With direct_media set the providers are skipped. Otherwise true means the URL has been
        // dealt with, even if by an error, and no direct job may follow.
        if (!Flag("direct_media") && Route(url)) return;
        const DirectJobs direct = Direct();
        if (url.scheme() != "file") {
            // The job may run after this Run is gone: callback refers to the scheduler's object,
            // while url and job are copies. An empty job does nothing.
            m_scheduler.Post([&callback = m_callback, url, job = direct.generic] {
                if (job) job(callback, url);
            });
        } else {
            m_scheduler.Post([&callback = m_callback, paths = SplitLocalFiles(cleaned), job = direct.localFiles] {
                if (job) job(callback, paths);
            });
        }
    }

private:
    bool Flag(const char* key) const { return ctx::GetBool(m_context, key).value_or(false); }

    void RedirectLine(const std::string& text) {
        if (m_redirected)
            m_callback.Log(Severity::verbose)
                << sa::Fill(util::TrUtf8(sa::kMsgRedirecting, "Redirecting to %s..."), {text});
    }

    void ReportError(const std::string& message) {
        m_callback.ReportError(message);
        m_callback.Log(Severity::info) << m_url;
    }

    // False comes back only when is_feed_url is unset, the scheme is not search, playlist or
    // channel, and neither a feed nor a page provider took the URL.
    bool Route(const util::Url& url) {
        if (url.scheme() == "search") {
            RedirectLine(url.host());
            // Set both flags before the stage text is built: StageText reads is_search_url, and
            // is_feed_url keeps Finish from reporting that no video was found.
            m_context.Set("is_search_url", "true");
            m_context.Set("is_feed_url", "true");
            if (auto provider = extractor::FindFeedProvider(url, true)) {
                const auto query = util::QueryParams::Parse(url.query()).Get("query");
                m_callback.Log(Severity::verbose) << JoinStage(m_callback.StageText(), query);
                provider->Start(m_callback);
            } else {
                ReportError("no search provider for " + url.host());
            }
            return true;
        }
        if (!Flag("is_feed_url")) {
            if (url.scheme() != "playlist" && url.scheme() != "channel") {
                std::string name;
                // A feed address in a task not marked as a feed is not loaded. The provider's
                // address goes out as FEED_URL before the error, so subscribers still learn it.
                if (auto feed = extractor::FindFeedProvider(url, true, &name)) {
                    m_callback.AddResultLine(sa::Notification::FEED_URL, feed->GetUrl().ToString());
                    ReportError(sa::Fill(util::TrUtf8(sa::kMsgNoVideoFound, "no video found on %s URL"), {name}));
                    return true;
                }
                if (auto page = extractor::FindPageProvider(url, false, &name)) {
                    const std::string canonical = page->GetUrl().ToString();
                    // Must precede Start: this sets the task URL, which SetProperty uses as the
                    // base when it converts HTML text.
                    m_callback.AddResultLine(sa::Notification::CANONICAL, canonical);
                    m_callback.Log(Severity::verbose) << JoinStage(m_callback.StageText(), canonical);
                    m_callback.Log(Severity::verbose)
                        << (m_redirected ? sa::Fill(util::TrUtf8(sa::kMsgRedirecting, "Redirecting to %s..."), {name})
                                         : sa::Fill(util::TrUtf8(sa::kMsgOpening, "Opening given %s URL..."), {name}));
                    page->Start(m_callback);
                    return true;
                }
                RedirectLine(url.host());
                return false;
            }
            // These schemes denote a feed by themselves, so the task is marked as one for
            // StageText and Finish.
            m_context.Set("is_feed_url", "true");
        }
        RedirectLine(url.host());
        // From here on there is no way back to the direct jobs; a feed without a provider is an
        // error.
        auto feed = extractor::FindFeedProvider(url, false);
        if (!feed) {
            ReportError(util::TrUtf8(sa::kMsgUnsupportedSite, "unsupported site URL"));
            m_callback.AddResultLine(sa::Notification::UNSUPPORTED, url.ToString());
            return true;
        }
        const auto title = ctx::GetProperty(m_context, "feed_title");
        m_callback.Log(Severity::verbose) << (title ? JoinStage(m_callback.StageText(), *title)
                                                    : m_callback.StageText());
        m_callback.AddResultLine(sa::Notification::CANONICAL, feed->GetUrl().ToString());
        feed->Start(m_callback);
        return true;
    }

    Scheduler& m_scheduler;
    Callback& m_callback;
    ctx::MutableImplMT& m_context;
    std::string m_url;
    bool m_redirected;
};

} // namespace

void SetDirectJobs(DirectJobs jobs) {
    std::lock_guard lock(g_directLock);
    g_direct = std::move(jobs);
}

void RunAnalysis(Scheduler& scheduler, const std::string& url, bool redirected) {
    Run(scheduler, url, redirected).Execute();
}

std::vector<std::string> SplitLocalFiles(const std::string& text) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        std::string part = text.substr(start, bar - start);
        if (part.rfind("file://", 0) == 0) part.erase(0, 7);
        if (!part.empty()) paths.push_back(part);
        start = bar + 1;
    }
    return paths;
}

} // namespace task

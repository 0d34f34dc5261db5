// The lookup over the registered factories, the factories' trace lines and
// the packaged tasks of the sub-requests.
#include "plugins/video/tasks/extractors.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "plugins/video/tasks/direct_jobs.h"

namespace task::extractor {

using util::log::Severity;

// Walks the registered factories in enumeration order until one of them makes a provider, with a
// search redirect replaced by its target beforehand and the result passed through a wrapper
// afterwards. Sub-requests run on detached threads, each behind a future. As nothing joins those
// threads, waiting on the futures is what keeps a caller's locals alive for as long as its tasks
// use them.
void LogPageTest(const std::string& name, bool totallySure) {
    util::log::Logger(Severity::trace)
        << "testing for page (totally sure: " << (totallySure ? "true" : "false") << "): " << name;
}

void LogFeedTest(const std::string& name) {
    util::log::Logger(Severity::trace) << "testing for feed: " << name;
}

void LogTestSucceeded(const util::Url& url) {
    util::log::Logger(Severity::trace) << "test succeeded, canonical: " << url.ToString();
}

std::shared_ptr<PageProvider> FindPageProvider(util::Url url, bool totallySure, std::string* nameOut) {
    if (auto target = task::SearchRedirectTarget(url)) url = *target;
    std::shared_ptr<PageProvider> found;
    service_enum_t<PageFactory> factories;
    service_ptr_t<PageFactory> factory;
    while (!found && factories.next(factory)) {
        found = factory->Create(url, totallySure);
        // Written for a taker only, so the caller's string keeps its old text when no factory
        // takes the URL.
        if (found && nameOut) *nameOut = factory->GetName();
    }
    return WrapPageProvider(std::move(found), url, totallySure);
}

std::shared_ptr<FeedProvider> FindFeedProvider(util::Url url, bool withoutYoutubeDl, std::string* nameOut) {
    if (auto target = task::SearchRedirectTarget(url)) url = *target;
    std::shared_ptr<FeedProvider> found;
    service_enum_t<FeedFactory> factories;
    service_ptr_t<FeedFactory> factory;
    while (!found && factories.next(factory)) {
        found = factory->Create(url);
        if (found && nameOut) *nameOut = factory->GetName();
    }
    return WrapFeedProvider(std::move(found), url, withoutYoutubeDl);
}

namespace {
std::atomic<int> g_failLaunchIn{0};
} // namespace

void FailLaunchForTest(int n) {
    g_failLaunchIn = n;
}

std::future<bool> LaunchTask(std::function<bool()> function) {
    // Zero means off. With 2, the next launch counts down to 1 and runs, the one after reaches 0
    // and throws, and later launches run normally again.
    if (g_failLaunchIn.load() > 0 && --g_failLaunchIn == 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    std::packaged_task<bool()> work(std::move(function));
    std::future<bool> future = work.get_future();
    std::thread(std::move(work)).detach();
    return future;
}

void WaitAll(std::vector<std::future<bool>>& futures) {
    for (auto& future : futures) {
        // Waiting on a future without a state is undefined, hence the check. Futures before it
        // have ended by then; those after it are not waited for.
        if (!future.valid()) throw std::future_error(std::future_errc::no_state);
        future.wait();
    }
}

LaunchedTasks::~LaunchedTasks() {
    // Uses wait, not get, so a task's exception stays in its future and cannot leave the
    // destructor. A future already read with get is no longer valid.
    for (auto& future : m_futures)
        if (future.valid()) future.wait();
}

std::future<bool>& LaunchedTasks::Launch(std::function<bool()> function) {
    m_futures.push_back(LaunchTask(std::move(function)));
    return m_futures.back();
}

} // namespace task::extractor

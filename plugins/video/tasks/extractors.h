// The extractor framework's interface (its lookups are implemented in
// extractors/framework/extractors.cpp): the factories a site registers (one service per
// factory, found by enumerating its class), the providers they make for a
// URL they take, and the extractors the providers run on the analysis
// callback, either in the calling thread (Run) or as a job of the task's
// scheduler (Start). Besides: the lookup that asks the factories in
// registration order, and the packaged tasks of an extractor's parallel
// sub-requests.
//
// Threads: factories are immutable after construction and are asked from
// any analysis thread without a lock. A provider's start time is set before
// the provider is started and is not locked. Every extractor lives for one
// run, on one thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/page.h"
#include "plugins/video/tasks/scheduler.h"
#include "sdk/service/service.h"

namespace task::extractor {

// ---- interfaces ----

class PageProvider {
public:
    virtual ~PageProvider() = default;
    virtual util::Url GetUrl() = 0;
    // The URL under which the item is stored and shown.
    virtual util::Url GetCanonicalUrl() { return GetUrl(); }
    // A start position inside the item, in seconds; 0 when made.
    virtual double GetStartTime() { return startTime; }
    virtual void SetStartTime(double seconds) { startTime = seconds; }
    // Enters the extractors chain and queues the extraction on the
    // callback's scheduler; returns at once.
    virtual void Start(task::Callback& callback) = 0;
    // Enters the extractors chain and extracts in the calling thread; the
    // extractor's exceptions pass to the caller.
    virtual void Run(task::Callback& callback) = 0;

protected:
    double startTime = 0;
};

class FeedProvider {
public:
    virtual ~FeedProvider() = default;
    virtual util::Url GetUrl() = 0;
    virtual util::Url GetCanonicalUrl() { return GetUrl(); }
    virtual void Start(task::Callback& callback) = 0;
    virtual void Run(task::Callback& callback) = 0;
};

class PageFactory : public service_base {
    TAM_SERVICE_INTERFACE(PageFactory, service_base,
                          {0xBE1C40E0, 0x77D0, 0x418D, {0x83, 0x95, 0xFC, 0x5F, 0xE3, 0x5C, 0x4A, 0xB6}})
public:
    // 3.
    virtual std::string GetName() = 0;
    // 4. A provider for url, or none. With totallySure set only a URL the
    // factory recognises as a video page is taken; otherwise any URL of its
    // own hosts as well.
    virtual std::shared_ptr<PageProvider> Create(util::Url url, bool totallySure) = 0;
};

class FeedFactory : public service_base {
    TAM_SERVICE_INTERFACE(FeedFactory, service_base,
                          {0xB374326B, 0x915D, 0x4A97, {0x91, 0x67, 0x79, 0x0E, 0x27, 0xBB, 0xA2, 0xE2}})
public:
    // 3.
    virtual std::string GetName() = 0;
    // 4. A provider for url, or none.
    virtual std::shared_ptr<FeedProvider> Create(util::Url url) = 0;
};

// ---- lookup ----

// The provider of the first factory, in registration order, that takes url;
// nameOut (may be null) receives that factory's display name and is left
// alone when none takes it. totallySure goes to every page factory as it is.
// A search engine's redirect link is looked up as its target. With the
// outside program configured, what was found may come wrapped in its
// provider (ytdl/program/providers.h).
std::shared_ptr<PageProvider> FindPageProvider(util::Url url, bool totallySure,
                                               std::string* nameOut = nullptr);
// withoutYoutubeDl: the outside program may not take url through the hosts
// filter.
std::shared_ptr<FeedProvider> FindFeedProvider(util::Url url, bool withoutYoutubeDl,
                                               std::string* nameOut = nullptr);

// The last step of the lookups: found (what the site factories gave) wrapped
// in a provider of the outside extractor program, or returned as it is.
// Defined with the program's providers (ytdl/program/providers.cpp).
std::shared_ptr<PageProvider> WrapPageProvider(std::shared_ptr<PageProvider> found, const util::Url& url,
                                               bool totallySure);
std::shared_ptr<FeedProvider> WrapFeedProvider(std::shared_ptr<FeedProvider> found, const util::Url& url,
                                               bool withoutYoutubeDl);

// ---- implementations ----

// The trace lines of the factory tests.
void LogPageTest(const std::string& name, bool totallySure);
void LogFeedTest(const std::string& name);
void LogTestSucceeded(const util::Url& url);

// A factory of one site: its display name, the trace line of its test and
// the provider it makes. A concrete factory derives from it and adds its
// Create (the site's URL test) and, where it needs them, its identifiers.
// Provider is made from (url, name); it may stay incomplete in a factory
// that never makes one.
template <typename FactoryBase, typename Provider> class FactoryImpl : public FactoryBase {
public:
    explicit FactoryImpl(std::string displayName) : name(std::move(displayName)) {}
    std::string GetName() override { return name; }

protected:
    // "testing for page (totally sure: true): <name>"
    void TestPage(bool totallySure) const { LogPageTest(name, totallySure); }
    // "testing for feed: <name>"
    void TestFeed() const { LogFeedTest(name); }
    // "test succeeded, canonical: <url>" and a new provider for url.
    std::shared_ptr<Provider> MakeProvider(util::Url url) const {
        LogTestSucceeded(url);
        return std::make_shared<Provider>(std::move(url), name);
    }

    const std::string name;
};

// A provider that runs the extractor X on its URL. X is built from the
// callback, the task's context and a copy of the URL, has Run() and lives
// for that one run.
template <typename Base, typename X> class ProviderImpl : public Base {
public:
    ProviderImpl(util::Url url, std::string name) : url(std::move(url)), name(std::move(name)) {}

    util::Url GetUrl() override { return url; }

    void Start(task::Callback& callback) override {
        callback.EnterExtractorsChain(name);
        task::Scheduler& scheduler = callback.GetScheduler();
        // The job holds the URL and the scheduler, not the provider.
        scheduler.Post([copy = url, &scheduler] {
            X extractor(scheduler.GetCallback(), *scheduler.Context(), copy);
            extractor.Run();
        });
    }

    void Run(task::Callback& callback) override {
        callback.EnterExtractorsChain(name);
        X extractor(callback, *callback.GetScheduler().Context(), url);
        extractor.Run();
    }

protected:
    const util::Url url;
    const std::string name;
};

// The base of the extractor classes with virtual operations: the callback,
// the context and the URL of one run.
class Extractor : public task::Task {
public:
    Extractor(task::Callback& callback, ctx::MutableImplMT& context, util::Url url)
        : Task(callback, std::move(url)) {
        this->context = &context;
    }
    virtual ~Extractor() = default;
};

// ---- parallel sub-requests ----

// Runs function once on a thread of its own, detached; its result or its
// exception goes to the future. A thread that cannot start raises
// std::system_error here.
std::future<bool> LaunchTask(std::function<bool()> function);
// Test seam: the launch n launches from now (1: the next one) raises the
// error of a thread that cannot start; 0 turns it off.
void FailLaunchForTest(int n);
// Waits for every future in order. An empty future raises std::future_error
// (no_state); the futures before it have been waited for.
void WaitAll(std::vector<std::future<bool>>& futures);

// The futures of one extractor's sub-requests, in launch order. The launched
// threads use the extractor's own objects, so the destructor waits for every
// future still pending before the extractor unwinds, also when a later
// launch or the extractor failed.
class LaunchedTasks {
public:
    LaunchedTasks() = default;
    LaunchedTasks(const LaunchedTasks&) = delete;
    LaunchedTasks& operator=(const LaunchedTasks&) = delete;
    ~LaunchedTasks();

    // LaunchTask, keeping the future; the reference stays valid until the
    // next Launch.
    std::future<bool>& Launch(std::function<bool()> function);
    void WaitAll() { extractor::WaitAll(m_futures); }
    std::vector<std::future<bool>>& Futures() { return m_futures; }

private:
    std::vector<std::future<bool>> m_futures;
};

} // namespace task::extractor

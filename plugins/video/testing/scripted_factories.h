// Extractor factories for the analysis tests: a page factory and a feed
// factory (also the search provider) whose answers and runs the test
// scripts. A test registers them with single-instance factories and sets
// their fields before it starts a task. Header only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "plugins/video/tasks/extractors.h"

namespace video_testing {

// What a provider does with the task callback and the URL it was made for.
using ScriptedRun = std::function<void(task::Callback&, const util::Url&)>;

// Counts the run on the factory and runs its script.
template <typename Factory> void Script(Factory& factory, task::Callback& callback, const util::Url& url) {
    ++factory.runs;
    if (factory.run) factory.run(callback, url);
}

class ScriptedPageFactory : public task::extractor::PageFactory {
public:
    std::string name = "TestPage";
    // Takes nothing until set.
    std::function<bool(const util::Url&, bool sure)> takes;
    ScriptedRun run;
    std::atomic<int> runs{0};

    std::string GetName() override { return name; }
    std::shared_ptr<task::extractor::PageProvider> Create(util::Url url, bool totallySure) override {
        if (!takes || !takes(url, totallySure)) return nullptr;
        return std::make_shared<Page>(*this, url);
    }

private:
    class Page final : public task::extractor::PageProvider {
    public:
        Page(ScriptedPageFactory& owner, util::Url url) : m_owner(owner), m_url(std::move(url)) {}
        util::Url GetUrl() override { return m_url; }
        // The URL with the start position.
        util::Url GetCanonicalUrl() override {
            if (!(startTime > 0)) return m_url;
            util::Url at;
            at.Parse(m_url.ToString() + "#t=" + std::to_string(int(startTime)));
            return at;
        }
        void Start(task::Callback& callback) override {
            // The job outlives the provider: it holds what the run needs.
            callback.GetScheduler().Post(
                [&owner = m_owner, url = m_url, &callback] { Script(owner, callback, url); });
        }
        void Run(task::Callback& callback) override { Script(m_owner, callback, m_url); }

    private:
        ScriptedPageFactory& m_owner;
        util::Url m_url;
    };
};

class ScriptedFeedFactory : public task::extractor::FeedFactory {
public:
    std::string name = "TestFeed";
    std::function<bool(const util::Url&)> takes;
    ScriptedRun run;
    std::atomic<int> runs{0};

    std::string GetName() override { return name; }
    std::shared_ptr<task::extractor::FeedProvider> Create(util::Url url) override {
        if (!takes || !takes(url)) return nullptr;
        return std::make_shared<Feed>(*this, url);
    }

private:
    class Feed final : public task::extractor::FeedProvider {
    public:
        Feed(ScriptedFeedFactory& owner, util::Url url) : m_owner(owner), m_url(std::move(url)) {}
        util::Url GetUrl() override { return m_url; }
        void Start(task::Callback& callback) override {
            // The job outlives the provider: it holds what the run needs.
            callback.GetScheduler().Post(
                [&owner = m_owner, url = m_url, &callback] { Script(owner, callback, url); });
        }
        void Run(task::Callback& callback) override { Script(m_owner, callback, m_url); }

    private:
        ScriptedFeedFactory& m_owner;
        util::Url m_url;
    };
};

} // namespace video_testing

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

class ScriptedPageFactory : public task::extractor::PageFactory {
public:
    std::string name = "TestPage";
    // Takes nothing until set.
    std::function<bool(const util::Url&, bool sure)> takes;
    ScriptedRun run;
    std::atomic<int> runs{0};

    std::string Name() override { return name; }
    std::shared_ptr<task::extractor::PageProvider> Test(const util::Url& url, bool sure) override {
        if (!takes || !takes(url, sure)) return nullptr;
        return std::make_shared<Page>(*this, url);
    }

private:
    class Page final : public task::extractor::PageProvider {
    public:
        Page(ScriptedPageFactory& owner, util::Url url) : m_owner(owner), m_url(std::move(url)) {}
        util::Url CanonicalUrl() override { return m_url; }
        std::string ComposeUrl() override {
            return m_url.ToString() + (m_position > 0 ? "#t=" + std::to_string(int(m_position)) : "");
        }
        double GetPosition() override { return m_position; }
        void SetPosition(double seconds) override { m_position = seconds; }
        void Run(task::Callback& callback) override {
            ++m_owner.runs;
            if (m_owner.run) m_owner.run(callback, m_url);
        }

    private:
        ScriptedPageFactory& m_owner;
        util::Url m_url;
        double m_position = 0;
    };
};

class ScriptedFeedFactory : public task::extractor::FeedFactory {
public:
    std::string name = "TestFeed";
    std::function<bool(const util::Url&)> takes;
    ScriptedRun run;
    std::atomic<int> runs{0};

    std::string Name() override { return name; }
    std::shared_ptr<task::extractor::FeedProvider> Test(const util::Url& url) override {
        if (!takes || !takes(url)) return nullptr;
        return std::make_shared<Feed>(*this, url);
    }

private:
    class Feed final : public task::extractor::FeedProvider {
    public:
        Feed(ScriptedFeedFactory& owner, util::Url url) : m_owner(owner), m_url(std::move(url)) {}
        util::Url CanonicalUrl() override { return m_url; }
        util::Url NormalizedUrl() override { return m_url; }
        void Run(task::Callback& callback) override {
            ++m_owner.runs;
            if (m_owner.run) m_owner.run(callback, m_url);
        }

    private:
        ScriptedFeedFactory& m_owner;
        util::Url m_url;
    };
};

} // namespace video_testing

// The auto-updated playlists' test set-up with updates that run through the
// feed process: the process asks the real site analysis service and makes
// its tracks from their paths, and the updates' main-thread calls wait
// until the test runs them. Header only.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/feeds/auto/schedule.h"
#include "plugins/video/feeds/auto/tests/support/feed_env.h"
#include "plugins/video/input/feed/feed_loading.h"
#include "plugins/video/tasks/site_analysis.h"

namespace feed_test {

class FeedProcessTest : public FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        zu::feed::SetLoadHooksForTesting({[this](zu::feed::Process& p) {
                                              p.analysis = &service;
                                              p.makeHandle = [](const std::string& path) { return Track(path); };
                                          },
                                          {}});
        auto_feed::SetMainThreadPosterForTesting([this](std::function<void()> call) {
            std::lock_guard lock(m_postedLock);
            m_posted.push_back(std::move(call));
        });
    }
    // A fixture that tears down more calls FinishUpdates first.
    void TearDown() override {
        FinishUpdates();
        auto_feed::SetMainThreadPosterForTesting(nullptr);
        zu::feed::SetLoadHooksForTesting({});
        FeedTest::TearDown();
    }
    // Waits for the updates under way and runs what they left for the main
    // thread.
    void FinishUpdates() {
        auto_feed::WaitForUpdatesForTesting();
        RunPosted();
    }
    // Runs the main-thread calls held so far.
    void RunPosted() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(m_postedLock);
            calls.swap(m_posted);
        }
        for (auto& call : calls)
            call();
    }

    service_impl_single_t<sa::SiteAnalysisImpl> service;

private:
    std::mutex m_postedLock; // guards m_posted
    std::vector<std::function<void()>> m_posted;
};

} // namespace feed_test

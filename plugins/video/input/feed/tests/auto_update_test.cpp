// An auto-updated playlist fed by a site playlist through the feed process
// and the site analysis (a scripted feed extractor on the real analysis
// service): the first update, then one after two items were added at the
// head of the site playlist.
#include <mutex>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "plugins/video/core/settings.h"
#include "plugins/video/feeds/auto/schedule.h"
#include "plugins/video/input/feed/tests/support/feed_process_env.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/testing/scripted_factories.h"

namespace {

using video_testing::ScriptedFeedFactory;

const std::string kFeed = "zu+playlist://feedtest.invalid?list=PL1";

class AutoUpdateThroughTheFeedProcess : public feed_test::FeedProcessTest {
protected:
    void SetUp() override {
        FeedProcessTest::SetUp();
        settings::yt_api_key.set("key");
        settings::auto_feed_max_tracks.set(50);
        feeds = new service_impl_t<ScriptedFeedFactory>();
        feeds->name = "AutoUpdateTest";
        feeds->takes = [](const util::Url& url) { return url.host() == "feedtest.invalid"; };
        feeds->run = [this](task::Callback& callback, const util::Url& url) {
            std::vector<std::string> items;
            std::function<void(task::Callback&)> failure;
            {
                std::lock_guard lock(m_lock);
                items = list;
                failure = fail;
                requests.push_back(url.ToString());
            }
            if (failure) return failure(callback);
            sa::MediaList media;
            for (const auto& item : items) {
                auto m = std::make_shared<sa::Media>();
                m->props.Set("url", "https://www.deridod.test/watch?v=" + item);
                m->props.Set("feed_item", "1");
                media.push_back(m);
            }
            callback.SetProperties({{sa::Property::title, "PL1"}});
            callback.OnMediaFound(media);
        };
        video_test::core().add<task::extractor::FeedFactory>(
            service_ptr_t<task::extractor::FeedFactory>(feeds.get_ptr()));
    }
    void TearDown() override {
        FinishUpdates();
        video_test::core().clear_class(task::extractor::FeedFactory::class_guid);
        FeedProcessTest::TearDown();
    }
    void Update(std::size_t p) {
        auto_feed::Storage s = *auto_feed::GetStorage(p);
        s.mutable_info(0)->set_next_run(feed_test::Clock());
        auto_feed::WriteStorage(p, s);
        auto_feed::StartDueUpdates();
        auto_feed::WaitForUpdatesForTesting();
        RunPosted();
    }
    // The playlist's feed item bound as its feed, enabled, every 60 s.
    void Enable(std::size_t p) {
        auto_feed::OptStorage storage;
        auto_feed::AddUnlistedFeeds(storage, auto_feed::CollectFeeds(p, nullptr), p);
        ASSERT_TRUE(storage);
        storage->mutable_info(0)->set_enabled(true);
        storage->mutable_info(0)->set_interval(60);
        auto_feed::WriteStorage(p, storage);
    }
    void SetList(std::vector<std::string> items) {
        std::lock_guard lock(m_lock);
        list = std::move(items);
    }
    // How the site fails from now on (null: it answers).
    void SetFailure(std::function<void(task::Callback&)> failure) {
        std::lock_guard lock(m_lock);
        fail = std::move(failure);
    }
    // The video ids of the playlist's entries, the feed item left out.
    std::vector<std::string> Videos(std::size_t p) {
        std::vector<std::string> out;
        for (const auto& path : playlists->Paths(p))
            if (path.rfind("zu+https://", 0) == 0) out.push_back(path.substr(path.rfind('=') + 1));
        return out;
    }

    service_ptr_t<ScriptedFeedFactory> feeds;
    video_test::LogRecorder log;
    std::vector<std::string> requests;

private:
    std::mutex m_lock; // guards list, requests
    std::vector<std::string> list;
    std::function<void(task::Callback&)> fail;
};

std::vector<std::string> Ids(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back("v" + std::to_string(i));
    return out;
}

TEST_F(AutoUpdateThroughTheFeedProcess, FirstUpdateFillsThenOnlyTheNewHeadArrives) {
    const std::size_t p = MakePlaylist("Feed", {kFeed + "#PL1"});
    ASSERT_NO_FATAL_FAILURE(Enable(p));

    SetList(Ids(3, 32));
    Update(p);
    EXPECT_EQ(Videos(p), Ids(3, 32));
    const auto entry = auto_feed::GetStorage(p)->info(0);
    EXPECT_EQ(entry.top_url(), "zu+https://www.deridod.test/watch?v=v3");
    EXPECT_EQ(entry.next_run(), feed_test::Clock() + 60);

    SetList(Ids(1, 32));
    Update(p);
    const auto videos = Videos(p);
    EXPECT_EQ(videos, Ids(1, 32));
    EXPECT_EQ(std::set<std::string>(videos.begin(), videos.end()).size(), 32u);
    EXPECT_EQ(log.count("auto-updated playlists: fetched 2 items from PL1"), 1);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("skip_next=1"), std::string::npos) << requests[1];

    Update(p);
    EXPECT_EQ(Videos(p).size(), 32u) << "nothing new: nothing inserted";
    EXPECT_EQ(auto_feed::GetStorage(p)->info(0).stats().line_size(), 2);
}

// An update whose fetch fails inside the analysis reads as a failure in the
// statistics, with the reason the analysis gave, and leaves Last Run and the
// top item; the next one catches up. A provider that throws (as the network
// does for a host it cannot resolve) fails the analysis with the exception's
// text.
TEST_F(AutoUpdateThroughTheFeedProcess, AnUpdateThatFailsInTheAnalysisIsNoSuccess) {
    const struct {
        const char* kind;
        std::function<void(task::Callback&)> failure;
        std::string line;
    } cases[] = {
        {"the host cannot be resolved",
         [](task::Callback&) { throw std::runtime_error("could not resolve host feedtest.invalid"); },
         "update failed: could not resolve host feedtest.invalid"},
        {"the API answers an error",
         [](task::Callback& callback) { callback.AddResultLine(sa::Notification::ERROR, "quota exceeded"); },
         "update failed: quota exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        video_test::LogRecorder caseLog;
        SetFailure(nullptr);
        const std::size_t p = MakePlaylist("Feed", {kFeed + "#PL1"});
        ASSERT_NO_FATAL_FAILURE(Enable(p));
        SetList(Ids(3, 10));
        Update(p);
        const int64_t updated = feed_test::Clock();

        feed_test::Clock() += 100;
        SetList(Ids(1, 10));
        SetFailure(c.failure);
        Update(p);
        const auto entry = auto_feed::GetStorage(p)->info(0);
        ASSERT_EQ(entry.stats().line_size(), 2);
        EXPECT_EQ(entry.stats().line(1).text(), c.line);
        EXPECT_EQ(entry.last_run(), updated);
        EXPECT_EQ(entry.next_run(), feed_test::Clock() + 60);
        EXPECT_EQ(entry.top_url(), "zu+https://www.deridod.test/watch?v=v3");
        EXPECT_EQ(Videos(p), Ids(3, 10));
        EXPECT_EQ(caseLog.count("fetched 0 items"), 0);

        SetFailure(nullptr);
        Update(p);
        EXPECT_EQ(Videos(p), Ids(1, 10)) << "the next update inserts the two new items once";
        playlists->remove_playlists(zcl::bit_array_one(p));
    }
}

} // namespace

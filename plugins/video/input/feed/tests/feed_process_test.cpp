#include "plugins/video/input/feed/feed_process.h"

#include <gtest/gtest.h>

#include "plugins/video/feeds/auto/tests/support/fake_playlists.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/testing/scripted_factories.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/exceptions.h"

namespace {

using video_testing::ScriptedFeedFactory;

// A medium as the sites' feed readers report one: the site's fields under
// the analysis's own names, the length as the sites store it.
sa::MediaPtr Medium(const std::string& url, const std::string& title = "", double seconds = 0) {
    auto m = std::make_shared<sa::Media>();
    m->props.Set("url", url);
    // As the feed extractors mark the entries and the next page.
    m->props.Set("feed_item", "1");
    if (!title.empty()) sa::SetMediaProperty(*m, sa::Property::title, title);
    if (seconds != 0) sa::SetDuration(m->props, seconds);
    return m;
}

std::string Watch(int n) {
    return "https://www.deridod.test/watch?v=v" + std::to_string(n);
}

std::vector<std::string> Paths(const metadb_handle_list_t& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.get_count(); ++i)
        out.push_back(feed_test::PathOf(list[i]));
    return out;
}

class FeedProcess : public ::testing::Test {
protected:
    void SetUp() override {
        auto& api = video_test::core();
        feeds = new service_impl_t<ScriptedFeedFactory>();
        feeds->name = "FeedProcessTest";
        feeds->takes = [](const util::Url& url) { return url.host() == "feedtest.invalid"; };
        feeds->run = [this](task::Callback& callback, const util::Url& url) {
            {
                std::lock_guard lock(m_lock);
                seen.push_back(url.ToString());
            }
            if (script) script(callback, url);
        };
        api.add<task::extractor::FeedFactory>(service_ptr_t<task::extractor::FeedFactory>(feeds.get_ptr()));
    }
    void TearDown() override { video_test::core().clear_class(task::extractor::FeedFactory::class_guid); }
    zu::feed::Process Make(std::size_t portions) {
        zu::feed::Process process(portions);
        process.analysis = &service;
        process.makeHandle = [](const std::string& path) { return feed_test::Track(path); };
        return process;
    }
    std::vector<std::string> Seen() {
        std::lock_guard lock(m_lock);
        return seen;
    }

    service_ptr_t<ScriptedFeedFactory> feeds;
    std::function<void(task::Callback&, const util::Url&)> script;
    service_impl_single_t<sa::SiteAnalysisImpl> service;
    video_test::LogRecorder log;

private:
    std::mutex m_lock; // guards seen
    std::vector<std::string> seen;
};

TEST_F(FeedProcess, NumbersItemsFromTracknumAndCarriesTheCounterIntoTheContinuation) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.OnMediaFound({Medium(Watch(1)), Medium(Watch(2)), Medium(Watch(3)),
                         Medium("search://feedtest.invalid?query=cats&pageToken=T2")});
    };
    auto process = Make(0);
    metadb_handle_list_t out;
    process.Fetch("zu+search://feedtest.invalid?query=cats&tracknum=5", out, tamberlyne_io::g_abort_dummy);
    const auto paths = Paths(out);
    ASSERT_EQ(paths.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(paths[i].rfind("zu+https://www.deridod.test/watch", 0), 0u) << paths[i];
        EXPECT_NE(paths[i].find("tlyn_tracknumber=" + std::to_string(5 + i)), std::string::npos) << paths[i];
    }
    const auto next = util::QueryParams::Parse(paths[3].substr(paths[3].find('?') + 1));
    EXPECT_EQ(paths[3].rfind("zu+search://feedtest.invalid", 0), 0u) << paths[3];
    EXPECT_EQ(next.Get("tracknum"), "8");
    EXPECT_EQ(next.Get("pageToken"), "T2");
    EXPECT_EQ(next.Get("query"), "cats");
}

TEST_F(FeedProcess, SiteTitlesAreEncodedIntoTheEntryUrl) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.OnMediaFound({Medium(Watch(1), "Rock & Roll&tlynz_skip_analysis")});
    };
    auto process = Make(0);
    metadb_handle_list_t out;
    process.Fetch("zu+search://feedtest.invalid?query=cats&tracknum=1", out, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(out.get_count(), 1u);
    const std::string path = feed_test::PathOf(out[0]);
    const auto query = util::QueryParams::Parse(path.substr(path.find('?') + 1));
    EXPECT_EQ(query.Get("tlyn_title"), "Rock & Roll&tlynz_skip_analysis") << path;
    EXPECT_EQ(query.Get("tlyn_tracknumber"), "1") << path;
    EXPECT_FALSE(query.Contains("tlynz_skip_analysis")) << path;
    EXPECT_EQ(zu::ItemInfo::FromOldUrl(path).GetUrl().host(), "www.deridod.test") << path;
}

TEST_F(FeedProcess, NoTracknumNoNumbersAndSkipNextNoContinuation) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.OnMediaFound({Medium(Watch(1)), Medium("search://feedtest.invalid?query=cats&pageToken=T2")});
    };
    auto process = Make(0);
    metadb_handle_list_t plain;
    process.Fetch("zu+search://feedtest.invalid?query=cats&tracknum=0", plain, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(plain.get_count(), 2u);
    EXPECT_EQ(Paths(plain)[0].find("tlyn_tracknumber"), std::string::npos);
    metadb_handle_list_t skipped;
    process.Fetch("zu+search://feedtest.invalid?query=cats&skip_next=1", skipped,
                  tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(Paths(skipped).size(), 1u);
}

TEST_F(FeedProcess, OldPagingReachesTheNativeUrl) {
    auto process = Make(0);
    metadb_handle_list_t out;
    process.Fetch("zu+search://feedtest.invalid?query=cats&index=3&limit=50", out,
                  tamberlyne_io::g_abort_dummy);
    process.Fetch("zu+search://feedtest.invalid?query=cats&index=1&limit=50", out,
                  tamberlyne_io::g_abort_dummy);
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].find("pos=100"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1].find("pos="), std::string::npos) << seen[1];
}

TEST_F(FeedProcess, ErrorsFailWithTheJoinedMessagesAndWarningsAloneDoNot) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.AddResultLine(sa::Notification::WARNING, "m1");
        cb.AddResultLine(sa::Notification::WARNING, "m1");
        cb.OnMediaFound({Medium(Watch(1))});
    };
    auto process = Make(0);
    metadb_handle_list_t out;
    EXPECT_NO_THROW(process.Fetch("zu+search://feedtest.invalid?query=a", out, tamberlyne_io::g_abort_dummy));
    EXPECT_EQ(out.get_count(), 1u);
    script = [](task::Callback& cb, const util::Url&) {
        cb.AddResultLine(sa::Notification::WARNING, "m1");
        cb.AddResultLine(sa::Notification::WARNING, "m1");
        cb.AddResultLine(sa::Notification::ERROR, "e");
    };
    try {
        process.Fetch("zu+search://feedtest.invalid?query=a", out, tamberlyne_io::g_abort_dummy);
        ADD_FAILURE() << "no failure";
    } catch (const tamberlyne_io::exception_io& e) {
        EXPECT_STREQ(e.what(), "m1 | e");
    }
    EXPECT_THROW(process.Fetch("zu+https://www.deridod.test/watch?v=1", out, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_format);
    EXPECT_EQ(log.count("unsupported URL: zu+https://www.deridod.test/watch?v=1"), 1);
}

TEST_F(FeedProcess, PortionsFollowTheContinuationAndTheLastKeepsIt) {
    script = [](task::Callback& cb, const util::Url& url) {
        const auto q = util::QueryParams::Parse(url.query());
        const int page = q.Contains("page") ? std::stoi(q.Get("page")) : 1;
        sa::MediaList list;
        for (int i = 1; i <= 3; ++i)
            list.push_back(Medium(Watch(page * 10 + i)));
        list.push_back(Medium("search://feedtest.invalid?query=cats&page=" + std::to_string(page + 1)));
        cb.OnMediaFound(list);
    };
    for (std::size_t portions : {0u, 2u}) {
        auto process = Make(portions);
        metadb_handle_list_t first;
        process.Fetch("zu+search://feedtest.invalid?query=cats", first, tamberlyne_io::g_abort_dummy);
        std::vector<std::vector<std::string>> taken;
        process.FetchPortions(
            first,
            [&](metadb_handle_list_t& portion) {
                taken.push_back(Paths(portion));
                return true;
            },
            tamberlyne_io::g_abort_dummy);
        ASSERT_EQ(taken.size(), portions + 1) << portions;
        for (std::size_t i = 0; i + 1 < taken.size(); ++i)
            EXPECT_EQ(taken[i].size(), 3u);
        EXPECT_EQ(taken.back().size(), 4u) << "the last portion keeps its continuation";
        EXPECT_NE(taken.back().back().find("page=" + std::to_string(portions + 2)), std::string::npos);
    }
}

TEST_F(FeedProcess, PortionWithoutContinuationStopsFollowing) {
    script = [](task::Callback& cb, const util::Url&) { cb.OnMediaFound({Medium(Watch(1))}); };
    auto process = Make(3);
    metadb_handle_list_t first;
    process.Fetch("zu+search://feedtest.invalid?query=cats", first, tamberlyne_io::g_abort_dummy);
    int portions = 0;
    process.FetchPortions(
        first,
        [&](metadb_handle_list_t&) {
            ++portions;
            return true;
        },
        tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(portions, 1);
    EXPECT_EQ(log.count("skipped: next portion item not found"), 1);
}

TEST_F(FeedProcess, AContinuationLoopEndsAfterTheRequestedPortions) {
    // Page 2 names page 1 again.
    script = [](task::Callback& cb, const util::Url& url) {
        const bool second = util::QueryParams::Parse(url.query()).Contains("page");
        cb.OnMediaFound(
            {Medium(Watch(second ? 2 : 1)), Medium(second ? "search://feedtest.invalid?query=cats"
                                                          : "search://feedtest.invalid?query=cats&page=2")});
    };
    auto process = Make(20);
    metadb_handle_list_t first;
    process.Fetch("zu+search://feedtest.invalid?query=cats", first, tamberlyne_io::g_abort_dummy);
    int portions = 0;
    process.FetchPortions(
        first,
        [&](metadb_handle_list_t&) {
            ++portions;
            return true;
        },
        tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(portions, 21);
}

TEST_F(FeedProcess, PlaylistMetadataComesFromThePlaylistsCachedTitle) {
    script = [](task::Callback& cb, const util::Url&) {
        auto item = Medium(Watch(1), "One");
        sa::SetMediaProperty(*item, sa::Property::playlist_pos, "4");
        cb.OnMediaFound({item});
    };
    const std::string untitled = "zu+playlist://feedtest.invalid?list=PL0&plmeta";
    auto process = Make(0);
    metadb_handle_list_t plain;
    process.Fetch(untitled, plain, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(plain.get_count(), 1u);
    EXPECT_EQ(feed_test::PathOf(plain[0]), "zu+" + Watch(1)) << "no playlist metadata without a title";
    EXPECT_EQ(log.count("no playlist title found"), 1);

    const std::string titled = "zu+playlist://feedtest.invalid?list=PL1&plmeta";
    zu::fs::File cached;
    cached.Load(zu::ItemInfo(titled), tamberlyne_io::g_abort_dummy);
    cached.MergeTech({{sa::Property::title, "Mix & more"}}, true);
    cached.Save(tamberlyne_io::g_abort_dummy);
    metadb_handle_list_t out;
    process.Fetch(titled, out, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(out.get_count(), 1u);
    const std::string path = feed_test::PathOf(out[0]);
    const auto query = util::QueryParams::Parse(path.substr(path.find('?') + 1));
    EXPECT_EQ(query.Get("tlyn_playlist_title"), "Mix & more") << path;
    EXPECT_EQ(query.Get("tlyn_playlist_pos"), "4") << path;
    EXPECT_EQ(query.Get("tlyn_title"), "One") << path;
    EXPECT_FALSE(query.Contains("tlyn_tracknumber")) << path;
    EXPECT_EQ(log.count("no playlist title found"), 1);

    // A search names no playlist: the key does nothing there.
    process.Fetch("zu+search://feedtest.invalid?query=a&plmeta", out, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(feed_test::PathOf(out[1]), "zu+" + Watch(1));
}

// Each result's cached file keeps what the site said of it, so that its row
// shows the title and length before it is ever played; a title the cache
// held already stays. With readInfo the process hands back each entry's
// information as the item input reads it from that file.
TEST_F(FeedProcess, ResultsLeaveTheirTitleAndLengthInTheirCachedFiles) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.OnMediaFound({Medium(Watch(11), "Eleven", 95), Medium(Watch(12), "Twelve", 30),
                         Medium(Watch(13)), Medium("search://feedtest.invalid?query=l&pageToken=T2")});
    };
    {
        zu::fs::File known;
        known.Load(zu::ItemInfo("zu+" + Watch(12)), tamberlyne_io::g_abort_dummy);
        known.MergeTech({{sa::Property::title, "Known"}}, true);
        known.Save(tamberlyne_io::g_abort_dummy);
    }
    auto process = Make(0);
    process.readInfo = true;
    metadb_handle_list_t out;
    process.Fetch("zu+search://feedtest.invalid?query=l", out, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(Paths(out), (std::vector<std::string>{"zu+" + Watch(11), "zu+" + Watch(12), "zu+" + Watch(13),
                                                     "zu+search://feedtest.invalid?query=l&pageToken=T2"}));
    struct Row {
        int video;
        std::optional<std::string> title;
        double length;
    };
    for (const Row& row : {Row{11, "Eleven", 95}, Row{12, "Known", 30}, Row{13, std::nullopt, 0}}) {
        zu::fs::File cached;
        cached.Load(zu::ItemInfo("zu+" + Watch(row.video)), tamberlyne_io::g_abort_dummy);
        EXPECT_EQ(cached.GetTechField(sa::Property::title), row.title) << row.video;
        EXPECT_DOUBLE_EQ(cached.length, row.length) << row.video;
    }
    // The information goes with the entries' own handles; the continuation
    // has none.
    ASSERT_EQ(process.infos.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(process.infos[i].handle, out[i]) << i;
    EXPECT_STREQ(process.infos[0].info.meta_value_by_name("title"), "Eleven");
    EXPECT_DOUBLE_EQ(process.infos[0].info.get_duration(), 95);
    EXPECT_STREQ(process.infos[1].info.meta_value_by_name("title"), "Known");
}

} // namespace

// The feed search with the progress window's runner of the tests and a
// scripted analysis: placeholders, pages, counts, the job guard and the
// stored form.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugins/video/core/settings.h"
#include "plugins/video/tasks/feed/task_list_feed.h"
#include "plugins/video/tests/support/fake_progress.h"

namespace {

using Callbacks = TaskListFeed::AnalysisCallbacks;

// A title left empty is not set at all, so the row then has no title property instead of an empty
// one.
sa::MediaPtr Medium(const std::string& url, const std::string& title = {}) {
    auto media = std::make_shared<sa::Media>();
    media->props.Set("url", url);
    if (!title.empty()) media->props.Set("media.title", title);
    return media;
}

// The order is the list's row order, and the tests compare it exactly. The scripted analysis calls
// this too, while the job runs, to record the rows it starts with.
std::vector<std::string> Urls(const TaskListFeed& feed) {
    std::vector<std::string> urls;
    for (const auto& record : feed.List()->Tasks())
        urls.push_back(record->url);
    return urls;
}

// The progress window's runner without a window: jobs run on a worker of
// their own while the caller waits.
service_ptr_t<video_test::FakeProgressRunner>& RunnerPtr() {
    // One runner serves all tests in the process, so its recorded titles and flags carry over from
    // test to test. Checks must read the last value or a difference, not a total.
    static service_ptr_t<video_test::FakeProgressRunner> runner =
        new service_impl_t<video_test::FakeProgressRunner>();
    return runner;
}
video_test::FakeProgressRunner& Runner() {
    return *RunnerPtr();
}

// Start and GetMore return only when their job has ended, because the runner makes the caller
// wait. The tests can therefore check rows and records right after the call. The vectors are
// filled during the job and need no lock for the same reason.
class Feed : public ::testing::Test {
protected:
    void SetUp() override {
        // The runner outlives the fixture. Without this reset, a test that stopped between setting
        // the abort delay and clearing it would abort the jobs of later tests.
        Runner().abort_after_ms = 0;
        feed->SetProgressRunner(RunnerPtr());
        feed->SetAnalyse([this](const std::string& url, std::shared_ptr<const ctx::Context> context,
                                util::abort::AbortPtr abort, const Callbacks& callbacks) {
            analysed.push_back(url);
            contexts.push_back(context != nullptr);
            // Taken before the script runs, so it shows the list as the analysis found it: for a
            // query, just the first placeholder.
            rows_seen.push_back(Urls(*feed));
            // With no script set, the analysis returns without reporting anything, which stands
            // for an empty page.
            if (page) page(url, abort, callbacks);
        });
        // Gets one entry for each job end, including jobs that found nothing to analyse, so its
        // size counts the jobs.
        feed->ConnectJobFinished([this](bool aborted) { finished.push_back(aborted); });
    }
    // The setting is global to the process. Resetting it here also covers a test that leaves early
    // on a failed assertion.
    void TearDown() override { settings::ui_adapt_for_sr.set(AdaptForSr::auto_); }

    std::shared_ptr<TaskListFeed> feed = TaskListFeed::Create();
    // What the analysis reports. Tests replace it between jobs, and a script that serves several
    // steps of one job tells them apart by the URL.
    std::function<void(const std::string&, const util::abort::AbortPtr&, const Callbacks&)> page;
    std::vector<std::string> analysed;
    std::vector<bool> contexts;
    std::vector<std::vector<std::string>> rows_seen;
    std::vector<bool> finished;
};

// Start lists one placeholder at pos=0 and analyses its URL. The first media list replaces that
// row with two videos, and the second list is appended, so the rows end as two videos and the
// placeholder for pos=20.
TEST_F(Feed, QueryListsAPlaceholderThatThePageReplaces) {
    page = [](const std::string&, const util::abort::AbortPtr&, const Callbacks& c) {
        c.media_found({Medium("https://v/1"), Medium("https://v/2")});
        c.media_found({Medium("search://deridod.web?query=x&pos=20")});
    };
    feed->Start({}, true, "x", pb::SiteSearch());
    ASSERT_EQ(rows_seen.size(), 1u);
    ASSERT_EQ(rows_seen[0].size(), 1u);
    // rfind with position 0 tests for a prefix only, so the check leaves open what follows pos=0
    // in the URL.
    EXPECT_EQ(rows_seen[0][0].rfind("search://deridod.web?query=x&pos=0", 0), 0u) << rows_seen[0][0];
    EXPECT_EQ(analysed[0], rows_seen[0][0]);
    // A query's placeholder is analysed without a context, unlike the feed URL in the next test.
    EXPECT_FALSE(contexts[0]);
    EXPECT_EQ(Urls(*feed), (std::vector<std::string>{"https://v/1", "https://v/2",
                                                     "search://deridod.web?query=x&pos=20"}));
    EXPECT_TRUE(TaskListFeed::IsContinuable(*feed->List()->Tasks().back()));
    EXPECT_EQ(feed->List()->Tasks()[0]->state, 1);
    EXPECT_EQ(Runner().last_title, "Searching...");
    EXPECT_EQ(finished, (std::vector<bool>{false}));
    EXPECT_FALSE(feed->JobRunning());
}

// A feed URL is first analysed itself. A plain video found there adds no row, while a channel
// medium becomes a placeholder that the same job goes on to analyse. One Start thus leads to one
// analysis in the first half and two in the second.
TEST_F(Feed, UrlWithOneVideoListsNothingAndAChannelGetsItsFirstPlaceholder) {
    page = [](const std::string&, const util::abort::AbortPtr&, const Callbacks& c) {
        c.media_found({Medium("https://v/only")});
    };
    feed->Start({}, false, "https://site/watch?v=1", pb::SiteSearch());
    EXPECT_TRUE(Urls(*feed).empty());
    EXPECT_TRUE(contexts[0]) << "the feed URL is analysed with its context";
    EXPECT_EQ(Runner().last_title, "Processing...");

    page = [this](const std::string& url, const util::abort::AbortPtr&, const Callbacks& c) {
        // The first step gets the URL given to Start, and the other branch answers the
        // continuation, whose URL comes from the placeholder.
        if (url == "https://site/c/1") {
            c.property(sa::Property::title, "A channel");
            c.media_found({Medium("channel://site/c1")});
        } else {
            c.media_found({Medium("https://v/a")});
        }
    };
    // Drops the URL recorded by the first Start, so that the size and index below count only the
    // second one.
    analysed.clear();
    feed->Start({}, false, "https://site/c/1", pb::SiteSearch());
    ASSERT_EQ(analysed.size(), 2u);
    // The channel medium came without a position, so "?pos=0" was added to make it continuable.
    EXPECT_EQ(analysed[1], "channel://site/c1?pos=0");
    EXPECT_EQ(Urls(*feed), (std::vector<std::string>{"https://v/a"}));
    // No length was reported, so the title has no count in brackets.
    EXPECT_EQ(feed->Title(), u"A channel");
}

// Changes are signalled only for a new value. Start gives 1, the length 25 makes 2 and the first
// title makes 3. The length 0, the repeated title and the description add none.
TEST_F(Feed, LengthLinesSetTheCount) {
    int changes = 0;
    // Connected before Start, because Start's own change is one of the three expected.
    feed->ConnectChanged([&changes] { ++changes; });
    page = [](const std::string&, const util::abort::AbortPtr&, const Callbacks& c) {
        c.notification({sa::Notification::LENGTH, "0", 0});
        c.notification({sa::Notification::LENGTH, "25", 0});
        c.property(sa::Property::title, "t");
        c.property(sa::Property::title, "t");
        c.property(sa::Property::description, "ignored");
    };
    feed->Start({}, true, "x", pb::SiteSearch());
    EXPECT_EQ(feed->Title(), u"t (25)");
    EXPECT_EQ(changes, 3) << "Start, the count 25 and the title, nothing more";
}

// Four jobs on one feed: an error keeps the placeholder, an abort keeps it, an empty page without
// an error removes it, and the last job has nothing left to continue. Keeping the row lets the
// user try the same page again.
TEST_F(Feed, AbortedOrFailedPagesKeepThePlaceholderAnEmptyOneDropsIt) {
    page = [](const std::string&, const util::abort::AbortPtr&, const Callbacks& c) {
        c.notification({sa::Notification::ERROR, "site said no", 0});
    };
    feed->Start({}, true, "x", pb::SiteSearch());
    ASSERT_EQ(Urls(*feed).size(), 1u);

    Runner().abort_after_ms = 20;
    // The script ends only once it sees the abort, so the job cannot finish normally before the 20
    // ms are over.
    page = [](const std::string&, const util::abort::AbortPtr& abort, const Callbacks&) {
        while (!abort->IsAborted())
            abort->Sleep(5);
    };
    feed->GetMore({});
    // Must be cleared before the next GetMore, which has to run to its end for the placeholder to
    // go.
    Runner().abort_after_ms = 0;
    ASSERT_EQ(Urls(*feed).size(), 1u);
    EXPECT_EQ(finished.back(), true);

    page = nullptr;
    feed->GetMore({});
    EXPECT_TRUE(Urls(*feed).empty());
    EXPECT_EQ(Runner().last_title, "Searching...");
    const size_t before = analysed.size();
    feed->GetMore({}); // nothing to continue: the job still runs
    EXPECT_EQ(Runner().last_title, "Searching...");
    EXPECT_EQ(analysed.size(), before);
    // The fourth job ran and reported its end although it made no analysis.
    EXPECT_EQ(finished.size(), 4u);
}

// GetMore on an empty feed still runs a job, which is enough to record the flags. Both settings
// are explicit, so the result does not depend on a screen reader on the test machine.
TEST_F(Feed, ProgressFlagsFollowTheScreenReaderSetting) {
    settings::ui_adapt_for_sr.set(AdaptForSr::always);
    feed->GetMore({});
    EXPECT_EQ(Runner().last_flags, 1u);
    settings::ui_adapt_for_sr.set(AdaptForSr::never);
    feed->GetMore({});
    EXPECT_EQ(Runner().last_flags, 385u);
}

// The calls come from inside the running analysis, when the guard is set. A Start that got through
// would replace the rows and open a second job.
TEST_F(Feed, StartAndGetMoreDuringAJobDoNothing) {
    int inner_jobs = 0;
    page = [this, &inner_jobs](const std::string&, const util::abort::AbortPtr&, const Callbacks& c) {
        EXPECT_TRUE(feed->JobRunning());
        // The runner's titles already hold the outer job and those of earlier tests, so only the
        // growth across the two calls counts.
        const size_t before = Runner().titles.size();
        feed->Start({}, true, "other", pb::SiteSearch());
        feed->GetMore({});
        inner_jobs += static_cast<int>(Runner().titles.size() - before);
        c.media_found({Medium("https://v/1")});
    };
    feed->Start({}, true, "x", pb::SiteSearch());
    EXPECT_EQ(inner_jobs, 0);
    EXPECT_EQ(Urls(*feed), (std::vector<std::string>{"https://v/1"}));
}

TEST_F(Feed, SaveAndLoadRoundTripAndABadBlobChangesNothing) {
    page = [](const std::string&, const util::abort::AbortPtr&, const Callbacks& c) {
        c.property(sa::Property::title, "cats");
        c.notification({sa::Notification::LENGTH, "70", 0});
        c.media_found({Medium("https://v/1", "one"), Medium("https://v/2", "two"),
                       Medium("search://deridod.web?query=cats&pos=2")});
    };
    pb::SiteSearch config;
    config.set_kind(pb::SITE_SEARCH_MIXED);
    feed->Start({}, true, "cats", config);
    const std::string blob = feed->Save();
    // The second feed has no runner or analysis set, as Load needs no job.
    auto other = TaskListFeed::Create();
    other->Load(blob);
    EXPECT_EQ(Urls(*other), Urls(*feed));
    EXPECT_EQ(other->Title(), u"cats (70)");
    EXPECT_EQ(other->List()->Tasks()[1]->GetProperty(sa::Property::title), "two");
    // A loaded list keeps an (empty) view state; from then on the blob is
    // stable.
    const std::string reloaded = other->Save();
    auto third = TaskListFeed::Create();
    third->Load(reloaded);
    // Compared with the blob of the loaded feed, not with the first one, which was saved before
    // any view state was kept.
    EXPECT_EQ(third->Save(), reloaded);
    // Each byte has its high bit set, so in the protobuf wire format the first tag never ends and
    // parsing fails.
    other->Load("\xff\xff\xff");
    EXPECT_EQ(other->Save(), reloaded);
    EXPECT_EQ(Urls(*other).size(), 3u);
}

// The job adds 20 lists of 50 rows while another thread saves. A stored count of 0 or 1 is the
// list before the first page, and 50, 100 and so on are whole lists. A count of 37 would be a
// half-added list, and 51 a placeholder left beside its page.
TEST_F(Feed, SaveDuringAJobSeesWholePages) {
    constexpr int kPageRows = 50;
    page = [](const std::string&, const util::abort::AbortPtr&, const Callbacks& c) {
        // Steps are 100 apart and a list has 50 rows, so no URL repeats: step 3, row 7 gives 307.
        for (int step = 0; step < 20; ++step) {
            sa::MediaList batch;
            for (int i = 0; i < kPageRows; ++i)
                batch.push_back(Medium("https://v/" + std::to_string(step * 100 + i)));
            c.media_found(batch);
        }
    };
    std::atomic<bool> go{false};
    std::vector<size_t> counts;
    // Saving needs its own thread, because Start blocks this one until the job is over.
    std::thread saver([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i) {
            pb::TaskListFeed stored;
            // A failed assertion here leaves only the thread's function, which is why the number
            // of counts is checked again after the join.
            ASSERT_TRUE(stored.ParseFromString(feed->Save()));
            counts.push_back(stored.tasks().tasks_size());
        }
    });
    // Must be connected before Start. Otherwise the saver would wait for the flag forever and the
    // join would hang.
    feed->ConnectJobStarted([&go] { go = true; });
    feed->Start({}, true, "x", pb::SiteSearch());
    // After the join the counts belong to this thread alone and can be read without a lock.
    saver.join();
    ASSERT_EQ(counts.size(), 1000u);
    for (size_t count : counts)
        EXPECT_TRUE(count <= 1 || count % kPageRows == 0) << count;
}

TEST_F(Feed, AnErrorOnTheFirstPageFailsItEvenWithMedia) {
    // order: the error before or after the channel's list; a warning alone
    // lets the first page succeed.
    struct Case {
        const char* name;
        sa::Notification::Kind kind;
        bool error_first;
        // Whether the job should go on from the first page to the placeholder it found.
        bool continued;
    };
    const Case cases[] = {
        {"error, then media", sa::Notification::ERROR, true, false},
        {"media, then error", sa::Notification::ERROR, false, false},
        {"media, then warning", sa::Notification::WARNING, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one feed. Start replaces the rows by itself, but the recorded URLs have
        // to be cleared by hand.
        analysed.clear();
        page = [&c](const std::string& url, const util::abort::AbortPtr&, const Callbacks& cb) {
            if (url != "https://site/c/1") {
                cb.media_found({Medium("https://v/a")});
                return;
            }
            if (c.error_first) cb.notification({c.kind, "site said no", 0});
            cb.media_found({Medium("channel://site/c1")});
            if (!c.error_first) cb.notification({c.kind, "site said no", 0});
        };
        feed->Start({}, false, "https://site/c/1", pb::SiteSearch());
        if (c.continued) {
            EXPECT_EQ(analysed, (std::vector<std::string>{"https://site/c/1", "channel://site/c1?pos=0"}));
            EXPECT_EQ(Urls(*feed), (std::vector<std::string>{"https://v/a"}));
        } else {
            EXPECT_EQ(analysed, (std::vector<std::string>{"https://site/c/1"}));
            // The failed first page still leaves its placeholder in the list, so GetMore could
            // continue from there.
            EXPECT_EQ(Urls(*feed), (std::vector<std::string>{"channel://site/c1?pos=0"}));
        }
        EXPECT_FALSE(feed->JobRunning());
    }
}

// Each case starts a feed whose first page yields one placeholder, then continues it with 0, 1 or
// 2 lists of two videos. Rows take the feed title as their playlist title only when the
// placeholder is a playlist and the feed has a title.
TEST_F(Feed, AContinuationRemovesItsPlaceholderOnceAndNamesPlaylistItems) {
    struct Case {
        const char* name;
        const char* placeholder;
        const char* feed_title;
        // How many times the continuation reports media; with 0 the placeholder is still removed.
        int lists;
        const char* playlist_title; // of every row the page added; null: none
    };
    const Case cases[] = {
        {"playlist, two lists", "playlist://site/p1?pos=0", "My list", 2, "My list"},
        {"playlist, one list", "playlist://site/p1?pos=0", "My list", 1, "My list"},
        {"playlist, no list", "playlist://site/p1?pos=0", "My list", 0, nullptr},
        {"playlist, no feed title", "playlist://site/p1?pos=0", "", 2, nullptr},
        {"channel", "channel://site/c1?pos=0", "A channel", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string placeholder = c.placeholder;
        // The first page gives the feed's title and its placeholder.
        page = [&c](const std::string&, const util::abort::AbortPtr&, const Callbacks& cb) {
            // The case without a title follows one titled "My list" on the same feed, so it also
            // shows that Start drops the old title.
            if (*c.feed_title) cb.property(sa::Property::title, c.feed_title);
            cb.media_found({Medium(c.placeholder)});
        };
        feed->Start({}, true, "x", pb::SiteSearch());
        ASSERT_EQ(Urls(*feed), (std::vector<std::string>{placeholder}));

        std::vector<TaskRecords> removed;
        // Connected after Start, so the removal of the search placeholder during the first page is
        // not counted.
        auto connection =
            feed->List()->ConnectRemoved([&removed](const TaskRecords& r) { removed.push_back(r); });
        std::vector<size_t> seen_by_hook;
        feed->SetOnMediaFound(
            [&seen_by_hook](const sa::MediaList& batch, const util::abort::AbortPtr& abort) {
                EXPECT_TRUE(abort);
                seen_by_hook.push_back(batch.size());
            });
        page = [&c](const std::string&, const util::abort::AbortPtr&, const Callbacks& cb) {
            for (int list = 0; list < c.lists; ++list)
                cb.media_found({Medium("https://v/" + std::to_string(list) + "a"),
                                Medium("https://v/" + std::to_string(list) + "b")});
        };
        feed->GetMore({});
        // The slot and the hook refer to vectors of this loop pass, while the feed lives on into
        // the next, so both are detached here.
        connection.disconnect();
        feed->SetOnMediaFound(nullptr);

        ASSERT_EQ(removed.size(), 1u) << "the placeholder goes once, whatever the number of lists";
        ASSERT_EQ(removed[0].size(), 1u);
        EXPECT_EQ(removed[0][0]->url, placeholder);
        // One call for each list with its two media: two lists give {2, 2}, none gives an empty
        // vector.
        EXPECT_EQ(seen_by_hook, std::vector<size_t>(c.lists, 2u));
        const auto rows = feed->List()->Tasks();
        ASSERT_EQ(rows.size(), static_cast<size_t>(2 * c.lists));
        for (const auto& row : rows) {
            SCOPED_TRACE(row->url);
            if (c.playlist_title)
                EXPECT_EQ(row->GetProperty(sa::Property::playlist_title), c.playlist_title);
            else
                EXPECT_EQ(row->GetProperty(sa::Property::playlist_title), "");
        }
    }
}

} // namespace

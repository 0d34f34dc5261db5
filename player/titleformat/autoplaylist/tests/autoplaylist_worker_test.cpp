// The autoplaylist instance and its worker: library changes queued behind a
// running computation, removals, modifications with and without keep
// sorted, the start-up order, unbinding while the worker runs, providers
// that run on the main thread, and a provider that fails.
#include <gtest/gtest.h>

#include "player/titleformat/autoplaylist/tests/support/autoplaylist_test_env.h"

using namespace autoplaylist_test;

namespace {

// Counts reorders of the playlists.
class reorder_counter : public playlist_callback_impl_base {
public:
    // The flag subscribes to reorder events alone.
    reorder_counter() : playlist_callback_impl_base(playlist_flag_items_reordered) {}
    void on_items_reordered(std::size_t, const std::size_t*, std::size_t) override { ++count; }
    int count = 0;
};

class Worker : public env {
protected:
    // The handles are kept by name because tests later retag or remove these very tracks. The
    // titles equal the file names, so both give the same order.
    Worker() {
        for (const char* n : {"a.flac", "b.flac", "c.flac", "d.flac"})
            tracks[n] = track(n, {{"title", {n}}});
        library.add(list_of({tracks["a.flac"], tracks["b.flac"], tracks["c.flac"], tracks["d.flac"]}));
    }
    std::map<std::string, metadb_handle_ptr> tracks;
};

TEST_F(Worker, RunsOnTheNamedLowPriorityThread) {
    make({playlist("auto")});
    provider->want({"a.flac"});
    manager().bind_client(provider, 0, 0);
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a.flac"}));
    // The sets collect the values of all runs, so a single element means that no run happened on a
    // differently named thread.
    EXPECT_EQ(provider->thread_names, (std::set<std::string>{"autoplaylist worker"}));
    // Linux keeps 15 characters of a thread name, which cuts "autoplaylist worker" after "wo".
    EXPECT_EQ(provider->kernel_names, (std::set<std::string>{"autoplaylist wo"}));
    EXPECT_EQ(provider->priorities, (std::set<int>{-2}));
}

TEST_F(Worker, ChangesDuringAComputationWaitAndSeeItsResult) {
    make({playlist("auto")});
    // e.flac is wanted from the start but joins the library later, so the first computation can
    // only find a.flac.
    provider->want({"a.flac", "e.flac"});
    // Set before binding; otherwise the first computation could finish before the later changes
    // arrive.
    provider->set_hold(true);
    manager().bind_client(provider, 0, 0);
    library.env.queue().run_all();
    provider->wait_for_computation(1);
    // A full refresh and an addition arrive while the first refresh runs.
    provider->notify->on_completion(0);
    library.add(list_of({track("e.flac", {})}));
    library.env.queue().run_all();
    // The two later jobs are queued and not started, and nothing is shown yet because the first
    // has no result.
    EXPECT_EQ(provider->computations, 1);
    EXPECT_TRUE(items(0).empty());
    provider->set_hold(false);
    ASSERT_TRUE(settle(0));
    // Had the later jobs snapshotted the playlist before the first result,
    // a.flac would stand twice.
    EXPECT_EQ(items(0), (std::vector<std::string>{"a.flac", "e.flac"}));
    // The first refresh, the full refresh and the addition each run once; waiting jobs are not
    // merged into one.
    EXPECT_EQ(provider->computations, 3);
}

// Taking entries out cannot upset the order of the rest, so neither the filter nor the sort has to
// run, even with keep sorted on.
TEST_F(Worker, RemovedTracksLeaveWithoutTheWorker) {
    make({playlist("auto")});
    provider->want({"a.flac", "b.flac", "c.flac"});
    manager().bind_client(provider, 0, autoplaylist_flag_keep_sorted);
    ASSERT_TRUE(settle(0));
    ASSERT_EQ(items(0), (std::vector<std::string>{"a.flac", "b.flac", "c.flac"}));
    const int computations = provider->computations, sorts = provider->sort_calls;
    library.remove(list_of({tracks["b.flac"]}));
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a.flac", "c.flac"}));
    EXPECT_EQ(provider->computations, computations);
    EXPECT_EQ(provider->sort_calls, sorts);
}

TEST_F(Worker, ModifiedTracksLeaveAndJoin) {
    struct modify_case {
        uint32_t flags;
        std::vector<std::string> after;
    };
    // b.flac stops matching and a.flac starts to. Without keep sorted a.flac goes to the end,
    // giving d, a; with it the provider's order gives a, d.
    for (const modify_case& c : {modify_case{0, {"d.flac", "a.flac"}},
                                 modify_case{autoplaylist_flag_keep_sorted, {"a.flac", "d.flac"}}}) {
        SCOPED_TRACE(c.flags);
        make({playlist("auto")});
        provider->want({"b.flac", "d.flac"});
        manager().bind_client(provider, 0, c.flags);
        ASSERT_TRUE(settle(0));
        ASSERT_EQ(items(0), (std::vector<std::string>{"b.flac", "d.flac"}));
        // The new answer is set before the retagging, because the tag changes are what makes the
        // tracks be filtered again.
        provider->want({"a.flac", "d.flac"});
        retag(tracks["a.flac"], {{"title", {"a2"}}});
        retag(tracks["b.flac"], {{"title", {"b2"}}});
        ASSERT_TRUE(settle(0));
        EXPECT_EQ(items(0), c.after);
        manager().unbind(0);
    }
}

TEST_F(Worker, KeptSortedTagChangeThatKeepsTheOrderDoesNotReorder) {
    make({playlist("auto")});
    provider->want({"a.flac", "b.flac", "c.flac"});
    manager().bind_client(provider, 0, autoplaylist_flag_keep_sorted);
    ASSERT_TRUE(settle(0));
    // Registered only after the first refresh has settled, so reorders caused by binding are not
    // counted.
    reorder_counter reorders;
    retag(tracks["b.flac"], {{"title", {"still b"}}});
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a.flac", "b.flac", "c.flac"}));
    EXPECT_EQ(reorders.count, 0);
    // A new track in the middle is put in its place.
    provider->want({"a.flac", "b.flac", "bb.flac", "c.flac"});
    library.add(list_of({track("bb.flac", {})}));
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a.flac", "b.flac", "bb.flac", "c.flac"}));
}

TEST_F(Worker, StartUpOrderKeepsKnownTracksInPlace) {
    busy->busy = true; // the library is still reading: the start-up order stays
    make({playlist("auto", {tracks["c.flac"], tracks["a.flac"]})});
    provider->want({"a.flac", "b.flac", "c.flac", "e.flac", "f.flac"});
    manager().bind_client(provider, 0, 0);
    ASSERT_TRUE(settle(0));
    EXPECT_TRUE(instance(0).has_startup_order());
    // c.flac and a.flac keep the places they had before binding, and b.flac goes behind them.
    // e.flac and f.flac match but are not in the library yet.
    EXPECT_EQ(items(0), (std::vector<std::string>{"c.flac", "a.flac", "b.flac"}));
    library.add(list_of({track("f.flac", {}), track("e.flac", {})}));
    ASSERT_TRUE(settle(0));
    std::vector<std::string> now = items(0);
    ASSERT_EQ(now.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + 3),
              (std::vector<std::string>{"c.flac", "a.flac", "b.flac"}));
    // Compared as a set, because the order of the two new tracks between themselves is not
    // promised here.
    EXPECT_EQ(std::set<std::string>(now.begin() + 3, now.end()), (std::set<std::string>{"e.flac", "f.flac"}));
    // Once the library is idle and nothing waits, the start-up order ends.
    busy->busy = false;
    // Being idle is not enough by itself; this refresh gives the instance an occasion to end the
    // start-up order.
    provider->notify->on_completion(0);
    ASSERT_TRUE(settle(0));
    EXPECT_FALSE(instance(0).has_startup_order());
}

TEST_F(Worker, PlaylistHoldingATrackTwiceGetsNoStartUpOrder) {
    busy->busy = true;
    // a.flac stands at positions 0 and 2, so it has no single place that a start-up order could
    // keep.
    make({playlist("auto", {tracks["a.flac"], tracks["b.flac"], tracks["a.flac"]})});
    provider->want({"a.flac"});
    manager().bind_client(provider, 0, 0);
    // Checked before settling, since this is decided when the playlist is bound.
    EXPECT_FALSE(instance(0).has_startup_order());
    ASSERT_TRUE(settle(0));
}

TEST_F(Worker, ResultOfAComputationIsDroppedAfterUnbind) {
    make({playlist("auto", {tracks["d.flac"]})});
    provider->want({"a.flac", "b.flac"});
    provider->set_hold(true);
    manager().bind_client(provider, 0, 0);
    library.env.queue().run_all();
    provider->wait_for_computation(1);
    manager().unbind(0);
    provider->set_hold(false);
    // Without this wait the test could pass while the computation was still running and its result
    // had yet to arrive.
    provider->wait_for_finished(1);
    ASSERT_TRUE(settle(0));
    // The old entry stays although the provider does not want it, so nothing of the late result
    // was applied.
    EXPECT_EQ(items(0), (std::vector<std::string>{"d.flac"}));
}

TEST_F(Worker, ProviderWithoutTheThirdInterfaceRunsOnTheMainThread) {
    make({playlist("auto")});
    provider->want({"b.flac", "a.flac"});
    // The wrapper works through the scripted provider, so the threads and counts can be read from
    // there.
    service_ptr_t<main_thread_provider> plain = new service_impl_t<main_thread_provider>(*provider);
    manager().bind_client(plain, 0, autoplaylist_flag_keep_sorted);
    // Running the main thread's queue is enough here; no worker has to be waited for.
    library.env.queue().run_all();
    EXPECT_EQ(items(0), (std::vector<std::string>{"a.flac", "b.flac"}));
    EXPECT_EQ(provider->threads, (std::set<std::thread::id>{std::this_thread::get_id()}));
    EXPECT_EQ(provider->computations, 0) << "filter_ex is never asked for";
}

TEST_F(Worker, AFailedComputationIsReportedAndTheNextChangeUpdates) {
    make({playlist("mine")});
    provider->want({"a.flac"});
    provider->throw_once = true;
    manager().bind_client(provider, 0, 0);
    ASSERT_TRUE(settle(0));
    EXPECT_TRUE(items(0).empty());
    const std::vector<std::string> lines = console->copy();
    // One failure gives one line, which names the playlist and carries the exception's text.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"mine\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("scripted failure"), std::string::npos) << lines[0];
    provider->want({"a.flac", "e.flac"});
    library.add(list_of({track("e.flac", {})}));
    ASSERT_TRUE(settle(0));
    // The failed refresh is not repeated by itself, and an addition brings in only the added
    // track, so a.flac is still absent though it is wanted.
    EXPECT_EQ(items(0), (std::vector<std::string>{"e.flac"}));
    // Only a full refresh looks at the whole library again; a.flac then joins behind the entry
    // already there.
    provider->notify->on_completion(0);
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"e.flac", "a.flac"}));
}

} // namespace

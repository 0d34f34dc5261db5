// Property rows from the providers of this test program over real track
// handles: the main-thread mode, the parallel mode off the main thread, and
// the Other group's value statistics.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "sdk/metadb/track_property.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using metadb_test::temp_store;
using metadb_test::unique_path;

namespace {

// Atomic because the test thread sets it while a provider may read it on a pool thread.
std::atomic<bool> g_throw{false};

// Shows the codec itself, and writes one shared row.
class plain_provider : public track_property_provider {
public:
    // This class offers only the base interface, so in the parallel mode its work is queued for
    // the main thread. Its "Shared" row has the same group, priority and name as the one from
    // record_provider, so whichever is written later replaces the other.
    void enumerate_properties(const metadb_handle_list_t& tracks, track_property_callback& callback) override {
        callback.set_property("General", 1.0, "Shared", "plain");
        callback.set_property("General", 2.0, "Count", std::to_string(tracks.get_count()).c_str());
    }
    // Claiming the name keeps <CODEC> out of the Other group, although this provider writes no
    // codec row itself.
    bool is_our_tech_info(const char* name) override { return std::strcmp(name, "codec") == 0; }
};

// Thread-safe: reads the records it is given.
class record_provider : public track_property_provider_v5 {
public:
    // The older entry points are left empty, so rows from this provider appear only when the
    // enumeration picks the v5 call.
    void enumerate_properties(const metadb_handle_list_t&, track_property_callback&) override {}
    bool is_our_tech_info(const char*) override { return false; }
    void enumerate_properties_v2(const metadb_handle_list_t&, track_property_callback_v2&) override {}
    void enumerate_properties_v3(const metadb_handle_list_t&, track_property_provider_v3_info_source&,
                                 track_property_callback_v2&) override {}
    void enumerate_properties_v4(const metadb_handle_list_t&, track_property_provider_v3_info_source&,
                                 track_property_callback_v2&, tamberlyne_io::abort_callback&) override {}
    void enumerate_properties_v5(const metadb_handle_list_t& tracks, track_property_provider_v5_info_source& source,
                                 track_property_callback_v2& callback, tamberlyne_io::abort_callback&) override {
        std::size_t with_info = 0;
        // The source is asked by index, and index i there stands for track i of the list.
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            if (source.get_info(i).info.is_valid()) ++with_info;
        callback.set_property("General", 1.0, "Shared", "records");
        callback.set_property("Records", 0.0, "With info", std::to_string(with_info).c_str());
    }
};

// Thread-safe too; fails when told to.
class failing_provider : public track_property_provider_v4 {
public:
    // Only the v4 entry point writes anything. The class does not offer v5, which is how
    // last_shared_writer tells it from record_provider.
    void enumerate_properties(const metadb_handle_list_t&, track_property_callback&) override {}
    bool is_our_tech_info(const char*) override { return false; }
    void enumerate_properties_v2(const metadb_handle_list_t&, track_property_callback_v2&) override {}
    void enumerate_properties_v3(const metadb_handle_list_t&, track_property_provider_v3_info_source&,
                                 track_property_callback_v2&) override {}
    void enumerate_properties_v4(const metadb_handle_list_t&, track_property_provider_v3_info_source& source,
                                 track_property_callback_v2& callback, tamberlyne_io::abort_callback&) override {
        // Thrown before any row is set, so a failed run leaves no "Failing" group at all.
        if (g_throw) throw std::runtime_error("broken provider");
        // Needs at least one track, as it reads entry 0. std::to_string gives a double six
        // decimals, so 42 seconds reads "42.000000".
        callback.set_property("Failing", 0.0, "Length", std::to_string(source.get_info(0).get_duration()).c_str());
    }
};

service_factory_single_t<plain_provider, track_property_provider> g_plain;
service_factory_single_t<record_provider, track_property_provider> g_records;
service_factory_single_t<failing_provider, track_property_provider> g_failing;
// Holds the work meant for the main thread until a test calls run_all, so a test decides when that
// work happens.
service_factory_single_t<sdk_test::held_queue> g_main_queue;

service_factory_single_t<tam_testing::thread_per_run_pool, tlyn::cpuThreadPool> g_pool;

// Each call makes its own path, so two tracks with equal fields are still two handles. The fields
// are stored as technical info, not as tags; the Other group shows such names in upper case
// between angle brackets.
metadb_handle_ptr track(double seconds, std::vector<std::pair<const char*, const char*>> fields) {
    metadb_handle_ptr h = metadb_handle_create(playable_location(unique_path("prop").c_str(), 0));
    file_info_impl info;
    info.set_duration(seconds);
    for (const auto& [name, value] : fields) info.replace_info_field(name, value);
    metadb_handle_impl::from(h).store_record(
        {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
    return h;
}

std::string value_of(const track_property_callback_impl& c, const char* group, const char* name) {
    const auto g = c.groups.find(group);
    if (g == c.groups.end()) return "<no group>";
    // Rows are sorted by priority before name, so a name alone cannot be looked up and the rows
    // are walked. When two rows share a name, the one with the lower priority number is returned.
    for (const auto& [key, row] : g->second)
        if (row.name == name) return row.value;
    return "<no row>";
}

// The name of the last shared-row writer in registry order.
std::string last_shared_writer() {
    std::string last;
    service_enum_t<track_property_provider> providers;
    service_ptr_t<track_property_provider> provider;
    while (providers.next(provider)) {
        service_ptr_t<track_property_provider_v5> v5;
        service_ptr_t<track_property_provider_v4> v4;
        // v5 is asked first so that record_provider is settled before the v4 question. A provider
        // with v4 but not v5 is the failing one, which writes no shared row and leaves last as it
        // was.
        if (provider->service_query_t(v5))
            last = "records";
        else if (!provider->service_query_t(v4))
            last = "plain";
    }
    return last;
}

// Shared ground for the enumeration tests: run works on the calling thread, and run_parallel calls
// it from a second thread to get the parallel mode.
class TrackProperties : public ::testing::Test {
protected:
    TrackProperties() { g_throw = false; }
    // The body of a destructor runs before members are destroyed, so the pool threads have ended
    // before store goes away.
    ~TrackProperties() override { g_pool.get_static_instance().join_all(); }

    // The source function returns null, so the providers get their records from the enumeration's
    // own source. The abort object lives in this frame, and the functions passed in refer to it.
    void run(track_property_callback_impl& c, const metadb_handle_list_t& tracks) {
        tamberlyne_io::abort_callback_impl abort;
        enumerateTrackProperties_(
            c, [&] { return tracks; }, [] { return static_cast<track_property_provider_v5_info_source*>(nullptr); },
            [&]() -> tamberlyne_io::abort_callback& { return abort; });
    }
    // Runs the enumeration on another thread while this one plays the main
    // thread's part.
    void run_parallel(track_property_callback_impl& c, const metadb_handle_list_t& tracks) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            run(c, tracks);
            done = true;
        });
        // The worker waits for the job that plain_provider has on the main queue, so simply
        // joining here would leave both threads waiting. The loop keeps emptying the queue until
        // the run has returned.
        while (!done) {
            g_main_queue.get_static_instance().run_all();
            std::this_thread::yield();
        }
        worker.join();
    }

    temp_store store;
};

TEST_F(TrackProperties, TheOtherGroupSharesValuesByTimeOrByCount) {
    metadb_handle_list_t tracks;
    // Shares go by playing time: the two 44100 tracks make 200 of 400 seconds and the 48000 one
    // the other 200, so each value gets 50.0%. A value common to all the tracks, as with channels,
    // is shown without a share.
    tracks.add_item(track(100, {{"samplerate", "44100"}, {"codec", "FLAC"}, {"channels", "2"}}));
    tracks.add_item(track(100, {{"samplerate", "44100"}, {"codec", "FLAC"}, {"channels", "2"}}));
    tracks.add_item(track(200, {{"samplerate", "48000"}, {"codec", "PCM"}, {"channels", "2"}}));
    track_property_callback_impl c;
    run(c, tracks);
    EXPECT_EQ(value_of(c, "Other", "<SAMPLERATE>"), "44100 (50.0%); 48000 (50.0%)");
    EXPECT_EQ(value_of(c, "Other", "<CHANNELS>"), "2");
    EXPECT_EQ(value_of(c, "Other", "<CODEC>"), "<no row>"); // a provider shows it
    EXPECT_EQ(value_of(c, "Records", "With info"), "3");
    EXPECT_EQ(value_of(c, "General", "Count"), "3");
    EXPECT_EQ(value_of(c, "General", "Shared"), last_shared_writer());

    // A track without a length makes the shares go by count: two of three tracks are 66.7% and one
    // is 33.3%. By time the first value would have had all 200 seconds.
    tracks.replace_item(2, track(0, {{"samplerate", "48000"}}));
    track_property_callback_impl by_count;
    run(by_count, tracks);
    EXPECT_EQ(value_of(by_count, "Other", "<SAMPLERATE>"), "44100 (66.7%); 48000 (33.3%)");

    metadb_handle_list_t one;
    one.add_item(track(5, {{"bitrate", "320"}, {"codec", "MP3"}}));
    track_property_callback_impl single;
    // The filter returns true for the groups to keep; "Other" passes it, and the codec name stays
    // claimed by plain_provider.
    single.groupFilter = [](const char* group) { return std::strcmp(group, "Records") != 0; };
    run(single, one);
    EXPECT_EQ(value_of(single, "Other", "<BITRATE>"), "320");
    EXPECT_EQ(value_of(single, "Other", "<CODEC>"), "<no row>");
}

TEST_F(TrackProperties, TheParallelModeMergesInRegistryOrderAndSkipsFailures) {
    metadb_handle_list_t tracks;
    tracks.add_item(track(42, {{"samplerate", "44100"}}));
    track_property_callback_impl c;
    run_parallel(c, tracks);
    EXPECT_EQ(g_pool.get_static_instance().started(), 2u); // the thread-safe providers
    // The jobs may finish in any order, yet the row must be the one the last writer in the
    // registry gives, just as in the main-thread mode.
    EXPECT_EQ(value_of(c, "General", "Shared"), last_shared_writer());
    EXPECT_EQ(value_of(c, "Failing", "Length"), std::to_string(42.0));
    EXPECT_EQ(value_of(c, "Other", "<SAMPLERATE>"), "44100");

    g_throw = true;
    track_property_callback_impl failing;
    // The exception is raised inside a provider's job. It must cost only that provider's rows: the
    // other two still deliver theirs, and run must return normally for the worker to set done.
    run_parallel(failing, tracks);
    EXPECT_EQ(value_of(failing, "Failing", "Length"), "<no group>");
    EXPECT_EQ(value_of(failing, "Records", "With info"), "1");
    EXPECT_EQ(value_of(failing, "General", "Count"), "1");
}

// The caller's functions reach its stack: once an aborted run has ended, no
// provider job may call them, neither one still queued for the main thread
// nor one under way on the pool.
TEST_F(TrackProperties, AnAbortedParallelRunLeavesNoJobCallingBackOnceItHasEnded) {
    metadb_handle_list_t tracks;
    tracks.add_item(track(42, {{"samplerate", "44100"}}));
    std::atomic<bool> ended{false};
    std::atomic<int> late_calls{0};
    // Counts only calls made after ended is set. It can run on the worker, a pool thread or the
    // main thread, hence the atomics.
    const auto note = [&] {
        if (ended) ++late_calls;
    };
    bool aborted = false;
    std::thread worker([&] {
        tamberlyne_io::abort_callback_impl abort;
        // Aborted before the enumeration starts, so the run meets the abort at its first check.
        abort.abort();
        track_property_callback_impl c;
        try {
            enumerateTrackProperties_(
                c,
                [&] {
                    note();
                    return tracks;
                },
                [&] {
                    note();
                    return static_cast<track_property_provider_v5_info_source*>(nullptr);
                },
                [&]() -> tamberlyne_io::abort_callback& {
                    note();
                    return abort;
                });
        } catch (const tamberlyne_io::exception_aborted&) {
            aborted = true;
        }
        // Set after the exception is caught, so calls made while the run was still unwinding do
        // not count as late.
        ended = true;
    });
    // Nobody empties the main queue during this join, so the aborted run has to end without
    // waiting for its queued job. The join also makes the plain bool aborted readable here.
    worker.join();
    g_main_queue.get_static_instance().run_all(); // the main-thread provider's job, queued before the abort
    // Both the queue and the pool must be finished before late_calls is read, or a late call could
    // still come after the check.
    g_pool.get_static_instance().join_all();
    EXPECT_TRUE(aborted);
    EXPECT_EQ(late_calls, 0);
}

// A row is identified by priority and name together, so the same name at another priority is a
// second row, not a replacement.
TEST(TrackPropertyCallback, RowsReplaceByPriorityAndNameAndMultilineValuesAreCut) {
    track_property_callback_impl c;
    c.cutMultiline = true;
    c.set_property("G", 1.0, "Name", "a\nb");
    c.set_property("G", 1.0, "Other", "x\r\ny");
    c.set_property("G", 0.5, "Name", "first");
    ASSERT_EQ(c.groups["G"].size(), 3u);
    EXPECT_EQ(value_of(c, "G", "Name"), "first"); // priority 0.5 sorts first
    // Last in order is "Other", as it follows "Name" at priority 1.0. The cut drops the whole
    // "\r\n", not just the "\n".
    EXPECT_EQ(c.groups["G"].rbegin()->second.value, "x (...)");
    // Priority 1.0 with "Name" already exists, so its value is replaced and the count stays at 3.
    c.set_property("G", 1.0, "Name", "again");
    EXPECT_EQ(c.groups["G"].size(), 3u);
    // The flag is applied when a row is set, so the next value keeps its line break; priority 2.0
    // puts that row last.
    c.cutMultiline = false;
    c.set_property("G", 2.0, "Lines", "a\nb");
    EXPECT_EQ(c.groups["G"].rbegin()->second.value, "a\nb");
}

} // namespace

// The built-in provider's rows, from info records and statistics given per
// track, sequentially and on several threads.
#include "player/properties/provider/track_property_provider_std.h"

#include "player/properties/tests/support/imaging_env.h"
#include "sdk/tests/support/loader_test_services.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

using namespace MultiProperties;

namespace {

// A default track has zero length and one fixed path and subsong, so two tracks left at those
// defaults name the same location.
struct fixture_track {
    std::string path = "file:///music/a.flac";
    uint32_t subsong = 0;
    double length = 0;
    std::vector<std::pair<std::string, std::string>> tech;
    replaygain_record rg;
    tamberlyne_io::t_filestats2 stats;
};

// Infos and statistics of fixture tracks; records the threads that read them.
class fixture_source final : public track_property_provider_v3_info_source,
                             public track_property_stats_source {
public:
    // Infos, statistics and handles are filled in one pass, so the same index means the same track
    // in all three. The provider gets the handles from here and asks back by index.
    explicit fixture_source(const std::vector<fixture_track>& tracks) {
        for (const auto& t : tracks) {
            file_info_impl info;
            info.set_duration(t.length);
            for (const auto& [name, value] : t.tech)
                info.replace_info_field(name.c_str(), value.c_str());
            info.store_replaygain(t.rg);
            infos.push_back(info);
            stats.push_back(t.stats);
            handles.add_item(
                new service_impl_t<sdk_test::location_handle>(playable_location(t.path.c_str(), t.subsong)));
        }
    }
    // The lock covers the set of thread ids, which pool threads may fill at the same time. The
    // returned reference stays valid after the lock is released because infos does not change once
    // the constructor has finished.
    const file_info& get_info(std::size_t index) override {
        std::lock_guard<std::mutex> guard(lock);
        threads.insert(std::this_thread::get_id());
        return infos[index];
    }
    // Needs no lock, since it reads a vector that stays fixed after construction. Threads that
    // call only this are not recorded.
    tamberlyne_io::t_filestats2 get_stats(std::size_t index) override { return stats[index]; }

    metadb_handle_list_t handles;
    std::vector<file_info_impl> infos;
    std::vector<tamberlyne_io::t_filestats2> stats;
    std::mutex lock;
    std::set<std::thread::id> threads;
};

// Holds copies of the strings, so rows remain usable after the enumeration and its source are
// gone.
struct row {
    std::string section;
    double priority;
    std::string label, value;
    // Gives rows a total order by content, which lets two runs be sorted and compared whatever
    // order they delivered in.
    bool operator<(const row& o) const {
        return std::tie(section, priority, label, value) < std::tie(o.section, o.priority, o.label, o.value);
    }
    bool operator==(const row& o) const = default;
};

class recording_callback final : public track_property_callback_v2 {
public:
    // A call from a wrong thread fails the test but still stores the row, so later checks on the
    // values keep their meaning.
    void set_property(const char* group, double priority, const char* name, const char* value) override {
        EXPECT_EQ(std::this_thread::get_id(), caller) << "rows reach the receiver on the calling thread";
        rows.push_back({group, priority, name, value});
    }
    bool is_group_wanted(const char*) override { return true; }
    // Looks at the label alone and returns the first match in delivery order, whatever its
    // section. The marker text tells a missing row from one with an empty value.
    std::string value(const char* label) const {
        for (const auto& r : rows)
            if (r.label == label) return r.value;
        return "<no row>";
    }
    std::vector<row> rows;
    // Taken at construction, so the callback must be created on the same thread that starts the
    // enumeration.
    std::thread::id caller = std::this_thread::get_id();
};

// Runs the provider sequentially unless told otherwise and returns the callback by value. The
// source dies here, which is harmless because the rows own their text.
recording_callback enumerate(const std::vector<fixture_track>& tracks, bool parallel = false,
                             unsigned hw = 4) {
    fixture_source source(tracks);
    recording_callback callback;
    tamberlyne_io::abort_callback_impl abort;
    enumerate_properties_impl(source.handles, source, callback, abort, parallel, hw);
    return callback;
}

// Tracks made without a path all share the default one; they still count as separate tracks in
// shares and averages.
fixture_track with(double length, std::vector<std::pair<std::string, std::string>> tech,
                   std::string path = "file:///music/a.flac") {
    fixture_track t;
    t.length = length;
    t.tech = std::move(tech);
    t.path = std::move(path);
    return t;
}

fixture_track sized(const char* path, uint64_t size) {
    fixture_track t;
    t.path = path;
    t.stats.m_size = size;
    return t;
}

// Leaving out the gain marks it as unset, so a test can give a peak alone.
fixture_track peaked(float track_peak, float track_gain = replaygain_record::gain_unset) {
    fixture_track t;
    t.rg.track_peak = track_peak;
    t.rg.track_gain = track_gain;
    return t;
}

// A pool that runs a multiple run on threads of its own and waits for them.
class waiting_pool : public tlyn::cpuThreadPool {
public:
    // The lambda copies the entry pointer, which keeps the entry alive until the detached thread
    // has run it. Nothing waits for this thread.
    void runSingle(const tlyn::threadEntry::ptr& entry) override {
        std::thread([entry] { entry->run(); }).detach();
    }
    // Starts exactly count threads on the same entry and returns after all have ended. The lambdas
    // capture locals by reference, which is valid only because of the joins below.
    void runMulti(const tlyn::threadEntry::ptr& entry, std::size_t count, bool) override {
        std::vector<std::thread> threads;
        std::exception_ptr first;
        std::mutex lock;
        for (std::size_t i = 0; i < count; ++i)
            threads.emplace_back([&] {
                // An exception that left a thread function would end the process, so it is caught
                // here. The first one is kept and later ones are dropped.
                try {
                    entry->run();
                } catch (...) {
                    std::lock_guard<std::mutex> guard(lock);
                    if (!first) first = std::current_exception();
                }
            });
        for (auto& t : threads)
            t.join();
        // After the joins no thread can write to first, so it is read without the lock. The
        // failure then surfaces on the calling thread.
        if (first) std::rethrow_exception(first);
    }
    std::size_t numThreads(std::size_t n) override { return n ? n : 1; }
};

class BuiltinProvider : public ::testing::Test {
protected:
    // The registered pools are cleared first, so that the waiting pool is the one the provider
    // finds. Both members are already built when this body runs.
    BuiltinProvider() {
        env.api.clear_class(tlyn::cpuThreadPool::class_guid);
        env.api.add<tlyn::cpuThreadPool>(service_ptr_t<tlyn::cpuThreadPool>(pool.get_ptr()));
    }
    // Declared before the pool, so it is destroyed after the fixture has dropped its own pool
    // reference.
    imaging_test::env env;
    service_ptr_t<waiting_pool> pool = new service_impl_t<waiting_pool>();
};

} // namespace

TEST_F(BuiltinProvider, GeneralRows) {
    // Shares are weighted by length: 200 of 300 seconds gives 66.7%. With zero lengths they go by
    // count, 2 of 3. A track without the field stays in the total, so "enc" gets 200 of 300. The
    // average bitrate is (60 × 128 + 180 × 320) / 240 = 272, and 3 seconds at 44100 make 132 300
    // samples. A value common to all tracks has no percentage.
    struct {
        const char* name;
        std::vector<fixture_track> tracks;
        const char* label;
        const char* expected;
    } cases[] = {
        {"codec shares by length",
         {with(200, {{"codec", "MP3"}}), with(100, {{"codec", "FLAC"}})},
         "Codec",
         "MP3 (66.7%); FLAC (33.3%)"},
        {"codec case folds, first spelling kept",
         {with(200, {{"codec", "mp3"}}), with(100, {{"codec", "MP3"}})},
         "Codec",
         "mp3"},
        {"zero lengths share by count",
         {with(0, {{"codec", "MP3"}}), with(0, {{"codec", "MP3"}}), with(0, {{"codec", "FLAC"}})},
         "Codec",
         "MP3 (66.7%); FLAC (33.3%)"},
        {"a track lacking the value",
         {with(100, {{"tool", "enc"}}), with(100, {{"tool", "enc"}}), with(100, {})},
         "Tool",
         "enc (66.7%)"},
        {"weighted average bitrate",
         {with(60, {{"bitrate", "128"}}), with(180, {{"bitrate", "320"}})},
         "Average bitrate",
         "272 kbps"},
        {"common bitrate",
         {with(60, {{"bitrate", "320"}}), with(180, {{"bitrate", "320"}})},
         "Bitrate",
         "320 kbps"},
        {"channel mask",
         {with(10, {{"channels", "6"}, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x3F"}})},
         "Channels",
         "6: FL FR FC LFE BL BR"},
        {"duration with samples",
         {with(1.5, {{"samplerate", "44100"}}), with(1.5, {{"samplerate", "44100"}})},
         "Duration",
         "0:03.000 (132 300 samples)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enumerate(c.tracks).value(c.label), c.expected) << c.name;
}

TEST_F(BuiltinProvider, LocationRows) {
    // 1000 + 536 = 1536 bytes, which is 1.5 × 1024. Below 1024, as in the next check, the exact
    // count is not repeated in brackets.
    EXPECT_EQ(
        enumerate({sized("file:///m/a.flac", 1000), sized("file:///m/b.flac", 536)}).value("Total size"),
        "1.5 KB (1 536 bytes)");
    EXPECT_EQ(enumerate({sized("file:///m/a.flac", 500), sized("file:///m/b.flac", 400)}).value("Total size"),
              "900 B");
    // A single file gets its row under "File size" instead of "Total size", and the folder is
    // shown without the scheme.
    const auto one = enumerate({sized("file:///m/a.flac", 900)});
    EXPECT_EQ(one.value("File size"), "900 B");
    EXPECT_EQ(one.value("File name"), "a.flac");
    EXPECT_EQ(one.value("Folder name"), "/m");

    // The same file twice counts once.
    EXPECT_EQ(enumerate({sized("file:///m/a.flac", 900), sized("file:///m/a.flac", 900)}).value("Total size"),
              "900 B");

    // Both tracks lie in one file and differ by subsong, so the common path is still shown and the
    // indexes are listed together.
    fixture_track s1 = sized("file:///m/cue.flac", 10), s2 = s1;
    s1.subsong = 1;
    s2.subsong = 2;
    const auto subsongs = enumerate({s1, s2});
    EXPECT_EQ(subsongs.value("Subsong index"), "1, 2");
    EXPECT_NE(subsongs.value("File path"), "<no row>");
    // With two different files there is no common path and no subsong row; the names are joined
    // instead.
    const auto two = enumerate({sized("file:///m/a.flac", 1), sized("file:///m/b.flac", 1)});
    EXPECT_EQ(two.value("File path"), "<no row>");
    EXPECT_EQ(two.value("Subsong index"), "<no row>");
    EXPECT_EQ(two.value("File names"), "a.flac, b.flac");

    const auto remote = enumerate({sized("http://radio.example/stream", 0)});
    EXPECT_NE(remote.value("File path"), "<no row>");
    EXPECT_EQ(remote.value("Subsong index"), "<no row>");

    EXPECT_TRUE(enumerate({}).rows.empty()) << "an empty list gives no row";
}

TEST_F(BuiltinProvider, LongNameListsEndAfterAHundredCharacters) {
    std::vector<fixture_track> tracks;
    for (int i = 0; i < 40; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "file:///m/name%02d.abc", i); // 10-character names
        tracks.push_back(sized(name, 1));
    }
    // Each name has 10 characters and each separator 2, so eight names take 94 and nine take 106.
    // The ninth passes a hundred, and the list ends there with " ...".
    const std::string names = enumerate(tracks).value("File names");
    std::string expected;
    for (int i = 0; i < 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "name%02d.abc", i);
        expected += (i ? ", " : "") + std::string(name);
    }
    EXPECT_EQ(names, expected + " ...");
}

TEST_F(BuiltinProvider, ReplayGainRows) {
    // The unset peak is left out of the maximum but counted among the tracks: 0.95 is the larger
    // of two values out of three.
    const auto peaks = enumerate({peaked(0.9f), peaked(replaygain_record::peak_unset), peaked(0.95f)});
    EXPECT_EQ(peaks.value("Total peak"), "0.950000 (2/3 tracks)");
    // Gains that differ give no common row, while the equal peaks do. The total peak drops its
    // track count because both tracks have one.
    const auto gains = enumerate({peaked(0.5f, -6.5f), peaked(0.5f, -7.0f)});
    EXPECT_EQ(gains.value("Track gain"), "<no row>");
    EXPECT_EQ(gains.value("Track peak"), "0.500000");
    EXPECT_EQ(gains.value("Total peak"), "0.500000");
    const auto one = enumerate({peaked(0.5f, -6.5f)});
    EXPECT_EQ(one.value("Track gain"), "-6.50 dB");
    EXPECT_EQ(one.value("Total peak"), "<no row>");
}

TEST_F(BuiltinProvider, LargeSelectionsRunOnUpToSixThreadsWithTheSameRows) {
    // Lengths grow by a second per track and every third codec differs, so a track lost or counted
    // twice would change the duration and the shares.
    auto make = [](std::size_t n) {
        std::vector<fixture_track> tracks;
        for (std::size_t i = 0; i < n; ++i)
            tracks.push_back(with(10.0 + i, {{"codec", i % 3 ? "FLAC" : "MP3"}, {"bitrate", "900"}},
                                  "file:///m/t" + std::to_string(i) + ".flac"));
        return tracks;
    };
    tamberlyne_io::abort_callback_impl abort;
    {
        fixture_source source(make(100));
        recording_callback callback;
        // Parallel work is asked for and eight threads are offered, yet 100 tracks are still read
        // on the calling thread. The next blocks use 101, the first size that is split.
        enumerate_properties_impl(source.handles, source, callback, abort, true, 8);
        EXPECT_EQ(source.threads, std::set<std::thread::id>{std::this_thread::get_id()}) << "100 tracks";
    }
    std::vector<row> sequential, parallel;
    {
        fixture_source source(make(101));
        recording_callback callback;
        enumerate_properties_impl(source.handles, source, callback, abort, false, 8);
        sequential = callback.rows;
    }
    {
        fixture_source source(make(101));
        recording_callback callback;
        enumerate_properties_impl(source.handles, source, callback, abort, true, 8);
        parallel = callback.rows;
        // The set is read without its lock because the pool has already joined its threads. Eight
        // were offered, and six is the cap.
        EXPECT_LE(source.threads.size(), 6u);
        EXPECT_EQ(source.threads.count(std::this_thread::get_id()), 0u) << "the tasks ran on the pool";
    }
    // Sorting removes the delivery order from the comparison, which then covers section, priority,
    // label and value.
    std::sort(sequential.begin(), sequential.end());
    std::sort(parallel.begin(), parallel.end());
    EXPECT_EQ(parallel, sequential);
    {
        fixture_source source(make(101));
        recording_callback callback;
        enumerate_properties_impl(source.handles, source, callback, abort, true, 1);
        EXPECT_EQ(source.threads, std::set<std::thread::id>{std::this_thread::get_id()})
            << "one hardware thread";
    }
    // A hardware count of 0, which the standard library reports when it is unknown, still gives
    // one thread.
    EXPECT_EQ(enumerate_thread_count(101, true, 0), 1u);
    EXPECT_EQ(enumerate_thread_count(101, true, 64), 6u);
}

TEST_F(BuiltinProvider, ASetAbortDeliversNoRow) {
    // 3 tracks take the sequential path and 150 the pooled one, so the abort is checked on both.
    for (std::size_t n : {3u, 150u}) {
        std::vector<fixture_track> tracks(n, with(10, {{"codec", "FLAC"}}));
        fixture_source source(tracks);
        recording_callback callback;
        tamberlyne_io::abort_callback_impl abort;
        abort.abort();
        EXPECT_THROW(enumerate_properties_impl(source.handles, source, callback, abort, true, 4),
                     tamberlyne_io::exception_aborted);
        // Not even a partial result may reach the receiver.
        EXPECT_TRUE(callback.rows.empty()) << n;
    }
}

TEST_F(BuiltinProvider, ClaimsItsTechnicalFieldsThroughTheService) {
    service_enum_t<track_property_provider> providers;
    service_ptr_t<track_property_provider> provider;
    bool found = false;
    while (providers.next(provider)) {
        service_ptr_t<track_property_provider_v4> v4;
        // Providers without the v4 interface are skipped.
        if (!provider->service_query_t(v4)) continue;
        // One and the same provider must claim the first field and refuse the second; two
        // providers that each meet half do not count.
        if (provider->is_our_tech_info("itunnorm") && !provider->is_our_tech_info("subsong_md5"))
            found = true;
    }
    EXPECT_TRUE(found);
}

// Handles: one object per location, records cached after one load, the list
// queries and low-memory mode.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/metadb_test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using metadb_test::temp_store;
using metadb_test::unique_path;

namespace {

metadb_info_container::ptr titled(const char* title) {
    file_info_impl info;
    info.append_meta_field("title", title);
    tamberlyne_io::t_filestats2 stats;
    stats.m_timestamp = 10;
    return metadb_info_record_create(info, stats);
}

TEST(MetadbHandle, SameLocationGivesTheSameObject) {
    metadb_test::ensure_core();
    const std::string path = unique_path("same");
    metadb_handle_ptr a = metadb::get()->handle_create(path.c_str(), 0);
    metadb_handle_ptr b = metadb::get()->handle_create(path.c_str(), 0);
    EXPECT_EQ(a.get_ptr(), b.get_ptr());
    EXPECT_EQ(metadb_handle_impl::from(a).reference_count(), 2);

    std::string upper = path;
    upper.back() = 'C';
    EXPECT_NE(metadb::get()->handle_create(upper.c_str(), 0).get_ptr(), a.get_ptr());
    EXPECT_NE(metadb::get()->handle_create(path.c_str(), 1).get_ptr(), a.get_ptr());
}

TEST(MetadbHandle, ReleasedHandleLeavesTheCacheUnlessShuttingDown) {
    metadb_test::ensure_core();
    const std::string path = unique_path("gone");
    const std::size_t before = metadb_handle_cache_size();
    { metadb_handle_ptr h = metadb_handle_create(playable_location(path.c_str(), 0)); }
    EXPECT_EQ(metadb_handle_cache_size(), before);

    metadb_test::set_shutting_down(true);
    const void* kept;
    {
        metadb_handle_ptr h = metadb_handle_create(playable_location(path.c_str(), 0));
        kept = h.get_ptr();
    }
    EXPECT_EQ(metadb_handle_create(playable_location(path.c_str(), 0)).get_ptr(), kept);
    metadb_test::set_shutting_down(false);
}

// Enough handles that every shard's table grows several times and its runs of
// neighbouring slots are long; releasing them in a scrambled order moves
// later slots back over the freed ones, and each handle left must still be
// the one found for its location.
TEST(MetadbHandle, ManyHandlesReleasedInScrambledOrderLeaveTheOthersFindable) {
    metadb_test::ensure_core();
    const std::string base = unique_path("many");
    constexpr int count = 20000;
    const std::size_t before = metadb_handle_cache_size();
    std::vector<std::string> paths;
    std::vector<metadb_handle_ptr> handles;
    for (int i = 0; i < count; ++i) {
        paths.push_back(base + "/" + std::to_string(i) + ".flac");
        handles.push_back(metadb_handle_create(playable_location(paths.back().c_str(), i % 3)));
    }
    EXPECT_EQ(metadb_handle_cache_size(), before + count);
    std::vector<const void*> objects;
    for (const auto& h : handles)
        objects.push_back(h.get_ptr());
    // Every third position and every seventh, in a fixed scrambled order.
    std::vector<bool> released(count, false);
    for (int step = 0; step < count; ++step) {
        const int i = static_cast<int>((static_cast<long long>(step) * 7919) % count);
        if (i % 3 == 0 || i % 7 == 0) {
            handles[static_cast<std::size_t>(i)].release();
            released[static_cast<std::size_t>(i)] = true;
        }
    }
    std::size_t kept = 0;
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        ASSERT_EQ(metadb_handle_exists(paths[at].c_str(), i % 3), !released[at]) << paths[at];
        // The same path under another subsong is a location of its own.
        EXPECT_FALSE(metadb_handle_exists(paths[at].c_str(), i % 3 + 1)) << paths[at];
        if (released[at]) continue;
        ++kept;
        EXPECT_EQ(metadb_handle_create(playable_location(paths[at].c_str(), i % 3)).get_ptr(), objects[at]);
    }
    EXPECT_EQ(metadb_handle_cache_size(), before + kept);
    handles.clear();
    EXPECT_EQ(metadb_handle_cache_size(), before);
}

TEST(MetadbHandle, ConcurrentCreateAndReleaseKeepOneHandlePerLocation) {
    metadb_test::ensure_core();
    const std::string path = unique_path("race");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                metadb_handle_ptr h = metadb_handle_create(playable_location(path.c_str(), 0));
                EXPECT_EQ(h->get_location().get_subsong(), 0u);
            }
        });
    for (auto& t : threads)
        t.join();
    metadb_handle_ptr a = metadb_handle_create(playable_location(path.c_str(), 0));
    EXPECT_EQ(metadb_handle_impl::from(a).reference_count(), 1);
}

TEST(MetadbHandle, LocationWithoutRowIsCachedEmptyAfterOneRead) {
    temp_store store;
    metadb_handle_ptr h = metadb_handle_create(playable_location(unique_path("norow").c_str(), 0));
    auto& impl = metadb_handle_impl::from(h);
    const uint64_t before = metadb2::current_store().readScopeCount();
    metadb_v2_rec_t rec = impl.get_record();
    EXPECT_FALSE(rec.info.is_valid());
    EXPECT_FALSE(rec.infoBrowse.is_valid());
    EXPECT_FALSE(impl.has_info());
    EXPECT_EQ(impl.get_file_stats().m_size, tamberlyne_io::filesize_invalid);
    EXPECT_EQ(metadb2::current_store().readScopeCount() - before, 1u);
    impl.drop_cached_record();
    impl.get_record();
    EXPECT_EQ(metadb2::current_store().readScopeCount() - before, 2u);
}

TEST(MetadbHandle, BrowseOnlyStoreKeepsTheCachedInfo) {
    temp_store store;
    metadb_handle_ptr h = metadb_handle_create(playable_location(unique_path("keep").c_str(), 0));
    auto& impl = metadb_handle_impl::from(h);
    impl.store_record({titled("info"), nullptr, nullptr});
    impl.store_record({nullptr, titled("browse"), nullptr});
    const metadb_v2_rec_t rec = impl.cached_record();
    ASSERT_TRUE(rec.info.is_valid());
    ASSERT_TRUE(rec.infoBrowse.is_valid());
    EXPECT_STREQ(rec.info->info().meta_value_by_name("title"), "info");
}

class counting_callback final : public metadb_query_multi_parallel_callback {
public:
    void* prepare_context() override {
        std::lock_guard<std::mutex> g(lock);
        ++contexts;
        threads.insert(std::this_thread::get_id());
        return this;
    }
    void on_record(std::size_t index, const metadb_v2_rec_t&, void*) override {
        std::lock_guard<std::mutex> g(lock);
        positions.insert(index);
        ++records;
    }
    void release_context(void*) override {
        std::lock_guard<std::mutex> g(lock);
        ++released;
    }
    std::mutex lock;
    int contexts = 0, released = 0;
    std::size_t records = 0;
    std::set<std::size_t> positions;
    std::set<std::thread::id> threads;
};

metadb_handle_list_t make_list(std::size_t n) {
    metadb_handle_list_t list;
    for (std::size_t i = 0; i < n; ++i)
        list.add_item(metadb_handle_create(playable_location(unique_path("par").c_str(), 0)));
    return list;
}

TEST(MetadbQueryMultiParallel, EmptyListMakesOneContextAndNoRecord) {
    temp_store store;
    counting_callback cb;
    metadb_impl::instance().queryMultiParallel(metadb_handle_list_t(), cb);
    EXPECT_EQ(cb.contexts, 1);
    EXPECT_EQ(cb.released, 1);
    EXPECT_EQ(cb.records, 0u);
}

TEST(MetadbQueryMultiParallel, ThousandHandlesRunOnTheCallersThread) {
    temp_store store;
    counting_callback cb;
    metadb_impl::instance().queryMultiParallel(make_list(1000), cb);
    EXPECT_EQ(cb.contexts, 1);
    EXPECT_EQ(*cb.threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(cb.positions.size(), 1000u);
    EXPECT_EQ(cb.records, 1000u);
}

TEST(MetadbQueryMultiParallel, WorkerCountFollowsSizeAndMachine) {
    const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(metadb_impl::parallel_workers(0), 0u);
    EXPECT_EQ(metadb_impl::parallel_workers(1000), 1u);
    EXPECT_EQ(metadb_impl::parallel_workers(1001), std::min<std::size_t>(hw, 2));
    EXPECT_EQ(metadb_impl::parallel_workers(100000), std::min<std::size_t>(hw, 6));

    temp_store store;
    counting_callback cb;
    metadb_impl::instance().queryMultiParallel(make_list(1001), cb);
    EXPECT_EQ(cb.contexts, static_cast<int>(std::min<std::size_t>(hw, 2)));
    EXPECT_EQ(cb.released, cb.contexts);
    EXPECT_EQ(cb.positions.size(), 1001u);
}

// Records the title each position was reported with ("-" for an empty
// record), and how often.
class title_callback final : public metadb_query_multi_parallel_callback {
public:
    explicit title_callback(std::size_t n) : titles(n), reports(n, 0) {}
    void* prepare_context() override { return nullptr; }
    void on_record(std::size_t index, const metadb_v2_rec_t& rec, void*) override {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_LT(index, titles.size());
        ++reports[index];
        const char* title = rec.info ? rec.info->info().meta_value_by_name("title") : nullptr;
        titles[index] = title ? title : rec.info ? "<untitled>" : "-";
    }
    void release_context(void*) override {}
    std::mutex lock;
    std::vector<std::string> titles;
    std::vector<int> reports;
};

// A table of which most rows are wanted is read whole, in rowid ranges, by
// the workers; each position must still get exactly its own record.
class MetadbQueryMultiParallelWholeTable : public ::testing::Test {
protected:
    static constexpr std::size_t rows = 5000;
    void SetUp() override {
        std::vector<metadb_v2_rec_t> records;
        for (std::size_t i = 0; i < rows; ++i) {
            stored.add_item(metadb_handle_create(playable_location(unique_path("whole").c_str(), 0)));
            records.push_back(metadb_test::titled(std::to_string(i).c_str()));
        }
        metadb2::update(stored, records);
        metadb2::current_store().flush();
        for (std::size_t i = 0; i < rows; ++i)
            metadb_handle_impl::from(stored[i]).drop_cached_record();
    }
    temp_store store;
    metadb_handle_list_t stored;
};

TEST_F(MetadbQueryMultiParallelWholeTable, EveryPositionGetsItsOwnRecordOnce) {
    metadb_handle_list_t list;
    std::vector<std::string> expected;
    // Stored handles in reverse, so that list order and rowid order differ.
    for (std::size_t i = rows; i-- > 0;) {
        list.add_item(stored[i]);
        expected.push_back(std::to_string(i));
    }
    // A handle twice, far apart.
    list.add_item(stored[7]);
    expected.push_back("7");
    // Handles without a row: new paths, and a stored path under another subsong.
    for (int i = 0; i < 300; ++i) {
        list.add_item(metadb_handle_create(playable_location(unique_path("whole-none").c_str(), 0)));
        expected.push_back("-");
    }
    list.add_item(metadb_handle_create(playable_location(stored[3]->get_location().get_path(), 1)));
    expected.push_back("-");
    // A handle whose cached record differs from its row: the cached one wins.
    metadb_handle_impl::from(stored[11]).store_record(metadb_test::titled("cached"));
    expected[rows - 1 - 11] = "cached";

    const uint64_t scopes = metadb2::current_store().readScopeCount();
    title_callback cb(list.get_count());
    metadb_impl::instance().queryMultiParallel(list, cb);
    // Far fewer read scopes than one per 256 positions: the table was read whole.
    EXPECT_LT(metadb2::current_store().readScopeCount() - scopes, list.get_count() / 256);
    for (std::size_t i = 0; i < list.get_count(); ++i) {
        ASSERT_EQ(cb.reports[i], 1) << i;
        ASSERT_EQ(cb.titles[i], expected[i]) << i;
    }
    // What was read is cached, rows and missing rows alike.
    for (std::size_t i = 0; i < list.get_count(); ++i) {
        metadb_v2_rec_t rec;
        ASSERT_TRUE(metadb_handle_impl::from(list[i]).try_cached(rec)) << i;
        EXPECT_EQ(rec.info.is_valid(), expected[i] != "-") << i;
    }
}

// A list mostly in the rows' order, with the neighbours that make a guess
// by order wrong: the next position holding the same handle as an earlier
// one, the same path under another subsong, and a row the list lacks.
TEST_F(MetadbQueryMultiParallelWholeTable, ListInRowOrderGetsEachPositionsOwnRecord) {
    const auto other_subsong = [&](std::size_t i) {
        return metadb_handle_create(playable_location(stored[i]->get_location().get_path(), 1));
    };
    metadb_handle_list_t list;
    std::vector<std::string> expected;
    const auto add = [&](const metadb_handle_ptr& handle, const std::string& title) {
        list.add_item(handle);
        expected.push_back(title);
    };
    add(stored[1], "1");
    add(stored[0], "0");
    add(stored[1], "1"); // row 1 lands on a handle seen before
    add(stored[2], "2");
    add(stored[3], "3");
    add(other_subsong(4), "-"); // row 4's path under subsong 1 comes first
    add(stored[4], "4");
    add(stored[5], "5");
    add(stored[6], "6");
    add(stored[8], "8"); // row 7 is not in the list
    add(stored[9], "9");
    for (std::size_t i = 10; i < rows; ++i)
        add(stored[i], std::to_string(i));
    // As usual, and in low-memory mode, where no record a handle cached for
    // one position can stand in for another position's.
    for (const bool low_memory : {false, true}) {
        SCOPED_TRACE(low_memory ? "low-memory mode" : "records cached");
        metadb2::set_low_memory_mode(low_memory);
        title_callback cb(list.get_count());
        metadb_impl::instance().queryMultiParallel(list, cb);
        metadb2::set_low_memory_mode(false);
        for (std::size_t i = 0; i < list.get_count(); ++i) {
            ASSERT_EQ(cb.reports[i], 1) << i;
            ASSERT_EQ(cb.titles[i], expected[i]) << i;
        }
    }
}

// Rows whose names only resemble a wanted location's key are not its row.
TEST_F(MetadbQueryMultiParallelWholeTable, NameMustBeTheExactKey) {
    const std::string a = unique_path("exact");
    const std::string plus = unique_path("with+plus");
    // The first row follows the last stored one, so that it is tried at the
    // position after that row's: a's. Its name holds a zero byte right after
    // a's path, then a long tail, which a's path must not be read into.
    metadb_test::sqlite3_run(store.path, "INSERT INTO metadb (name, size) VALUES ('0+" + a + "' || char(0) || '" +
                                             std::string(200, 't') + "', 7), ('00+" + a + "', 1), ('+" + a +
                                             "', 2), ('1+" + a + "', 3), ('0+" + a + "x', 4), ('0+" + plus +
                                             "', 5), ('01+" + plus + "', 6)");
    struct wanted {
        std::string path;
        uint32_t subsong;
        uint64_t size; // of the record's info; 0: no record
    };
    const std::vector<wanted> cases = {
        {a, 0, 0},    // only "00+", "+", "0+...x" and "0+...<zero byte>..." rows exist for it
        {a, 1, 3},    // "1+" is its key
        {a, 2, 0},    // no row
        {plus, 0, 5}, // a '+' inside the path
        {plus, 1, 0}, // "01+" is not the key of subsong 1
    };
    metadb_handle_list_t list = stored;
    for (const auto& c : cases)
        list.add_item(metadb_handle_create(playable_location(c.path.c_str(), c.subsong)));

    struct sizes final : metadb_query_multi_parallel_callback {
        std::mutex lock;
        std::map<std::size_t, metadb_v2_rec_t> seen;
        void* prepare_context() override { return nullptr; }
        void on_record(std::size_t index, const metadb_v2_rec_t& rec, void*) override {
            std::lock_guard<std::mutex> g(lock);
            seen[index] = rec;
        }
        void release_context(void*) override {}
    } cb;
    metadb_impl::instance().queryMultiParallel(list, cb);
    ASSERT_EQ(cb.seen.size(), list.get_count());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const metadb_v2_rec_t& rec = cb.seen[rows + k];
        SCOPED_TRACE(cases[k].path + " subsong " + std::to_string(cases[k].subsong));
        ASSERT_EQ(rec.info.is_valid(), cases[k].size != 0);
        if (rec.info.is_valid()) {
            EXPECT_EQ(rec.info->stats().m_size, cases[k].size);
        }
    }
    EXPECT_STREQ(cb.seen[0].info->info().meta_value_by_name("title"), "0");
}

TEST_F(MetadbQueryMultiParallelWholeTable, LowMemoryModeReportsRecordsAndCachesNothing) {
    metadb2::set_low_memory_mode(true);
    title_callback cb(stored.get_count());
    metadb_impl::instance().queryMultiParallel(stored, cb);
    metadb2::set_low_memory_mode(false);
    for (std::size_t i = 0; i < rows; ++i) {
        ASSERT_EQ(cb.reports[i], 1) << i;
        ASSERT_EQ(cb.titles[i], std::to_string(i)) << i;
        metadb_v2_rec_t rec;
        ASSERT_FALSE(metadb_handle_impl::from(stored[i]).try_cached(rec)) << i;
    }
}

TEST(MetadbQueryMulti, CachedPositionsComeFirstThenTheRest) {
    temp_store store;
    metadb_handle_list_t list = make_list(4);
    metadb_handle_impl::from(list[2]).store_record({titled("c"), nullptr, nullptr});
    struct order final : metadb_query_multi_callback {
        std::vector<std::size_t> seen;
        void on_record(std::size_t i, const metadb_v2_rec_t&) override { seen.push_back(i); }
    } cb;
    metadb_impl::instance().queryMulti(list, cb);
    EXPECT_EQ(cb.seen, (std::vector<std::size_t>{2, 0, 1, 3}));
}

TEST(MetadbLowMemory, NothingIsCachedAndUpdatesAreWrittenAtOnce) {
    temp_store store;
    metadb2::set_low_memory_mode(true);
    metadb_handle_ptr h = metadb_handle_create(playable_location(unique_path("low").c_str(), 0));
    metadb_handle_list_t list;
    list.add_item(h);
    metadb2::update(list, {{titled("low"), nullptr, nullptr}});
    EXPECT_FALSE(metadb_handle_impl::from(h).cached_record().info.is_valid());
    // No flush: the row must already be there.
    EXPECT_EQ(metadb_test::sqlite3_run(store.path, "SELECT count(*) FROM metadb"), "1\n");
    EXPECT_STREQ(metadb_handle_impl::from(h).get_record().info->info().meta_value_by_name("title"), "low");
    metadb2::set_low_memory_mode(false);
}

} // namespace

// Handles: one object per location, records cached after one load, the list
// queries and low-memory mode.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/metadb_test_env.h"

#include <gtest/gtest.h>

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

// The start-up registration of the statistics index: in the real store, and
// against a manager that refuses it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "player/metadb/metadb_index_manager_impl.h"
#include "plugins/playcount/stats_index.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "sdk/service/exceptions.h"

namespace {

// The track is made before the index is registered, so the lookup at the end also shows that
// tracks already in the store are found through a newly added index.
TEST(StatsIndexRegistration, AddsTheIndexWithItsRetentionAndKeysTracks) {
    playcount_test::statistics_env env;
    metadb_handle_ptr song = env.track("Song");
    env.register_index();
    ASSERT_TRUE(playcount::active_mapping().is_valid());
    // The whole output is compared, so a second registered index would fail the test as surely as
    // a wrong retention would.
    EXPECT_EQ(metadb_test::sqlite3_run(env.store.path, "SELECT name, synced, retention FROM metadb_indexes"),
              "C653739F-14B3-4EF2-819B-A3E2883230AE|1|24192000000000\n");
    // The index keys stored tracks with the active mapping.
    const uint64_t key = *playcount::key_for_handle(*song);
    EXPECT_EQ(metadb2::metadb_index_manager_impl::instance()
                  .handles_by_hash(playcount::playcount_index_id, key)
                  .get_count(),
              1u);
}

// Stands in for an index manager whose add fails. Calls other than add and remove keep the
// inherited behaviour and reach the real manager.
class refusing_manager : public playcount_test::counting_index_manager {
public:
    void add(const service_ptr_t<metadb_index_client>&, const GUID& index_id, uint64_t retention) override {
        // The arguments are kept before the throw, so the test can still check what was asked for
        // after the call has failed.
        added = index_id;
        added_retention = retention;
        throw std::runtime_error("the index table is locked");
    }
    // Only noted, not forwarded: add never reached the real manager, so there is nothing there to
    // remove.
    void remove(const GUID& index_id) override { removed.push_back(index_id); }
    GUID added{};
    uint64_t added_retention = 0;
    std::vector<GUID> removed;
};

TEST(StatsIndexRegistration, RefusedAddRemovesTheIndexAndTellsTheUserOnce) {
    playcount_test::statistics_env env;
    service_ptr_t<refusing_manager> refusing = new service_impl_t<refusing_manager>();
    // The environment has already registered its counting manager. It is cleared first so that the
    // refusing one is the only manager registered with the test's core.
    env.core->clear_class(metadb_index_manager::class_guid);
    env.core->add(metadb_index_manager::class_guid, refusing.get_ptr());

    // The failure must end inside the registration: start-up goes on without the index, and the
    // user is told through the popup checked below.
    EXPECT_NO_THROW(env.register_index());
    EXPECT_EQ(refusing->added, playcount::playcount_index_id);
    EXPECT_EQ(refusing->added_retention, 24192000000000ull);
    ASSERT_EQ(refusing->removed.size(), 1u);
    EXPECT_EQ(refusing->removed[0], playcount::playcount_index_id);
    EXPECT_TRUE(env.popups.empty()) << "shown from the main thread's queue, not at once";
    env.queue->run_all();
    ASSERT_EQ(env.popups.size(), 1u);
    const std::string& text = env.popups[0].message;
    const std::string reason = "the index table is locked";
    // The message must end with the exception's own text and have something before it. The size is
    // checked first because substr with a wrapped start position would throw instead of failing
    // the expectation.
    ASSERT_GE(text.size(), reason.size());
    EXPECT_EQ(text.substr(text.size() - reason.size()), reason);
    EXPECT_GT(text.size(), reason.size());
    EXPECT_EQ(env.popups[0].title, "Information");
    // The mapping stays, and records read as none.
    EXPECT_TRUE(playcount::active_mapping().is_valid());
}

// Unlike a refused add, a manager that can't be found is not absorbed: the lookup's exception
// leaves register_index and reaches the caller.
TEST(StatsIndexRegistration, MissingManagerIsTheLookupFailure) {
    playcount_test::statistics_env env;
    env.core->clear_class(metadb_index_manager::class_guid);
    EXPECT_THROW(env.register_index(), exception_service_not_found);
}

} // namespace

// The query provider bound to playlists: the query's own sort clause, a
// sort text that stops parsing part-way, following tag changes, and the
// configuration it stores.
#include <gtest/gtest.h>

#include "player/titleformat/autoplaylist/query_autoplaylist_client.h"
#include "player/titleformat/autoplaylist/tests/support/autoplaylist_test_env.h"

using namespace autoplaylist_test;

namespace {

class QueryProvider : public env {};

TEST_F(QueryProvider, SortClauseOrdersTiesByIncomingOrder) {
    library.add(list_of({track("r3.flac", {{"genre", {"Rock"}}, {"rating", {"5"}}}),
                         track("r2.flac", {{"genre", {"Rock"}}, {"rating", {"4"}}}),
                         track("r1.flac", {{"genre", {"Rock"}}, {"rating", {"5"}}}),
                         track("r4.flac", {{"genre", {"Rock"}}, {"rating", {"2"}}}),
                         track("p1.flac", {{"genre", {"Pop"}}, {"rating", {"5"}}})}));
    make({playlist("rock")});
    manager().bind_query("genre HAS rock AND %rating% GREATER 3 SORT DESCENDING BY %rating%", "", 0,
                         autoplaylist_flag_keep_sorted);
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"r1.flac", "r3.flac", "r2.flac"}));
    // A new top rating goes to the top.
    const metadb_handle_ptr r0 = track("r0.flac", {{"genre", {"Rock"}}, {"rating", {"9"}}});
    library.add(list_of({r0}));
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"r0.flac", "r1.flac", "r3.flac", "r2.flac"}));
    // A tag change moves a track out.
    retag(r0, {{"genre", {"Rock"}}, {"rating", {"1"}}});
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"r1.flac", "r3.flac", "r2.flac"}));
}

TEST_F(QueryProvider, SortTextThatStopsParsingSortsByWhatWasRead) {
    library.add(list_of({track("x.flac", {{"artist", {"Miles Davis"}}, {"title", {"b"}}}),
                         track("y.flac", {{"artist", {"Miles Davis"}}, {"title", {"c"}}}),
                         track("z.flac", {{"artist", {"Miles Davis"}}, {"title", {"a"}}})}));
    make({playlist("miles")});
    manager().bind_query("miles davis", "%title%$if(", 0, autoplaylist_flag_keep_sorted);
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"z.flac", "x.flac", "y.flac"}));
}

TEST_F(QueryProvider, SettingsAndFactoryRoundTrip) {
    service_ptr_t<autoplaylist::query_autoplaylist_client> client =
        autoplaylist::make_query_client("miles davis", "%title%");
    service_ptr_t<autoplaylist::query_client_settings> asked;
    ASSERT_TRUE(client->service_query_t(asked));
    zcl::stringLite query, sort;
    asked->get_query_and_sort(query, sort);
    EXPECT_EQ(query.view(), "miles davis");
    EXPECT_EQ(sort.view(), "%title%");
    const std::vector<uint8_t> stored = autoplaylist::write_binding(0, *client);
    service_enum_t<autoplaylist_client_factory> factories;
    for (service_ptr_t<autoplaylist_client_factory> f; factories.next(f);) {
        if (f->provider_guid() != autoplaylist::query_provider_guid) continue;
        autoplaylist::memory_reader reader(std::vector<uint8_t>(stored.begin() + 20, stored.end()));
        autoplaylist_client::ptr made;
        f->make(made, reader, reader.remaining(), tamberlyne_io::g_abort_dummy);
        EXPECT_EQ(autoplaylist::write_binding(0, *made), stored);
        return;
    }
    FAIL() << "no factory for the query provider";
}

} // namespace

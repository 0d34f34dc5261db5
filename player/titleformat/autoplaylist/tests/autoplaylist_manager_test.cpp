// The autoplaylist manager and the stored form of a binding: bytes written
// and read back, binding and unbinding, the lock's answers, restoring from a
// property, and the settle timer.
#include <gtest/gtest.h>

#include "foundation/zcl/exceptions.h"
#include "player/titleformat/autoplaylist/query_autoplaylist_client.h"
#include "player/titleformat/autoplaylist/tests/support/autoplaylist_test_env.h"

using namespace autoplaylist_test;

namespace {

// Conversion to uint8_t keeps the bit pattern even where char is signed, so '\xF4' becomes 0xF4.
std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Lowest byte first: u32(50) gives 32 00 00 00 in hexadecimal.
std::string u32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return out;
}

// The provider's GUID as it lies in the property: the first three fields are little-endian, so
// 0x51B653F4 begins F4 53 B6 51, and the last eight bytes keep their order.
const std::string query_guid_bytes("\xF4\x53\xB6\x51\xD7\xA2\x10\x48\x99\xBD\x06\x72\x47\x12\x17\x5A", 16);

// Builds the expected bytes independently of the code under test: flags, provider GUID, then query
// and sort, each behind a four-byte length. An empty sort still takes its length field, so the
// shortest binding has 4 + 16 + 4 + 4 = 28 bytes.
std::string query_binding(uint32_t flags, const std::string& query, const std::string& sort) {
    return u32(flags) + query_guid_bytes + u32(static_cast<uint32_t>(query.size())) + query +
           u32(static_cast<uint32_t>(sort.size())) + sort;
}

class Autoplaylists : public env {
protected:
    Autoplaylists() {
        // The query "miles davis" matches a.flac and b.flac but not c.flac. The titles run against
        // the file names, so a sort by %title% visibly swaps the two.
        library.add(list_of({track("a.flac", {{"artist", {"Miles Davis"}}, {"title", {"So What"}}}),
                             track("b.flac", {{"artist", {"Miles Davis"}}, {"title", {"Blue in Green"}}}),
                             track("c.flac", {{"artist", {"John Coltrane"}}})}));
    }
    // One playlist whose property holds the given value.
    void make_stored(const std::string& value) {
        // The property is in place before the playlist exists and nothing is bound yet, which is
        // the state that restoring starts from.
        stored s = playlist("stored");
        s.properties[autoplaylist_key] = bytes(value);
        make({s});
    }
};

TEST_F(Autoplaylists, StoredFormBytes) {
    make({playlist("one"), playlist("two")});
    // A null sort is stored like an empty one, as a length of 0.
    manager().bind_query("miles davis", nullptr, 0, 1);
    const std::string plain = query_binding(1, "miles davis", "");
    // 4 flags + 16 GUID + 4 length + 11 query + 4 length = 39; the seven characters of %title%
    // make it 46 below.
    EXPECT_EQ(plain.size(), 39u);
    // Compared before settle is called: binding writes the property itself and does not wait for
    // the first refresh.
    EXPECT_EQ(property(0), bytes(plain));
    manager().bind_query("miles davis", "%title%", 1, 1);
    const std::string sorted = query_binding(1, "miles davis", "%title%");
    EXPECT_EQ(sorted.size(), 46u);
    EXPECT_EQ(property(1), bytes(sorted));
    ASSERT_TRUE(settle(0));
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(items(1), (std::vector<std::string>{"b.flac", "a.flac"})) << "sorted by title";
}

TEST_F(Autoplaylists, RestoresStoredValues) {
    struct restore_case {
        const char* label;
        std::string value;
        bool binds;
    };
    // The damaged values each break a different check: 4 + 15 = 19 bytes is one short of flags
    // plus GUID, a query length of 50 has 5 bytes behind it, and a sort length of 9 has 3. Extra
    // bytes at the end are no damage.
    const std::vector<restore_case> cases = {
        {"no sort", query_binding(0, "miles davis", ""), true},
        {"extra bytes after the sort", query_binding(0, "miles davis", "") + "junk", true},
        {"under 20 bytes", std::string("\x01\x00\x00\x00", 4) + query_guid_bytes.substr(0, 15), false},
        {"query length past the end", u32(0) + query_guid_bytes + u32(50) + "miles", false},
        {"sort length past the end", u32(0) + query_guid_bytes + u32(5) + "miles" + u32(9) + "%ti", false},
        {"unknown provider", u32(0) + std::string(16, '\x07') + u32(0) + u32(0), false},
    };
    // The library starts while no playlist has a stored binding, so its start-up pass has nothing
    // to restore and the explicit call in the loop does the work for each case.
    make({playlist("empty")});
    start_library();
    for (const restore_case& c : cases) {
        SCOPED_TRACE(c.label);
        make_stored(c.value);
        // Emptied for each case, since the number of lines is checked below.
        console->lines.clear();
        service_ptr_t<autoplaylist_restore> restore;
        ASSERT_TRUE(std_api_try_get(restore));
        // True does not mean that a binding was made: the damaged values give it too. False is the
        // answer before the library has started, as the next test shows.
        EXPECT_TRUE(restore->restore_from_property(0));
        EXPECT_EQ(manager().is_bound(0), c.binds);
        EXPECT_EQ(console->copy().size(), c.binds ? 0u : 1u);
        EXPECT_EQ(property(0), bytes(c.value)) << "restoring writes nothing";
        if (!c.binds) continue;
        ASSERT_TRUE(settle(0));
        EXPECT_EQ(items(0), (std::vector<std::string>{"a.flac", "b.flac"}));
        // Changing the flags writes the whole property anew from the bound provider, so "junk" is
        // gone afterwards.
        manager().set_flags_at(0, 2);
        EXPECT_EQ(property(0), bytes(query_binding(2, "miles davis", "")))
            << "the next write drops extra bytes";
        manager().unbind(0);
    }
}

TEST_F(Autoplaylists, StartUpPassRestoresWhenTheLibraryStarts) {
    make_stored(query_binding(0, "miles davis", ""));
    service_ptr_t<autoplaylist_restore> restore;
    ASSERT_TRUE(std_api_try_get(restore));
    // A refused restore leaves the playlist unbound but its property intact, so the start-up pass
    // can still bind it.
    EXPECT_FALSE(restore->restore_from_property(0)) << "the library has not started";
    EXPECT_FALSE(manager().is_bound(0));
    start_library();
    EXPECT_TRUE(manager().is_bound(0));
    EXPECT_EQ(timers->armed(), 1u) << "the settle timer";
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a.flac", "b.flac"}));
}

// A busy tick must set the count back to zero. The third tick is busy, so only ticks 4 to 6 make
// three idle ones in a row; a plain total would reach three at tick 4 and fail the check before
// tick 5.
TEST_F(Autoplaylists, SettleTimerCountsConsecutiveIdleTicks) {
    make_stored(query_binding(0, "miles davis", ""));
    start_library();
    ASSERT_EQ(timers->armed(), 1u);
    const bool busy_ticks[] = {false, false, true, false, false, false};
    for (int tick = 0; tick < 6; ++tick) {
        EXPECT_FALSE(autoplaylist::autoplaylists_settled()) << "before tick " << tick + 1;
        busy->busy = busy_ticks[tick];
        timers->fire();
    }
    EXPECT_TRUE(autoplaylist::autoplaylists_settled());
    // The timer disarms itself once settled, with no call from the test.
    EXPECT_EQ(timers->armed(), 0u);
}

TEST_F(Autoplaylists, BindingTwiceKeepsTheFirstProvider) {
    make({playlist("one")});
    manager().bind_client(provider, 0, 0);
    service_ptr_t<scripted_provider> other = new service_impl_t<scripted_provider>();
    EXPECT_THROW(manager().bind_client(other, 0, 0), exception_autoplaylist_already_owned);
    EXPECT_THROW(manager().bind_query("miles", nullptr, 0, 0), exception_autoplaylist_already_owned);
    EXPECT_EQ(manager().get_client(0).get_ptr(), provider.get_ptr());
    // There is only playlist 0, so index 1 is refused as a bad parameter and not as already owned.
    EXPECT_THROW(manager().bind_client(provider, 1, 0), zcl::exception_invalid_params);
}

TEST_F(Autoplaylists, UnbindKeepsTheEntriesAndDropsTheProperty) {
    make({playlist("one"), playlist("two", {track("x.flac", {})})});
    // Unbinding a playlist that was never bound is allowed and leaves its entries alone.
    manager().unbind(1);
    EXPECT_EQ(items(1), (std::vector<std::string>{"x.flac"}));
    provider->want({"a.flac", "c.flac"});
    manager().bind_client(provider, 0, 0);
    ASSERT_TRUE(settle(0));
    ASSERT_EQ(items(0), (std::vector<std::string>{"a.flac", "c.flac"}));
    manager().unbind(0);
    EXPECT_FALSE(manager().is_bound(0));
    EXPECT_FALSE(playlists->playlist_have_property(0, autoplaylist_key));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a.flac", "c.flac"}));
    // A mask of 0 shows that the lock went with the binding.
    EXPECT_EQ(playlists->playlist_lock_get_filter_mask(0), 0u);
    // An unbound playlist is reported by an exception, not by a null provider or zero flags, so
    // callers ask is_bound first.
    EXPECT_THROW(manager().get_client(0), exception_autoplaylist_not_owned);
    EXPECT_THROW(manager().get_flags_at(0), exception_autoplaylist_not_owned);
}

// Only the lowest flag bit changes the user's rights: 15 and 11 differ by 4, the bit that forbids
// reordering. 0xFFFFFFFE has every other bit set and still gives 11.
TEST_F(Autoplaylists, FlagsDecideWhatTheUserMayDo) {
    struct flags_case {
        uint32_t flags;
        uint32_t mask;
        bool reorder;
    };
    for (const flags_case c :
         {flags_case{1, 15, false}, flags_case{0, 11, true}, flags_case{0xFFFFFFFE, 11, true}}) {
        SCOPED_TRACE(c.flags);
        make({playlist("one"), playlist("two")});
        provider->want({"a.flac", "b.flac"});
        manager().bind_client(provider, 0, c.flags);
        ASSERT_TRUE(settle(0));
        EXPECT_EQ(manager().get_flags_at(0), c.flags);
        EXPECT_EQ(manager().get_flags(provider), c.flags);
        // Puts the four little-endian bytes together again. The top byte is widened to uint32_t
        // first, because 0xFF << 24 would overflow a signed int.
        EXPECT_EQ(property(0)[0] | property(0)[1] << 8 | property(0)[2] << 16 |
                      uint32_t{property(0)[3]} << 24,
                  c.flags);
        EXPECT_EQ(playlists->playlist_lock_get_filter_mask(0), c.mask);
        const std::size_t swap[] = {1, 0};
        EXPECT_EQ(playlists->playlist_reorder_items(0, swap, 2), c.reorder);
        // SIZE_MAX is the answer of a refused insertion; adding, removing and replacing are
        // refused under all the flags tried.
        EXPECT_EQ(playlists->playlist_insert_items(0, 0, list_of({track("c.flac", {})}),
                                                   zcl::bit_array_range(0, 0)),
                  SIZE_MAX);
        EXPECT_FALSE(playlists->playlist_remove_items(0, zcl::bit_array_one(0)));
        EXPECT_FALSE(playlists->playlist_replace_item(0, 0, track("c.flac", {})));
        EXPECT_EQ(items(0).size(), 2u);
        // The lock covers the contents only, so the playlist can be renamed and removed whatever
        // the flags are.
        EXPECT_TRUE(playlists->playlist_rename(0, "renamed", 7));
        EXPECT_TRUE(playlists->remove_playlists(zcl::bit_array_one(0)));
        EXPECT_EQ(playlists->get_playlist_count(), 1u);
        // Index 0 is now the unbound playlist "two"; the result of the wait is not checked.
        settle(0);
    }
}

// The two providers have the same texts, so only a comparison by object identity can tell them
// apart. An equal but unbound one counts as an invalid parameter.
TEST_F(Autoplaylists, GetFlagsComparesProviderObjects) {
    make({playlist("one"), playlist("two")});
    service_ptr_t<autoplaylist::query_autoplaylist_client> bound =
        autoplaylist::make_query_client("miles", "");
    service_ptr_t<autoplaylist::query_autoplaylist_client> equal =
        autoplaylist::make_query_client("miles", "");
    manager().bind_client(bound, 1, 3);
    EXPECT_EQ(manager().get_flags(bound), 3u);
    EXPECT_THROW(manager().get_flags(equal), zcl::exception_invalid_params);
    EXPECT_THROW(manager().set_flags(equal, 0), zcl::exception_invalid_params);
    manager().set_flags(bound, 1);
    EXPECT_EQ(manager().get_flags_at(1), 1u);
    EXPECT_EQ(playlists->playlist_lock_get_filter_mask(1), 15u) << "a new lock carries the new flags";
    settle(1);
}

// The query is compiled before anything is stored, so a parse error must leave no binding, no
// property and no lock.
TEST_F(Autoplaylists, InvalidQueryBindsNothing) {
    make({playlist("one")});
    EXPECT_ANY_THROW(manager().bind_query("artist HAS (", nullptr, 0, 0));
    EXPECT_FALSE(manager().is_bound(0));
    EXPECT_FALSE(playlists->playlist_have_property(0, autoplaylist_key));
    EXPECT_EQ(playlists->playlist_lock_get_filter_mask(0), 0u);
}

} // namespace

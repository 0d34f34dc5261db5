/*
 * Checks how the stored decoder order is brought in line with the registered inputs and how it is
 * then applied to opens. A test seeds the order or leaves it empty, registers inputs with add, and
 * calls priority.sync(), which rewrites the order; stored_order() shows the result. The later
 * tests set the order or the disabled list directly and go through sort_inputs or open, which read
 * those settings without a sync in between.
 */
#include <gtest/gtest.h>

#include "player/playback/tests/support/input_manager_fixture.h"

using namespace playback_test;

namespace {

const GUID A = make_guid(1), B = make_guid(2), C = make_guid(3), X = make_guid(9);

class DecoderOrder : public InputManagerFixture {};

// Both decoders are installed, so only the repetition can change the list. The later A is the one
// dropped; dropping the earlier one would give {B, A} and lower A's priority.
TEST_F(DecoderOrder, DuplicateKeepsFirstPlaceOnly) {
    store_order({A, B, A});
    add(input_spec::of(A, "a"));
    add(input_spec::of(B, "b"));
    priority.sync();
    EXPECT_EQ(stored_order(), (std::vector<GUID>{A, B}));
}

// One installed entry, here A, is enough for sync to remove the missing X.
TEST_F(DecoderOrder, UninstalledEntryLeavesTheOrder) {
    store_order({X, A});
    add(input_spec::of(A, "a"));
    priority.sync();
    EXPECT_EQ(stored_order(), (std::vector<GUID>{A}));
}

// With every listed decoder missing (their component not loaded this time)
// the order is not emptied: it keeps them until a later run finds one of its
// decoders installed again.
TEST_F(DecoderOrder, AnOrderOfMissingDecodersOnlyIsKeptUntilOneIsInstalled) {
    store_order({X, B});
    priority.sync();
    EXPECT_EQ(order.get(), (std::vector<GUID>{X, B}));
    EXPECT_EQ(stored_order(), (std::vector<GUID>{X, B}));
    add(input_spec::of(A, "a"));
    priority.sync(); // the new decoder goes first; the missing keep their places once more
    EXPECT_EQ(stored_order(), (std::vector<GUID>{A, X, B}));
    // The list this pass starts from, {A, X, B}, holds an installed decoder, so the rule that
    // spared X and B no longer applies and both are dropped.
    priority.sync();
    EXPECT_EQ(stored_order(), (std::vector<GUID>{A}));
}

TEST_F(DecoderOrder, NewEntryGoesFirstAndLastPlaceEntryGoesLast) {
    store_order({A});
    add(input_spec::of(A, "a"));
    add(input_spec::of(C, "late").last());
    // Registered after C, yet B ends up first: an unlisted input goes ahead of the stored A, while
    // one marked last() goes behind it.
    add(input_spec::of(B, "new"));
    priority.sync();
    EXPECT_EQ(stored_order(), (std::vector<GUID>{B, A, C}));
}

TEST_F(DecoderOrder, LegacyInputTakesTheNullPlaceAtTheEnd) {
    // Registered first on purpose: the null entry must still end up behind A, so registration
    // order does not explain the result.
    add(make_legacy_input({"old"}));
    add(input_spec::of(A, "a"));
    priority.sync();
    EXPECT_EQ(stored_order(), (std::vector<GUID>{A, zcl::guid_null}));
}

TEST_F(DecoderOrder, IsStoredAsLittleEndianCountAndGuidsThatAnotherStoreReadsBack) {
    add(input_spec::of(A, "a"));
    add(input_spec::of(B, "b"));
    priority.sync();
    // The second store reads from the folder, so the order has to be written out before it is
    // opened.
    env.store->flushPendingWrites();

    config_store_impl::options opts;
    opts.folder = env.folder;
    // Runs posted work at once on the calling thread, so the second store needs no message loop.
    opts.poster = [](std::function<void()> fn) { fn(); };
    service_ptr_t<config_store_impl> reread = new service_impl_t<config_store_impl>(opts);
    auto block = reread->getConfigBlob(decoder_order_key, nullptr);
    ASSERT_TRUE(block.is_valid());
    // The length is given because the literal holds zero bytes; without it the string would end
    // after the first byte. Count and two GUIDs make 4 + 16 + 16 = 36 bytes.
    std::string expected("\x02\x00\x00\x00", 4);
    // Registration order A, B; each new one goes before the list's first.
    expected.append(reinterpret_cast<const char*>(&A), 16);
    expected.append(reinterpret_cast<const char*>(&B), 16);
    EXPECT_EQ(std::string(static_cast<const char*>(block->data()), block->size()), expected);
}

TEST_F(DecoderOrder, SortDropsDisabledAndFollowsTheStoredOrder) {
    auto legacy = make_legacy_input({"old"});
    add(legacy);
    input_entry_list list{add(input_spec::of(A, "a")), add(input_spec::of(B, "b")), legacy,
                          add(input_spec::of(C, "c"))};
    // The list arrives as A, B, legacy, C. Following this order gives C, legacy, A, B, and
    // disabling B leaves three entries. The null GUID is what places the legacy input.
    order.set({C, zcl::guid_null, A, B});
    disabled.set({B});
    priority.sort_inputs(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(input_entry_get_input_guid(list[0]), C);
    EXPECT_EQ(list[1], legacy);
    EXPECT_EQ(input_entry_get_input_guid(list[2]), A);
    EXPECT_EQ(stored_order(), (std::vector<GUID>{C, zcl::guid_null, A, B})) << "disabling does not reorder";
}

TEST_F(DecoderOrder, DisablingTheNullGuidRemovesLegacyInputsFromOpens) {
    add(make_legacy_input({"old"}));
    const std::string path = env.write_file("x.old", "data");
    // Shows that the legacy input does open this path, so the failure below can only come from the
    // disabled list.
    EXPECT_EQ(title_of(open(input_decoder::class_guid, path)), "legacy");
    disabled.set({zcl::guid_null});
    try {
        open(input_decoder::class_guid, path);
        FAIL() << "opened a disabled legacy input";
    } catch (const tamberlyne_io::exception_io_unsupported_format& e) {
        EXPECT_STREQ(e.what(), "unsupported file format; decoder disabled by user");
    }
}

TEST_F(DecoderOrder, InputsOfInfoFiltersAreNotDecoders) {
    add(input_spec::of(A, "a"));
    // X is registered like any other input; only its mention in the filter's list_input_guids
    // keeps it out of the order.
    add(input_spec::of(X, "filter's own input"));
    class owning_filter : public info_filter {
    public:
        bool filter_read_info(const playable_location&, file_info&, abort_callback&) override { return true; }
        bool filter_write_info(const playable_location&, file_info&, abort_callback&) override {
            return true;
        }
        void before_writer_v2_operation(const char*, abort_callback&) override {}
        GUID get_guid() override { return make_guid(50); }
        GUID get_preferences_page() override { return zcl::guid_null; }
        void get_name(zcl::string_base& out) override { out.set_bounded("owner"); }
        void list_input_guids(std::vector<GUID>& out) override { out.push_back(X); }
        bool can_store_info() override { return false; }
        bool store_info(const playable_location&, const file_info&, abort_callback&) override {
            return false;
        }
        void commit_stored_info(const char*, abort_callback&) override {}
    };
    core().add<info_filter>(new service_impl_t<owning_filter>());
    priority.sync();
    EXPECT_EQ(stored_order(), (std::vector<GUID>{A}));
    input_entry_list all;
    manager.enum_inputs(all);
    EXPECT_EQ(all.size(), 2u) << "enum_inputs lists non-decoders too";
}

} // namespace

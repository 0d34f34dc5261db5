// What the track database registers at load, looked up the way the program
// finds it: by class through the service registry.
#include <gtest/gtest.h>

#include <string>

#include "foundation/zcl/format.h"
#include "player/metadb/metadb_gc.h"
#include "sdk/config/advconfig.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/initquit.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/titleformat/titleformat.h"

namespace {

// Class ids are spelled out here instead of being taken from the service classes, so an id changed
// over there is not silently followed by this test.
constexpr GUID index_manager_class = {
    0xB9633863, 0x2683, 0x4163, {0xA5, 0x8D, 0x26, 0x47, 0x5D, 0xB0, 0xE7, 0x9B}};
constexpr GUID metadb_class = {0x609D48C8, 0xC6A6, 0x4784, {0x8B, 0xBD, 0xFD, 0xD3, 0x2B, 0xF0, 0x74, 0x0E}};
constexpr GUID initquit_class = {
    0x113773C4, 0xB387, 0x4B48, {0x8B, 0xDF, 0xAB, 0x58, 0xBC, 0x6C, 0xE5, 0x38}};
constexpr GUID commandline_class = {0x550B3A19, 0x42A4, 0x4C0F, {0x91, 0xF2, 0x90, 0x55, 0x01, 0x89, 0xCB, 0xFF}};
constexpr GUID field_provider_class = {
    0x5923FA2A, 0x504B, 0x4022, {0xB2, 0x86, 0x00, 0x22, 0x75, 0x38, 0x45, 0x5E}};
constexpr GUID metadb_io_class = {
    0x64D18B80, 0x5E97, 0x40E4, {0xA3, 0x0C, 0xA4, 0x64, 0x0C, 0x60, 0xBC, 0xE5}};

std::size_t count_of(tam_testing::test_core_api& api, const GUID& cls) {
    return api.count_services(api.find_service_class(cls));
}

// The registry is built from the service factories linked into this test program, so the counts
// depend on what is linked. That is why the table holds lower bounds: further services of a class
// do not break the test, a lost registration does.
TEST(MetadbRegistrations, ServicesOfTheTrackDatabase) {
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    // The track database's start hook and the garbage collection's.
    const std::pair<GUID, std::size_t> classes[] = {
        {index_manager_class, 1}, {metadb_class, 1},         {initquit_class, 2},
        {commandline_class, 1},   {field_provider_class, 2}, {metadb_io_class, 1},
    };
    for (const auto& [cls, least] : classes)
        EXPECT_GE(count_of(api, cls), least) << zcl::guid_to_text(cls).c_str();

    // Exactly one handler takes "/garbage-collect"; the others pass it on.
    int takers = 0;
    service_enum_t<commandline_handler> handlers;
    // Every handler is asked, without stopping at the first that accepts, so a second taker would
    // show up as 2. The comparison adds 1 or 0.
    for (service_ptr_t<commandline_handler> h; handlers.next(h);)
        takers += h->on_token("/garbage-collect") == commandline_handler::handled;
    EXPECT_EQ(takers, 1);
    // on_token() really ran above, so the garbage collector's state is reset for the tests that
    // follow in this process. The check before it is an EXPECT, so a wrong count does not skip the
    // reset.
    metadb2::gc_reset_for_tests();
}

TEST(MetadbRegistrations, AdvancedSettingsEntries) {
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    struct entry_case {
        GUID guid;
        GUID parent;
        const char* name;
    };
    // Id, parent branch and name are what each setting must keep. Both entries are also expected
    // to be checkboxes that are off by default, with sort priority 0.
    const entry_case cases[] = {
        {{0x96957D51, 0x0822, 0x4DB1, {0xBF, 0x8E, 0x1E, 0x88, 0xD0, 0xEC, 0x3B, 0x55}},
         advconfig_branch_debugging,
         "Crash on tag read/write error"},
        {{0x6FC92FC1, 0xA326, 0x4FE0, {0xBA, 0x60, 0x61, 0x4A, 0xEA, 0xD0, 0x20, 0xB4}},
         advconfig_branch_tagging_general,
         "Preserve file creation and last modification time when rewriting tags"},
    };
    for (const entry_case& c : cases) {
        bool found = false;
        service_enum_t<advconfig_item> items;
        // The walk goes on after a match, so a second entry registered under the same id would be
        // checked as well.
        for (service_ptr_t<advconfig_item> item; items.next(item);) {
            if (item->get_guid() != c.guid) continue;
            found = true;
            EXPECT_EQ(item->get_parent(), c.parent) << c.name;
            EXPECT_EQ(item->get_sort_priority(), 0.0) << c.name;
            zcl::stringLite name;
            item->get_name(name);
            EXPECT_STREQ(name.c_str(), c.name);
            service_ptr_t<advconfig_checkbox_item_v2> box;
            // ASSERT, since box is used on the next line and stays null when the entry is not a
            // checkbox of this version.
            ASSERT_TRUE(item->service_query_t(box)) << c.name;
            EXPECT_FALSE(box->get_default_state()) << c.name;
        }
        // Without this a missing entry would pass unnoticed, as the loop would skip every item and
        // check nothing.
        EXPECT_TRUE(found) << c.name;
    }
}

} // namespace

// The scanner's commands as the program serves them: the context-menu item
// and the scan service from this module's own factories, in a test core with
// a track database I/O service that records what it is asked to do.
#include <gtest/gtest.h>

#include "player/metadb/metadb_handle_impl.h"
#include "sdk/input/input.h"
#include "player/tools/replaygain/scan_program.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/ui/contextmenu.h"

namespace {

// Notes the calls and carries nothing out: no file is read, no tag is written and no completion is
// sent. What follows a load therefore happens when the test calls the stored notify.
class recording_metadb_io : public tam_testing::test_metadb_io {
public:
    struct load_call {
        std::size_t tracks;
        uint32_t mode, op_flags;
        completion_notify::ptr notify;
    };
    struct update_call {
        std::size_t tracks;
        // Kept so that a test can run the filter on a file_info of its own and see what the update
        // would have done.
        service_ptr_t<file_info_filter> filter;
        uint32_t op_flags;
    };
    std::vector<load_call> loads;
    std::vector<update_call> updates;

    void load_info_async(const metadb_handle_list_t& handles, uint32_t mode, platform::window_handle,
                         uint32_t op_flags, completion_notify::ptr notify) override {
        loads.push_back({handles.get_count(), mode, op_flags, notify});
    }
    void update_info_async(const metadb_handle_list_t& handles, service_ptr_t<file_info_filter> filter,
                           platform::window_handle, uint32_t op_flags, completion_notify::ptr) override {
        updates.push_back({handles.get_count(), filter, op_flags});
    }
};

// This module's factory of a class whose instance passes the check.
template <typename I, typename F> service_factory_base* own_factory(F matches) {
    // Walks the list in which factories link themselves. Other services are in it too, so the
    // class GUID is compared before anything is created.
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (f->get_class_guid() != I::class_guid) continue;
        service_ptr made;
        // The check needs a live object, so one is made for each candidate and released at the end
        // of the turn; what is returned is the factory, not the instance.
        f->instance_create(made);
        service_ptr_t<I> typed;
        // The query comes first because matches() dereferences the typed pointer.
        if (made->service_query_t(typed) && matches(*typed)) return f;
    }
    // Null when no factory matches.
    return nullptr;
}

// The GUID of the item's first command. Together with the count of five it picks this menu item
// out from others of the same service class.
constexpr GUID scan_tracks_command = {0x487DAED1, 0x02FB, 0x4336, {0xA8, 0x13, 0x5E, 0x90, 0x31, 0x7A, 0xB0, 0x41}};

class ReplayGainProgramCommands : public ::testing::Test {
protected:
    ReplayGainProgramCommands() {
        core.pin_main_thread();
        // Factories are added one by one, so the test core serves the two under test and not
        // whatever else is linked in.
        core.add_factory(own_factory<contextmenu_item>(
            [](contextmenu_item& i) { return i.item_count() == 5 && i.item_guid(0) == scan_tracks_command; }));
        core.add_factory(own_factory<replaygain_scanner_process>([](replaygain_scanner_process&) { return true; }));
        // The fixture keeps a typed reference to read the recorded calls, and the core gets a
        // second reference to the same object under the interface the commands use.
        io = new service_impl_t<recording_metadb_io>();
        core.add(service_ptr_t<metadb_io>(io.get_ptr()));
        saved = g_core_api;
        // Has to come before the enumeration below, which is meant to find the item in the test
        // core. The earlier pointer goes back in the destructor.
        g_core_api = &core;
        service_enum_t<contextmenu_item> e;
        e.next(item);
    }
    ~ReplayGainProgramCommands() override { g_core_api = saved; }

    // The paths depend on the index alone, so tracks(1)[0] names the same location as the first of
    // tracks(2).
    static metadb_handle_list_t tracks(std::size_t n) {
        metadb_handle_list_t out;
        for (std::size_t i = 0; i < n; ++i)
            out.add_item(metadb_handle_create(
                playable_location(("file:///rg-program/" + std::to_string(i) + ".flac").c_str(), 0)));
        return out;
    }

    // Declared first and so destroyed last: the item and the I/O service drop their references
    // while the core still exists.
    tam_testing::test_core_api core;
    service_ptr_t<recording_metadb_io> io;
    service_ptr_t<contextmenu_item> item;
    core_api_interface* saved = nullptr;
};

TEST_F(ReplayGainProgramCommands, ItemsSitInTheReplayGainPopupAndFoldersAreHiddenByDefault) {
    // An enumeration that found nothing leaves the item empty, and the calls below would go
    // through a null pointer.
    ASSERT_TRUE(item.is_valid());
    zcl::stringLite path, name;
    item->item_default_path(2, path);
    item->item_name(2, name);
    EXPECT_STREQ(path.c_str(), "ReplayGain");
    EXPECT_STREQ(name.c_str(), "Scan as albums (by tags)");
    // Command 3, the scan by folders, is the one that starts out hidden; the other four are shown.
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(item->item_state(i),
                  i == 3 ? contextmenu_item::state_default_off : contextmenu_item::state_default_on)
            << i;
}

TEST_F(ReplayGainProgramCommands, RemoveRunsTheTagUpdateWithTheRemovingFilter) {
    ASSERT_TRUE(item.is_valid());
    // Index 4 is the remove command. It goes to the tag update directly, without loading info
    // first.
    item->execute_by_guid(4, GUID{}, tracks(2), GUID{});
    ASSERT_EQ(io->updates.size(), 1u);
    EXPECT_EQ(io->updates[0].tracks, 2u);
    EXPECT_EQ(io->updates[0].op_flags, 0u);
    file_info_impl info;
    replaygain_record set;
    set.track_gain = -3.5f;
    set.track_peak = 0.9f;
    info.store_replaygain(set);
    // The recorder never applied the filter, so it is run by hand on a record with two values set;
    // true means the tags changed.
    EXPECT_TRUE(io->updates[0].filter->apply_filter(tracks(1)[0], {}, info));
    EXPECT_EQ(replaygain_count_set(info.load_replaygain()), 0u);
}

TEST_F(ReplayGainProgramCommands, ScanLoadsTheInfoFirstAndAFailedLoadScansNothing) {
    auto scanner = replaygain_scanner_process::get();
    scanner->scan(tracks(3), replaygain_scanner_process::scan_tracks, false);
    scanner->scan(tracks(2), replaygain_scanner_process::scan_single_album, true);
    // No load has completed yet, so each scan call has issued its own load and is waiting for it.
    // Had the second call waited for the first, there would be one entry.
    ASSERT_EQ(io->loads.size(), 2u);
    EXPECT_EQ(io->loads[0].tracks, 3u);
    EXPECT_EQ(io->loads[0].mode, 0u);
    EXPECT_EQ(io->loads[0].op_flags, 0u);
    // A quiet scan passes flag 4 to the load, where the ordinary one passes 0.
    EXPECT_EQ(io->loads[1].op_flags, 4u) << "quiet";
    // A cancelled or failed load ends the command: no window, no update.
    io->loads[0].notify->on_completion(1);
    EXPECT_TRUE(io->updates.empty());
}

} // namespace

// Tracks through the window layer's clipboard: copied by the player and read
// as another program reads it, and pasted from another program's data.
#include "player/playlists/incoming/ui_data_object.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/testing/driver.h"
#include "player/playlists/incoming/tests/support/track_database_fixture.h"
#include "sdk/ui/ole_transfer.h"

using namespace tamberlyne_playlists;

namespace {

// Takes what parse_dropped_items hands over, either locations or tracks. on_locations replaces the
// earlier list, while on_tracks appends paths to it.
class received final : public dropped_items_receiver {
public:
    void on_locations(const std::vector<std::string>& items) override { locations = items; }
    void on_tracks(const metadb_handle_list_t& items) override {
        for (std::size_t i = 0; i < items.get_count(); ++i)
            tracks.emplace_back(items[i]->get_location().get_path());
    }
    std::vector<std::string> locations, tracks;
};

class UiTransfer : public transfer_test::track_database_fixture {
protected:
    UiTransfer() : track_database_fixture("ui-transfer") {}
    // Empties the clipboard while the driver member and the track database are still there, since
    // both go after this body has run. It also happens when an ASSERT ends the test early.
    ~UiTransfer() override { ui::OleSetClipboard(nullptr); }
    std::string file(const std::string& name) {
        std::ofstream(folder + "/" + name) << "x";
        return "file://" + folder + "/" + name;
    }

    ui::test::Driver driver;
};

TEST_F(UiTransfer, CopiedTracksAreReadByOtherProgramsAndPastedBack) {
    // The name holds bytes outside ASCII, so the file list and the pasted location are both
    // checked for carrying them unchanged.
    const std::string a = file("\xC3\xA4.flac");
    data_object::ptr object =
        ole_transfer::get()->create_tracks_dataobject(tracks({a, "http://radio.example/s"}));
    ASSERT_EQ(ui::OleSetClipboard(ui_data_object_of(object).get()), ui::S_OK);

    const ui::UINT own = ui::RegisterClipboardFormat(data_format_playable_locations);
    EXPECT_TRUE(ui::IsClipboardFormatAvailable(own));
    EXPECT_TRUE(ui::IsClipboardFormatAvailable(ui::CF_HDROP));
    EXPECT_TRUE(ui::IsClipboardFormatAvailable(ui::CF_UNICODETEXT));
    std::vector<std::string> names;
    for (const ui::clipboard_format& f : driver.clipboard()) {
        names.push_back(f.name.empty() ? std::to_string(f.format) : f.name);
        // The file list holds one path although two tracks were copied: a stream has no local file
        // to offer.
        if (f.format == ui::CF_HDROP)
            EXPECT_EQ(ui::paths_from_hdrop(f.bytes), (std::vector<std::string>{folder + "/\xC3\xA4.flac"}));
    }
    // The player's own formats come first, then the standard ones, which have no name and appear
    // by number: "15" is the file list and "13" the Unicode text.
    EXPECT_EQ(names,
              (std::vector<std::string>{data_format_playable_locations, data_format_kbl_tracks, "15", "13"}));

    ui::com_ptr<ui::IDataObject> pasted;
    ASSERT_EQ(ui::OleGetClipboard(pasted.put()), ui::S_OK);
    metadb_handle_list_t back;
    ASSERT_EQ(ole_transfer::get()->parse_tracks(*data_object_of_ui(pasted.get()), back), data_result::ok);
    // Both tracks return, the stream included, so they cannot have come from the file list.
    ASSERT_EQ(back.get_count(), 2u);
    EXPECT_EQ(std::string(back[0]->get_location().get_path()), a);
}

TEST_F(UiTransfer, AnotherProgramsFileListIsPastedAsLocations) {
    // Only a file list is offered, as a file manager would do, so the paste has to go through
    // player_side and its translation of formats.
    driver.set_clipboard({{ui::CF_HDROP, "", ui::hdrop_bytes({folder + "/one.flac", folder + "/two.flac"})}});
    ui::com_ptr<ui::IDataObject> pasted;
    ASSERT_EQ(ui::OleGetClipboard(pasted.put()), ui::S_OK);
    data_object::ptr object = data_object_of_ui(pasted.get());
    // Both start at values other than the expected ones, so the checks fail if check_dataobject
    // leaves them unwritten.
    uint32_t effect = 0;
    bool native = true;
    ASSERT_EQ(ole_transfer::get()->check_dataobject(*object, effect, native), data_result::ok);
    EXPECT_EQ(effect, drop_effect::link);
    EXPECT_FALSE(native);
    received r;
    ASSERT_EQ(ole_transfer::get()->parse_dropped_items(*object, r), data_result::ok);
    EXPECT_EQ(r.locations, (std::vector<std::string>{folder + "/one.flac", folder + "/two.flac"}));
    EXPECT_EQ(object->query_get_data(data_format(data_format_kbl_tracks)), data_result::bad_format);
}

} // namespace

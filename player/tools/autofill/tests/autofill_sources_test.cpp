// The auto-fill engine over the player's tracks: file names in their display
// form, the "other fields" script on the track's info with pending edits,
// and the clipboard.
#include "player/tools/autofill/autofill_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "sdk/testing/test_core_api.h"

using namespace autofill;

namespace {

// Pending edits: the artist of every track with info becomes "Edited".
class editing_source : public file_info_filter {
public:
    // Counts the call before looking at edit, so refused calls are counted as well. Returning
    // false leaves the info untouched.
    bool apply_filter(const metadb_handle_ptr&, const tamberlyne_io::t_filestats&, file_info& info) override {
        ++calls;
        if (!edit) return false;
        info.replace_meta_field("artist", "Edited");
        return true;
    }
    int calls = 0;
    bool edit = true;
};

class AutoFillSources : public ::testing::Test {
protected:
    // Without a title no record is stored, which gives a track that has no info. Pass an artist
    // whenever a title is passed, since it goes straight into the info.
    metadb_handle_ptr track(const std::string& path, const char* title = nullptr, const char* artist = nullptr) {
        metadb_handle_ptr h = metadb::get()->handle_create(path.c_str(), 0);
        if (title) {
            file_info_impl info;
            info.append_meta_field("title", title);
            info.append_meta_field("artist", artist);
            metadb_handle_impl::from(h).store_record(
                {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
        }
        return h;
    }
    // The field table is empty, so pattern names stand for themselves. The source kind is set
    // before the pattern, and the rows are copied out because the engine ends with this function.
    std::vector<AutoFillRow> rows(const player_track_sources& sources, std::size_t count, AutoFillSource kind,
                                  const std::string& pattern) {
        CAutoFillCommon engine(count, {}, sources.function(), read_clipboard_text);
        engine.setSourceKind(kind);
        engine.setPatternAndSource(pattern);
        engine.fetchAllData(4);
        std::vector<AutoFillRow> out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(engine.getRow(i));
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the test core comes up before
    // the store and the filter and goes away after them.
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    tool_test::scoped_store store;
    // Shared with the sources under test, so a test can flip edit or read calls while they are in
    // use.
    service_ptr_t<editing_source> edits = new service_impl_t<editing_source>();
};

TEST_F(AutoFillSources, FileNamesAreTheDisplayPathsTail) {
    const metadb_handle_list_t tracks{track("file:///music/Artist/Album/01_-_My_Song.mp3")};
    player_track_sources sources(tracks, edits);
    EXPECT_EQ(sources.sourceOf(0, AutoFillSource::fileName), "/music/Artist/Album/01_-_My_Song.mp3");
    const auto r = rows(sources, 1, AutoFillSource::fileName, "%artist%/%album%/%title%");
    EXPECT_EQ(r[0].source, "Artist/Album/01 - My Song");
    EXPECT_EQ(r[0].values, (value_map{{"album", "Album"}, {"artist", "Artist"}, {"title", "01 - My Song"}}));
}

TEST_F(AutoFillSources, OtherFieldsSeeThePendingEdits) {
    const metadb_handle_list_t tracks{track("file:///m/a.mp3", "Song", "Singer"), track("file:///m/none.mp3")};
    player_track_sources sources(tracks, edits);
    EXPECT_EQ(sources.sourceOf(0, AutoFillSource::otherFields), "") << "no script yet";
    sources.setOtherFieldsScript("%artist% - %title%");
    EXPECT_EQ(sources.sourceOf(0, AutoFillSource::otherFields), "Edited - Song");
    // No new script is set here: sourceOf asks the filter again on the next call, so a change in
    // the pending edits shows at once.
    edits->edit = false;
    EXPECT_EQ(sources.sourceOf(0, AutoFillSource::otherFields), "Singer - Song");
    // A track without info is formatted as it is; the edits are not asked.
    const int asked = edits->calls;
    // The missing artist is formatted as "?", and the missing title falls back to the file name
    // without its extension.
    EXPECT_EQ(sources.sourceOf(1, AutoFillSource::otherFields), "? - none");
    EXPECT_EQ(edits->calls, asked);

    edits->edit = true;
    // The script set above produces "Edited - Song", and the same text used as a pattern takes it
    // apart again.
    const auto r = rows(sources, 1, AutoFillSource::otherFields, "%artist% - %title%");
    EXPECT_EQ(r[0].values, (value_map{{"artist", "Edited"}, {"title", "Song"}}));

    sources.setOtherFieldsScript("$if(");
    EXPECT_EQ(sources.sourceOf(0, AutoFillSource::otherFields), "") << "a script that does not compile";
    // A null script switches the source off, with the same empty result as before the first script
    // was set.
    sources.setOtherFieldsScript(nullptr);
    EXPECT_EQ(sources.sourceOf(0, AutoFillSource::otherFields), "");
}

TEST_F(AutoFillSources, ClipboardLinesGoToTheTracksInOrder) {
    platform::message_loop loop; // the clipboard belongs to a thread with windows
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    ui::EmptyClipboard();
    // The text is written between open and close, and read back only after the close.
    ui::set_clipboard_text("a - 1\r\nb - 2\r\n");
    ui::CloseClipboard();
    EXPECT_EQ(read_clipboard_text(), "a - 1\r\nb - 2\r\n");
    const metadb_handle_list_t tracks{track("file:///c/1.mp3"), track("file:///c/2.mp3"), track("file:///c/3.mp3")};
    player_track_sources sources(tracks, edits);
    const auto r = rows(sources, 3, AutoFillSource::clipboardLines, "%title% - %tracknumber%");
    EXPECT_EQ(r[0].values, (value_map{{"title", "a"}, {"tracknumber", "1"}}));
    EXPECT_EQ(r[1].values, (value_map{{"title", "b"}, {"tracknumber", "2"}}));
    // The text ends with a line break, so the third track is given an empty line and gets no
    // values.
    EXPECT_TRUE(r[2].values.empty());
}

} // namespace

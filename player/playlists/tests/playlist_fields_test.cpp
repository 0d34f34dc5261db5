#include <string>
#include <vector>

#include "player/playlists/tests/playlist_test_support.h"
#include "player/titleformat/titleformat_compiler_impl.h"

using namespace playlist_test;

namespace {

class PlaylistFields : public fixture {
protected:
    PlaylistFields() { core.add(titleformat_compiler::class_guid, &titleformat_compiler_instance()); }

    std::string format(std::size_t playlist, std::size_t item, const char* pattern, uint32_t level = 1,
                       titleformat_hook* hook = nullptr) {
        service_ptr_t<titleformat_object> script;
        if (pattern) titleformat_compiler_instance().compile(script, pattern);
        zcl::stringLite out;
        manager->playlist_item_format_title(playlist, item, out, script, hook, nullptr, level);
        return out.c_str();
    }
    // Names of tracks whose (empty) information is at hand, so that
    // formatting them reads no database.
    std::vector<std::string> names(std::vector<std::string> out) {
        for (const std::string& n : out) {
            metadb_handle_ptr h = track(n);
            static_cast<metadb_handle_impl*>(h.get_ptr())->store_record(metadb_v2_rec_t{});
            m_known.push_back(h);
        }
        return out;
    }
    std::vector<std::string> names(std::size_t count) {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < count; ++k)
            out.push_back("t" + std::to_string(k));
        return names(out);
    }
    std::vector<metadb_handle_ptr> m_known;
};

TEST_F(PlaylistFields, PositionsArePaddedToTheDigitsOfTheCount) {
    make({{"long", names(120)}, {"short", names(9)}, {"ten", names(10)}});
    const struct {
        std::size_t playlist, item;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {0, 4, "%list_index%", "005"},
        {0, 4, "%PLAYLIST_NUMBER%", "005"},
        {0, 4, "%_playlist_number%", "5"},
        {0, 119, "%list_index%", "120"},
        {0, 3, "%list_total%/%_Playlist_Total%", "120/120"},
        {1, 4, "%list_index%", "5"},
        {2, 0, "%list_index%", "01"},
        {2, 10, "%list_index%", "NEIN"},
        {7, 0, "%list_index%", "NEIN"},
        {0, 0, nullptr, "NJET"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.playlist, c.item, c.pattern), c.expected) << c.playlist << ":" << c.item << " " << c.pattern;
}

TEST_F(PlaylistFields, QueueFieldsNeedALevelAndAQueuedEntry) {
    make({{"a", names({"x", "y", "z"})}});
    manager->queue_add_playlist_item(0, 0);
    manager->queue_add_playlist_item(0, 1);
    manager->queue_add_playlist_item(0, 2);
    manager->queue_add_playlist_item(0, 0);
    manager->queue_add_playlist_item(0, 1);
    const char* all = "%queue_indexes%|%queue_index%|%queue_total%|[%queue_index%]";
    EXPECT_EQ(format(0, 1, all), "2,5|2|5|2");
    EXPECT_EQ(format(0, 2, all), "3|3|5|3");
    // Level 0 hides the queue even for a queued entry; the fields are then
    // not defined, so an optional block drops them.
    EXPECT_EQ(format(0, 1, all, 0), "?|?|?|");
    manager->queue_remove_by_mask(zcl::bit_array_true());
    EXPECT_EQ(format(0, 1, all), "?|?|?|");
}

// Answers one field of its own and lets the others through.
class caller_hook : public titleformat_hook {
public:
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length, bool& found) override {
        if (std::string(name, length) != "list_total") return false;
        out->write(titleformat_inputtypes::unknown, "mine");
        found = true;
        return true;
    }
    bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                          bool&) override {
        return false;
    }
};

TEST_F(PlaylistFields, TheCallersHookIsAskedFirst) {
    make({{"a", names({"x", "y"})}});
    caller_hook hook;
    EXPECT_EQ(format(0, 1, "%list_total% %list_index% %filename%", 1, &hook), "mine 2 y");
}

} // namespace

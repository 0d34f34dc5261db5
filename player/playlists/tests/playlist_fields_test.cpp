#include <string>
#include <thread>
#include <vector>

#include "player/playlists/playlist_setting_listener.h"
#include "player/playlists/tests/playlist_test_support.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "sdk/playlist/playlist.h"
#include "sdk/titleformat/titleformat_config.h"

using namespace playlist_test;

namespace {

class PlaylistFields : public fixture {
protected:
    PlaylistFields() { core.add(titleformat_compiler::class_guid, &titleformat_compiler_instance()); }

    // The program's stored patterns, the playlist's default display format
    // among them.
    void add_stored_patterns() {
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == titleformat_config::class_guid) core.add_factory(f);
    }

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
        // No script and no stored default display format.
        {0, 0, nullptr, "NJET"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.playlist, c.item, c.pattern), c.expected)
            << c.playlist << ":" << c.item << " " << c.pattern;
}

TEST_F(PlaylistFields, WithoutAScriptTheStoredDefaultFormatIsUsedAndHandedBack) {
    add_stored_patterns();
    make({{"long", names(120)}});
    service_ptr_t<titleformat_object> script;
    zcl::stringLite out;
    manager->playlist_item_format_title(0, 4, out, script, nullptr, nullptr, 1);
    // The tracks have no tags: the title falls back to the file name, and a
    // track without information has no length. Line breaks of a script are
    // not output.
    EXPECT_EQ(std::string(out.c_str()), "005. t4\t?");
    ASSERT_TRUE(script.is_valid());
    service_ptr_t<titleformat_object> stored;
    ASSERT_TRUE(titleformat_config_get_compiled(titleformat_patterns::playlist, stored));
    EXPECT_EQ(script.get_ptr(), stored.get_ptr());
}

// Counts the notices of a new default format.
class format_listener : public playlist_callback_impl_base {
public:
    using playlist_callback_impl_base::playlist_callback_impl_base;
    void on_default_format_changed() override { ++heard; }
    int heard = 0;
};

TEST_F(PlaylistFields, ChangingTheDefaultFormatTellsTheListenersThatAskedForIt) {
    add_stored_patterns();
    make({{"a", names(3)}});
    core.add<config_change_listener>(new service_impl_t<playlist_setting_listener>(*manager));
    format_listener asked(playlist_flag_default_format_changed);
    format_listener not_asked(playlist_flag_items_added);
    titleformat_config::ptr pattern;
    ASSERT_TRUE(titleformat_config_find(titleformat_patterns::playlist, pattern));
    pattern->set("%list_index%: %filename%");
    EXPECT_EQ(asked.heard, 1);
    EXPECT_EQ(not_asked.heard, 0);
    service_ptr_t<titleformat_object> script;
    zcl::stringLite out;
    manager->playlist_item_format_title(0, 1, out, script, nullptr, nullptr, 1);
    EXPECT_EQ(std::string(out.c_str()), "2: t1");

    // Off the main thread the change is stored but nobody is told.
    std::thread([&] { pattern->set("%filename%"); }).join();
    EXPECT_EQ(asked.heard, 1);
    // Other settings do not concern playlists.
    titleformat_config::ptr other;
    ASSERT_TRUE(titleformat_config_find(titleformat_patterns::copy_command, other));
    other->set("x");
    EXPECT_EQ(asked.heard, 1);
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
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                       bool& found) override {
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

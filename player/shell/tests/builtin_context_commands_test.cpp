// The program's own context commands (Play, Open containing folder, the
// clipboard commands) and tracks as text, through the real copy-command
// pattern, the real title-format compiler and the window layer's clipboard.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playlists/incoming/ui_data_object.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "player/shell/menus/context/builtin_context_commands.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "player/shell/menus/main/mainmenu_builder.h"
#include "player/shell/menus/context/tracks_to_text.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/kbl_utils.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/titleformat/titleformat_config.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/ui/menu_helpers.h"
#include "sdk/ui/ole_transfer.h"

using namespace tlyn_shell;

namespace {

// Supplies one field.
class field_hook final : public titleformat_hook {
public:
    // The next hook is kept as a plain pointer and may be null. It is not owned, so it has to live
    // at least as long as this object.
    field_hook(const char* name, std::string value, titleformat_hook* next)
        : m_name(name), m_value(std::move(value)), m_next(next) {}
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                       bool& found) override {
        // The name comes with a length, so it is compared as exactly that many characters and not
        // read up to a terminating null.
        if (std::string(name, length) == m_name) {
            out->write(titleformat_inputtypes::meta, m_value.c_str());
            found = true;
            return true;
        }
        // A field with another name goes down the chain. At the end of the chain the answer is
        // false and found is left as the caller set it.
        return m_next && m_next->process_field(out, name, length, found);
    }
    bool process_function(titleformat_text_out* out, const char* name, std::size_t length,
                          titleformat_hook_function_params* params, bool& found) override {
        return m_next && m_next->process_function(out, name, length, params, found);
    }

private:
    std::string m_name, m_value;
    titleformat_hook* m_next;
};

// A track with a title, formatted through the script it is given.
class titled_handle : public sdk_test::location_handle {
public:
    titled_handle(const char* path, std::string title)
        : location_handle(playable_location(path, 0)), m_title(std::move(title)) {}
    // Puts its own hook in front of the one it is given. For a playlist item the lookup order is
    // thus title, then list_index, then the caller's hook. The hook lives on the stack, which is
    // enough because it is needed only while run is working.
    bool format_title(titleformat_hook* hook, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override {
        field_hook title("title", m_title, hook);
        script->run(&title, out, filter);
        return true;
    }

private:
    std::string m_title;
};

metadb_handle_ptr track(const char* path, const char* title) {
    return new service_impl_t<titled_handle>(path, title);
}

// One active playlist of five tracks, 1, 2 and 4 selected.
class one_playlist : public tam_testing::empty_playlist_manager {
public:
    // items and selected are parallel: selected needs an entry for each item, as the enumeration
    // reads both with the same index.
    std::vector<metadb_handle_ptr> items;
    std::vector<bool> selected;
    // Position of the active playlist. A test sets it to SIZE_MAX for the case without an active
    // playlist.
    std::size_t active = 0;

    std::size_t get_playlist_count() override { return 1; }
    std::size_t get_active_playlist() override { return active; }
    std::size_t playlist_get_item_count(std::size_t) override { return items.size(); }
    void playlist_enum_items(std::size_t, playlist_enum_callback& callback,
                             const zcl::bit_array& mask) override {
        // The mask is asked first, so items outside it are neither reported nor looked up in
        // selected. A false from the callback ends the enumeration early.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (mask.get(i) && !callback.on_item(i, items[i], selected[i])) return;
    }
    void playlist_item_format_title(std::size_t, std::size_t item, zcl::string_base& out,
                                    service_ptr_t<titleformat_object>& script, titleformat_hook* hook,
                                    titleformat_output_filter* filter, uint32_t level) override {
        // One entry per call, so a test can check both how many items were formatted through the
        // playlist and at which level.
        levels.push_back(level);
        // Positions count from 0 inside the program and from 1 in the text: item 1 gives
        // list_index "2". The field exists only on this path, so a number in the result proves
        // that the track was formatted as a playlist item.
        field_hook index("list_index", std::to_string(item + 1), hook);
        items[item]->format_title(&index, out, script.get_ptr(), filter);
    }
    std::vector<uint32_t> levels;
};

// Does nothing except record what is played, so a test can run Play without any output.
class test_playback_internal : public playback_control_internal {
public:
    void init() override {}
    void shutdown() override {}
    void resume(bool) override {}
    void save_state() override {}
    void play_now(const metadb_handle_ptr& t, std::size_t playlist, std::size_t item) override {
        played.push_back(t->get_location().get_path() + std::string(" ") +
                         std::to_string(playlist == SIZE_MAX) + std::to_string(item == SIZE_MAX));
    }
    void smart_stop() override {}
    void stop_internal(int) override {}
    std::vector<std::string> played;
};

// Track handles for what the clipboard hands back.
class handle_maker : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    // Creates a new handle for each request, so tracks read back from the clipboard have to be
    // compared by location and not by handle.
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = sdk_test::make_handle(location.get_path(), location.get_subsong());
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

// Copies the factories of one class from the list of those linked into the test program to the
// test's own api. This is how the tests get the real implementations instead of fakes.
void add_program_services(tam_testing::test_core_api& api, const GUID& cls) {
    std::vector<service_factory_base*> all;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == cls) all.push_back(f);
    // The list can only be walked forwards, so the factories are collected first and then added
    // from the last to the first.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        api.add_factory(*it);
}

class builtin_commands_test : public ::testing::Test {
protected:
    // Cached shortcuts, menu state and group indexes are dropped before any service is added. The
    // members have initializers and are complete when this body runs, so they can be registered
    // here.
    builtin_commands_test() {
        keyboard_shortcuts_unload();
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
        for (const GUID& cls :
             {contextmenu_group::class_guid, contextmenu_group_paths::class_guid,
              contextmenu_item::class_guid, contextmenu_builder::class_guid,
              keyboard_shortcut_service::class_guid, titleformat_config::class_guid,
              titleformat_compiler::class_guid, ole_transfer::class_guid, kbl_utils::class_guid})
            add_program_services(env.api, cls);
        // These four classes are not in the list above: playback, playlists and track handles come
        // from the doubles held by the fixture, which the tests can fill and inspect.
        env.api.add<playback_control>(playback);
        env.api.add<playback_control_internal>(internal);
        env.api.add<playlist_manager>(playlists);
        env.api.add<metadb>(handles);
        // Fixes Shift as not pressed, so the results do not depend on the keyboard of the machine
        // that runs the tests. The destructor takes the query out again.
        set_shift_state_query([] { return false; });
    }
    ~builtin_commands_test() override {
        set_shift_state_query(nullptr);
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
    }

    // What the command shows for the tracks: its label, or "" when hidden.
    std::string shown(const GUID& command, const metadb_handle_list_t& tracks, const GUID& caller,
                      uint32_t* flags = nullptr) {
        // One service can hold several commands, so the lookup gives the service together with the
        // index of the command in it.
        service_ptr_t<contextmenu_item> item;
        uint32_t index = 0;
        EXPECT_TRUE(find_context_command(command, item, index));
        auto node = item->instantiate_item(index, tracks, caller);
        zcl::stringLite label;
        uint32_t f = 0;
        // For a hidden command the caller's flags are not written. A test that passes flags can
        // preset them with an odd value to notice this.
        if (!node->query_display(label, f, tracks, caller)) return "";
        if (flags) *flags = f;
        return label.c_str();
    }
    // The two bracketed answers keep a clipboard that could not be opened apart from one without
    // text. The clipboard is closed before returning, because it stays blocked for others as long
    // as it is open.
    static std::string clipboard_text() {
        if (!ui::OpenClipboard(nullptr)) return "(busy)";
        auto text = ui::get_clipboard_text();
        ui::CloseClipboard();
        return text.value_or("(none)");
    }
    static metadb_handle_list_t list_of(std::vector<metadb_handle_ptr> tracks) {
        metadb_handle_list_t out;
        for (auto& t : tracks)
            out.add_item(t);
        return out;
    }

    // Declared first, so it is constructed before the doubles below and destroyed after them.
    shell_test::shell_env env;
    service_ptr_t<tam_testing::recording_playback> playback =
        new service_impl_t<tam_testing::recording_playback>();
    service_ptr_t<test_playback_internal> internal = new service_impl_t<test_playback_internal>();
    service_ptr_t<one_playlist> playlists = new service_impl_t<one_playlist>();
    service_ptr_t<handle_maker> handles = new service_impl_t<handle_maker>();
};

TEST_F(builtin_commands_test, play_shows_for_one_track_not_from_the_playlist_selection) {
    const metadb_handle_list_t one = list_of({track("file:///m/a.flac", "A")});
    const metadb_handle_list_t two =
        list_of({track("file:///m/a.flac", "A"), track("file:///m/b.flac", "B")});
    // Play needs exactly one track: two tracks or none hide it. The same single track also hides
    // it when the caller is the active playlist's selection.
    EXPECT_EQ(shown(builtin_commands::play, one, contextmenu_caller::undefined), "Play");
    EXPECT_EQ(shown(builtin_commands::play, two, contextmenu_caller::undefined), "");
    EXPECT_EQ(shown(builtin_commands::play, one, contextmenu_caller::active_playlist_selection), "");
    EXPECT_EQ(shown(builtin_commands::play, {}, contextmenu_caller::undefined), "");
    EXPECT_TRUE(menu_helpers::run_command(builtin_commands::play, zcl::guid_null, one));
    // The digits 11 say that both the playlist and the item were SIZE_MAX, so the track was
    // started on its own.
    EXPECT_EQ(internal->played, std::vector<std::string>{"file:///m/a.flac 11"});
}

TEST_F(builtin_commands_test, open_containing_folder_is_greyed_unless_one_folder_holds_at_most_1000_tracks) {
    const std::string folder = env.folder + "/music";
    std::filesystem::create_directories(folder + "/a");
    std::filesystem::create_directories(folder + "/b");
    metadb_handle_list_t many;
    // 1001 tracks in one folder, one more than the limit, so the count alone has to grey the
    // command. The files are not created, only their folder.
    for (int i = 0; i < 1001; ++i)
        many.add_item(
            sdk_test::make_handle(("file://" + folder + "/a/" + std::to_string(i) + ".flac").c_str(), 0));
    // Just two tracks, far below the limit, but in different folders: here the folders are the
    // reason for greying.
    const metadb_handle_list_t split =
        list_of({sdk_test::make_handle(("file://" + folder + "/a/1.flac").c_str(), 0),
                 sdk_test::make_handle(("file://" + folder + "/b/2.flac").c_str(), 0)});
    const metadb_handle_list_t one =
        list_of({sdk_test::make_handle(("file://" + folder + "/a/1.flac").c_str(), 0)});
    // The rows refer to the lists without copying them, so the lists must be declared before the
    // table and outlive it.
    const struct {
        const metadb_handle_list_t& tracks;
        uint32_t flags;
    } cases[] = {{many, 6}, {split, 6}, {one, 0}};
    for (const auto& c : cases) {
        // 99 is none of the expected values, so a call that never writes the flags fails, even in
        // the row that expects 0.
        uint32_t flags = 99;
        EXPECT_EQ(shown(builtin_commands::open_containing_folder, c.tracks, zcl::guid_null, &flags),
                  "Open containing folder");
        EXPECT_EQ(flags, c.flags) << c.tracks.get_count();
    }

    // Without a file manager on the bus the desktop's opener gets the folder.
    std::ofstream(folder + "/a/1.flac") << "x";
    const std::string record = env.folder + "/opened.txt";
    std::filesystem::create_directories(env.folder + "/bin");
    const std::string opener = env.folder + "/bin/xdg-open";
    // The script writes each argument followed by a bar, which makes the number of arguments
    // visible. It writes to a ".part" file and renames it when complete, because the loop below
    // takes the mere existence of the record as the sign that it can be read.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << record << ".part'\nmv '" << record
                          << ".part' '" << record << "'\n";
    // The opener is looked up through PATH and started as a program, so it needs the right to
    // execute.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder goes in front, so this xdg-open is found before any installed one. The old value
    // stays behind it because the script itself needs mv.
    setenv("PATH", (env.folder + "/bin:" + old_path).c_str(), 1);
    // The address names a socket that does not exist in the test's folder. No file manager can be
    // reached over the bus, even on a desktop where one is running.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + env.folder + "/no-bus").c_str(), 1);
    EXPECT_TRUE(menu_helpers::run_command(builtin_commands::open_containing_folder, zcl::guid_null, one));
    // The opener runs as a process of its own and may finish after run_command has returned. The
    // loop waits up to 500 times 20 ms, which is 10 seconds, and ends as soon as the record
    // exists.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The environment belongs to the whole process, so the changed PATH must not reach the tests
    // that run after this one.
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::ifstream in(record);
    std::string opened((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A single bar at the end means one argument, and it is the folder "/a" rather than the file
    // in it.
    EXPECT_EQ(opened, folder + "/a|");
}

TEST_F(builtin_commands_test, copy_names_puts_one_line_per_track_on_the_clipboard) {
    ui::test::Driver drv;
    const metadb_handle_list_t three =
        list_of({track("file:///m/1.flac", "One"), track("file:///m/2.flac", "Two"),
                 track("file:///m/3.flac", "Three")});
    EXPECT_EQ(shown(builtin_commands::copy_names, three, zcl::guid_null), "Copy names");
    // The label depends on the number of tracks: the singular for one, the plural for three.
    EXPECT_EQ(shown(builtin_commands::copy_names, list_of({three[0]}), zcl::guid_null), "Copy name");
    EXPECT_TRUE(menu_helpers::run_command(builtin_commands::copy_names, zcl::guid_null, three));
    // Lines are joined by a carriage return and a line feed, with nothing after the last one.
    EXPECT_EQ(clipboard_text(), "One\r\nTwo\r\nThree");
}

TEST_F(builtin_commands_test, collect_appends_to_what_the_clipboard_holds) {
    ui::test::Driver drv;
    const metadb_handle_list_t one = list_of({sdk_test::make_handle("file:///m/x.flac", 0)});
    // The same track is collected twice on purpose. Two entries afterwards show that the second
    // run kept what was there and that duplicates are not merged.
    EXPECT_TRUE(menu_helpers::run_command(builtin_commands::collect, zcl::guid_null, one));
    EXPECT_TRUE(menu_helpers::run_command(builtin_commands::collect, zcl::guid_null, one));
    ui::com_ptr<ui::IDataObject> held;
    ASSERT_EQ(ui::OleGetClipboard(held.put()), ui::S_OK);
    metadb_handle_list_t read;
    // parse_tracks takes the program's own data object interface, so the object of the window
    // layer is wrapped first.
    ASSERT_EQ(ole_transfer::get()->parse_tracks(*tamberlyne_playlists::data_object_of_ui(held.get()), read),
              data_result::ok);
    ASSERT_EQ(read.get_count(), 2u);
    EXPECT_STREQ(read[0]->get_location().get_path(), "file:///m/x.flac");
    EXPECT_STREQ(read[1]->get_location().get_path(), "file:///m/x.flac");
    // Copy replaces it.
    EXPECT_TRUE(menu_helpers::run_command(builtin_commands::copy, zcl::guid_null, one));
    ASSERT_EQ(ui::OleGetClipboard(held.put()), ui::S_OK);
    // read still holds the two tracks from before. A count of 1 therefore shows both that Copy
    // replaced the clipboard and that parse_tracks does not append to the list it is given.
    ASSERT_EQ(ole_transfer::get()->parse_tracks(*tamberlyne_playlists::data_object_of_ui(held.get()), read),
              data_result::ok);
    EXPECT_EQ(read.get_count(), 1u);
}

TEST_F(builtin_commands_test, the_clipboard_service_refuses_an_index_beyond_its_commands) {
    service_ptr_t<contextmenu_item> item;
    uint32_t index = 0;
    ASSERT_TRUE(find_context_command(builtin_commands::collect, item, index));
    // Collect is the last of three commands with the indexes 0 to 2, which makes 3 the first
    // invalid one.
    EXPECT_EQ(index, 2u);
    zcl::stringLite out;
    EXPECT_THROW(item->item_guid(3), zcl::exception_invalid_params);
    EXPECT_THROW(item->item_name(3, out), zcl::exception_invalid_params);
    EXPECT_THROW(item->item_state(3), zcl::exception_invalid_params);
    // The track list is empty and the caller null here, yet the wrong index is still reported as
    // an exception.
    EXPECT_THROW(item->instantiate_item(3, {}, zcl::guid_null), zcl::exception_invalid_params);
}

TEST_F(builtin_commands_test, a_fresh_profile_shows_only_play_and_open_folder) {
    const metadb_handle_list_t one = list_of({track("file:///m/a.flac", "A")});
    // Builds a new menu on each call, so a change of the stored state between two calls shows up.
    // The result is a flat list in menu order.
    auto menu = [&](uint32_t flags) {
        service_ptr_t<contextmenu_builder> b = contextmenu_builder::g_create();
        b->init_for_tracks(one, flags);
        std::vector<std::string> labels;
        // A std::function, because the lambda has to call itself by name for each popup. It
        // carries the path so far: a command in Utilities becomes "Utilities/Send to playlist...".
        // Separators are neither listed nor entered.
        std::function<void(built_menu_node*, const std::string&)> walk = [&](built_menu_node* n,
                                                                             const std::string& at) {
            for (std::size_t i = 0; i < n->child_count(); ++i) {
                built_menu_node* c = n->child(i);
                if (c->node_type() == built_menu_node::type_command) labels.push_back(at + c->node_name());
                if (c->node_type() == built_menu_node::type_popup) walk(c, at + c->node_name() + "/");
            }
        };
        if (b->root_node()) walk(b->root_node(), "");
        return labels;
    };
    // The playlists' own Send to playlist command is linked in too, and shown,
    // beside the shell's Save as playlist.
    EXPECT_EQ(menu(0),
              (std::vector<std::string>{"Play", "Open containing folder", "Utilities/Send to playlist...",
                                        "Utilities/Save as playlist..."}));
    // The full view adds the commands that a fresh profile leaves out: the Tagging popup and the
    // three clipboard commands.
    EXPECT_EQ(menu(contextmenu_build_flags::full_view),
              (std::vector<std::string>{"Play", "Open containing folder", "Tagging/Reload info from files",
                                        "Tagging/Reload info from file(s) if changed", "Tagging/Rewrite file tags",
                                        "Tagging/Remove tags from files", "Utilities/Send to playlist...",
                                        "Utilities/Save as playlist...", "Copy name", "Copy", "Collect"}));
    // Only Copy is named, and the other commands keep their defaults: Copy name and Collect stay
    // hidden. Copy appears at its usual place at the end.
    contextmenu_state_replace({{builtin_commands::copy, true}});
    EXPECT_EQ(menu(0), (std::vector<std::string>{"Play", "Open containing folder", "Utilities/Send to playlist...",
                                                 "Utilities/Save as playlist...", "Copy"}));
}

// The command line finds them by the path the user sees.
TEST_F(builtin_commands_test, commands_are_found_by_their_paths) {
    // The second row shows that letter case does not matter. It also shows that the path uses the
    // command's own name "Copy names" in Utilities, although the built menu for one track has
    // "Copy name" at the top level.
    const struct {
        const char* path;
        GUID guid;
    } cases[] = {
        {"Play", builtin_commands::play},
        {"utilities/copy names", builtin_commands::copy_names},
        {"Tagging/Remove tags from files", builtin_commands::remove_tags},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so a lookup that finds nothing cannot pass with the id from the
        // row before.
        GUID found = zcl::guid_null;
        EXPECT_TRUE(menu_helpers::lookup_command_path_guid(c.path, found)) << c.path;
        EXPECT_EQ(found, c.guid) << c.path;
    }
    // Nothing plays: the playing-track run does nothing.
    playback->playing = false;
    // Without a playing track there is nothing to hand to the command, so the call returns false
    // and Play is not run.
    EXPECT_FALSE(menu_helpers::run_command_on_playing_track(builtin_commands::play));
    EXPECT_TRUE(internal->played.empty());
}

// ---- tracks as text ----

TEST_F(builtin_commands_test, the_playlist_selection_is_formatted_with_its_positions) {
    playlists->items = {track("file:///1", "One"), track("file:///2", "Two"), track("file:///3", "Three"),
                        track("file:///4", "Four"), track("file:///5", "Five")};
    // Selects the tracks at the positions 1, 2 and 4, which appear in the text as 2, 3 and 5.
    playlists->selected = {false, true, true, false, true};
    // The old content has to be gone afterwards, which shows that the text is replaced and not
    // extended.
    std::string text = "stale";
    EXPECT_TRUE(tracks_to_text(list_of({track("file:///x", "Ignored")}),
                               contextmenu_caller::active_playlist_selection, text));
    // The track that was passed in does not appear. For this caller the tracks come from the
    // active playlist's selection and the list is ignored.
    EXPECT_EQ(text, "2. Two\r\n3. Three\r\n5. Five");
    // Three entries for three selected tracks: each was formatted once through the playlist, and
    // the unselected ones not at all.
    EXPECT_EQ(playlists->levels, (std::vector<uint32_t>{3, 3, 3}));

    // The same tracks from another caller: each by itself, no playlist fields.
    EXPECT_TRUE(tracks_to_text(list_of({playlists->items[1], playlists->items[2], playlists->items[4]}),
                               zcl::guid_null, text));
    // The same titles without numbers. These tracks were formatted directly, so nothing supplied
    // list_index.
    EXPECT_EQ(text, "Two\r\nThree\r\nFive");
}

TEST_F(builtin_commands_test, empty_answers_are_true_and_a_missing_script_false) {
    std::string text = "stale";
    EXPECT_TRUE(tracks_to_text({}, zcl::guid_null, text));
    EXPECT_EQ(text, "");
    // No active playlist counts as an empty selection: the answer is an empty text and true, not a
    // failure.
    playlists->active = SIZE_MAX;
    text = "stale";
    EXPECT_TRUE(tracks_to_text({}, contextmenu_caller::active_playlist_selection, text));
    EXPECT_EQ(text, "");

    // Removes the service the script comes from. This has to be the last case, since the class is
    // missing from env for the rest of the test.
    env.api.clear_class(titleformat_config::class_guid);
    text = "stale";
    EXPECT_FALSE(tracks_to_text(list_of({track("file:///1", "One")}), zcl::guid_null, text));
    // Even on failure the text is cleared, so a caller that ignores the result does not go on with
    // old content.
    EXPECT_EQ(text, "");
}

// ---- demonstration: the menu on a playlist selection, and a key press ----

constexpr GUID preferences = {0x11213A01, 0x9F36, 0x4E69, {0xA1, 0xBB, 0x7A, 0x72, 0xF4, 0x18, 0xDE, 0x3A}};

// A main menu with one command that counts its runs. Its id is the one the Ctrl+P test expects the
// key to lead to.
class preferences_command : public mainmenu_commands {
public:
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return preferences; }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Preferences"); }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return zcl::guid_null; }
    uint32_t sort_priority() override { return 0; }
    // Leaves the label and the flags as the caller set them and only says that the command is
    // shown.
    bool command_display(uint32_t, zcl::string_base&, uint32_t&) override { return true; }
    void execute_command(uint32_t, service_ptr) override { ++runs; }
    int runs = 0;
};

// process_key belongs to the second version of the interface, so the service is asked for that
// first. False means that it has no such interface or that the key was not used, and the window
// goes on with the key itself.
bool keyboard_key_press_handled_by_shortcuts(uint32_t key) {
    service_ptr_t<keyboard_shortcut_service_v2> keys;
    return keyboard_shortcut_service::get()->service_query_t(keys) && keys->process_key(key);
}

ui::LRESULT demo_window_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    // A key pressed together with Alt arrives as WM_SYSKEYDOWN, so without the second message no
    // shortcut with Alt would be seen here.
    if (msg == ui::WM_KEYDOWN || msg == ui::WM_SYSKEYDOWN) {
        // The low byte is the virtual key and the modifiers are added as bits above it. Ctrl+C,
        // for example, becomes 0x0243, the value stored in the copy test below.
        uint32_t key = static_cast<uint32_t>(wparam) & 0xFF;
        // GetKeyState sets the top bit of its result while a key is down, which makes the number
        // negative.
        if (ui::GetKeyState(ui::VK_SHIFT) < 0) key |= keyboard_key::shift;
        if (ui::GetKeyState(ui::VK_CONTROL) < 0) key |= keyboard_key::ctrl;
        if (ui::GetKeyState(ui::VK_MENU) < 0) key |= keyboard_key::alt;
        // A key used by a shortcut ends here. Passing it on to DefWindowProc as well would have it
        // handled twice.
        if (keyboard_key_press_handled_by_shortcuts(key)) return 0;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

class UiContextMenuDemo : public builtin_commands_test {
protected:
    // The window is created here, after the driver, because drv is a member and is complete before
    // this body runs. The class name has to be the same in both calls.
    UiContextMenuDemo() {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = demo_window_proc;
        wc.lpszClassName = "ContextMenuDemoOwner";
        ui::RegisterClass(&wc);
        owner = ui::CreateWindowEx(0, "ContextMenuDemoOwner", "Playlist", ui::WS_POPUP | ui::WS_VISIBLE, 100,
                                   100, 400, 300, nullptr, nullptr, nullptr, nullptr);
    }

    // The built tree as a popup menu; identifiers are command ids + 1.
    static ui::HMENU menu_of(built_menu_node* node) {
        ui::HMENU menu = ui::CreatePopupMenu();
        for (std::size_t i = 0; i < node->child_count(); ++i) {
            built_menu_node* c = node->child(i);
            if (c->node_type() == built_menu_node::type_separator) {
                ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            } else if (c->node_type() == built_menu_node::type_popup) {
                // A submenu belongs to the menu it is appended to, so destroying the outermost
                // menu is enough to free them all.
                ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(menu_of(c)),
                               c->node_name());
            } else {
                const bool grey = (c->display_flags() & contextmenu_display_flags::disabled_grayed) != 0;
                // The identifiers are shifted by one because TrackPopupMenu returns 0 when nothing
                // is chosen. Without the shift the command with id 0 would look like a menu that
                // was dismissed.
                ui::AppendMenu(menu, ui::MF_STRING | (grey ? ui::MF_GRAYED : 0), c->command_id() + 1,
                               c->node_name());
            }
        }
        return menu;
    }

    // Constructed before the window in the constructor body and destroyed after the fixture's own
    // destructor body.
    ui::test::Driver drv;
    ui::HWND owner = nullptr;
};

TEST_F(UiContextMenuDemo, CopiesTheNamesOfTheSelectedTracks) {
    playlists->items = {track("file:///music/a/1.flac", "First song"),
                        track("file:///music/b/2.flac", "Second song"),
                        track("file:///music/a/3.flac", "Third song")};
    // The two selected tracks lie in the folders b and a, which greys the folder command. The
    // third is in a as well, but it is not selected and must not appear in the copied text.
    playlists->selected = {true, true, false};
    // The stored key 0x0243 is Ctrl and C, type 1 is the context menu, and the null id says that
    // the command itself is meant and not an entry inside it.
    keyboard_shortcuts_store({{0x0243, 1, builtin_commands::copy_names, zcl::guid_null}});
    // The playlists' Send to playlist command is linked in too; the demonstration
    // shows the shell's own track commands, without Save as playlist.
    constexpr GUID send_to_playlist = {
        0x44B8F02B, 0x5408, 0x4361, {0x82, 0x40, 0x18, 0xDE, 0xC8, 0x81, 0xB9, 0x5E}};
    constexpr GUID save_as_playlist = {
        0x69EAA594, 0x13D9, 0x4237, {0x9B, 0xD7, 0x11, 0xA3, 0x9F, 0xDD, 0x14, 0x54}};
    // Copy names is hidden by default, so it has to be switched on here to get into the menu.
    contextmenu_state_replace(
        {{builtin_commands::copy_names, true}, {send_to_playlist, false}, {save_as_playlist, false}});

    service_ptr_t<contextmenu_builder> builder = contextmenu_builder::g_create();
    // The flag adds the key to a node's name after a tab, which is where "Copy names\tCtrl+C"
    // below comes from.
    builder->init_for_active_playlist(contextmenu_build_flags::show_shortcuts);
    ASSERT_NE(builder->root_node(), nullptr);
    ui::HMENU menu = menu_of(builder->root_node());
    std::vector<ui::test::menu_item_state> items;
    // Set up before the menu opens, because TrackPopupMenu does not return until the menu is
    // closed. The function runs while it is open, so the items have to be copied out and compared
    // later.
    drv.expect_menu([&](ui::test::Menu& m) {
        items = m.items();
        drv.snapshot(nullptr, "UiContextMenuDemo");
        m.choose("Copy names");
    });
    // With TPM_RETURNCMD the call returns the identifier of the chosen item, or 0 for none,
    // instead of sending a command message to the owner.
    const ui::BOOL chosen = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD, 150, 150, 0, owner, nullptr);
    ui::DestroyMenu(menu);
    // Play is not offered for the playlist selection; the folder command is
    // greyed, as the tracks lie in two folders.
    EXPECT_EQ(items,
              (std::vector<ui::test::menu_item_state>{{"Open containing folder", false, true, false, false},
                                                      {"Copy names", false, false, false, false}}));
    ASSERT_GT(chosen, 0);
    // Takes back the shift made in menu_of: identifier 1 is the command with id 0. The nodes
    // belong to the builder and not to the menu, so they can still be used after DestroyMenu.
    built_menu_node* node = builder->node_by_id(static_cast<uint32_t>(chosen - 1));
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->node_name(), "Copy names\tCtrl+C");
    node->execute();
    // The text has numbers because the builder was set up for the active playlist, so the command
    // formats the tracks as playlist items.
    EXPECT_EQ(clipboard_text(), "1. First song\r\n2. Second song");
}

TEST_F(UiContextMenuDemo, CtrlPInAWindowOpensPreferences) {
    // The test stores no shortcut, so Ctrl+P has to lead to this command's id without one.
    service_ptr_t<preferences_command> command = new service_impl_t<preferences_command>();
    env.api.add<mainmenu_commands>(command);
    // Keys go to the window with the focus. Only there does demo_window_proc get to pass them to
    // the shortcuts.
    ui::SetFocus(owner);
    drv.key("Ctrl+P");
    // Exactly one run: pressing and releasing the keys must not start the command a second time.
    EXPECT_EQ(command->runs, 1);
}

} // namespace

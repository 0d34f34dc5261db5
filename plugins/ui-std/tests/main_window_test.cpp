// The standard user-interface module met through its callers: the core's
// calls on the module, the window's hook, the menu bar, the keys, the
// playlist view and its context menu, and the status bar, on a real playlist
// manager, the program's menus and a test's playback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/label_edit.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_store.h"
#include "player/playlists/incoming/ole_transfer.h"
#include "player/playlists/playlist_hooks.h"
#include "player/shell/about/about_dialog.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "player/shell/menus/context/builtin_context_commands.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "player/shell/menus/main/standard_groups.h"
#include "player/shell/preferences/preferences_dialog.h"
#include "player/shell/res/about_resources.h"
#include "player/shell/tests/support/standard_menu_env.h"
#include "player/shell/ui/message_box.h"
#include "player/shell/ui/popup_window.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "plugins/playcount/tests/support/list_library.h"
#include "plugins/ui-std/column_set.h"
#include "plugins/ui-std/config_manager.h"
#include "plugins/ui-std/library_search.h"
#include "plugins/ui-std/main_window.h"
#include "plugins/ui-std/playlist_tabs.h"
#include "plugins/ui-std/playlist_view.h"
#include "plugins/ui-std/status_area.h"
#include "plugins/ui-std/tests/support/temp_config_store.h"
#include "plugins/ui-std/ui_std_services.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/search_filter.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/titleformat/titleformat_config.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/ui/library_search_ui.h"
#include "sdk/ui/ole_transfer.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/track_list_columns.h"
#include "sdk/ui/ui_selection.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui_control.h"

namespace {

// What the hook saw, and the one message it takes.
std::vector<uint32_t> g_hooked;
// WM_APP starts the range left to programs, so no window-system message carries this number. The
// hook test sends WM_APP + 8 as the neighbour that is not taken.
constexpr uint32_t taken_message = ui::WM_APP + 7;

// The hook gets no context argument, so what it sees goes into the file-level vector. It records a
// message before deciding about it; for the taken one it sets handled and returns 4711, which the
// sender must get back. For the others it leaves handled as it was, and the 0 it returns is not an
// answer.
intptr_t recording_hook(core_window_handle, uint32_t message, uintptr_t, intptr_t, bool* handled) {
    g_hooked.push_back(message);
    if (message == taken_message) {
        *handled = true;
        return 4711;
    }
    return 0;
}

// A record with tags and a length, so rows format as a user sees them.
class tagged_record : public metadb_info_container {
public:
    // These values fix the row texts the tests expect. Artist A, album B, track number 1 and title
    // T with 3.0 seconds give "A - [B #01] T" and "0:03". No disc number is set, so a pattern's
    // optional disc part drops out.
    tagged_record(const char* artist, const char* album, const char* title, double length) {
        m_info.replace_meta_field("artist", SIZE_MAX, artist, SIZE_MAX);
        m_info.replace_meta_field("album", SIZE_MAX, album, SIZE_MAX);
        m_info.replace_meta_field("tracknumber", SIZE_MAX, "1", SIZE_MAX);
        m_info.replace_meta_field("title", SIZE_MAX, title, SIZE_MAX);
        m_info.set_duration(length);
    }
    const file_info& info() override { return m_info; }
    const tamberlyne_io::t_filestats& stats() override { return m_stats; }
    bool isInfoPartial() override { return false; }

private:
    file_info_impl m_info;
    tamberlyne_io::t_filestats m_stats{};
};

// Playback whose now-playing text is a fixed one while it plays.
class formatting_playback : public tam_testing::recording_playback {
public:
    // The hex bytes are the UTF-8 form of the currency sign. With three spaces on each side it is
    // the separator status_area splits at, so this text makes two parts of the bar. The space
    // after \xA4 also ends the escape; a hex digit there would be read as part of it.
    std::string shown = "FLAC 900kbps 44100Hz stereo   \xC2\xA4   0:01 / 0:03";
    metadb_handle_ptr track;
    // Three cases, in this order: stopped gives an empty text and false, which leaves the status
    // bar's now-playing text empty; a set track runs the given script, so a pattern's effect can
    // be seen; otherwise the fixed text comes back whatever the script is, so status tests do not
    // depend on the stored pattern.
    bool playback_format_title(titleformat_hook*, zcl::string_base& out,
                               const service_ptr_t<titleformat_object>& script, titleformat_output_filter*,
                               int) override {
        if (!playing) {
            out.set_bounded("");
            return false;
        }
        // With a track set, the script formats it as the core would.
        if (track.is_valid()) return track->format_title(nullptr, out, script.get_ptr(), nullptr);
        out.set_bounded(shown.c_str());
        return true;
    }
};

// A command a component registers once the program runs, in the Help popup.
class late_command : public mainmenu_commands {
public:
    int runs = 0;
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return {0x1A7E0001, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}}; }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Late arrival"); }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    // The parent group decides the path by which a test reaches the command: "Help/Late arrival".
    GUID parent_group() override { return tlyn_shell::standard_groups::help; }
    uint32_t sort_priority() override { return 0; }
    bool command_display(uint32_t i, zcl::string_base& name, uint32_t& flags) override {
        command_name(i, name);
        flags = 0;
        return true;
    }
    // Counting is inherited by recording_exit, which changes the identity and name but runs
    // through this same function.
    void execute_command(uint32_t, service_ptr) override { ++runs; }
};

// A Device popup in the Playback menu whose list is made each time the menu
// is built, counted: the list stands for one that asks the sound system.
class counted_device_popup : public mainmenu_commands_v2 {
public:
    // One class serves both levels of the popup. Built as type_group it reads "Device" and has one
    // child; built as type_command it reads "Speakers" and has none, which ends the tree.
    class entry : public mainmenu_node {
    public:
        explicit entry(int* runs, uint32_t type) : m_runs(runs), m_type(type) {}
        uint32_t node_type() override { return m_type; }
        void node_display(zcl::string_base& name, uint32_t& flags) override {
            name.set_bounded(m_type == type_group ? "Device" : "Speakers");
            flags = 0;
        }
        std::size_t child_count() override { return m_type == type_group ? 1 : 0; }
        // A fresh node is made on each call, so nothing may be kept in the node itself. The
        // pointer to the counter is handed down, and the count outlives the menu it was made for.
        service_ptr_t<mainmenu_node> child(std::size_t) override {
            return new service_impl_t<entry>(m_runs, type_command);
        }
        void execute(service_ptr) override { ++*m_runs; }
        GUID node_guid() override { return {0x1A7E0003, 0, 0, {}}; }
        bool node_description(zcl::string_base&) override { return false; }

    private:
        // Points at the runs member of the popup object and is not owned, so that object has to
        // outlive its nodes. The test holds it in a service_ptr_t for its whole length.
        int* m_runs;
        uint32_t m_type;
    };

    int lists = 0;
    int runs = 0;
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return {0x1A7E0002, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}}; }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Device"); }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return tlyn_shell::standard_groups::playback; }
    uint32_t sort_priority() override { return 0x80000000u; }
    bool command_display(uint32_t i, zcl::string_base& name, uint32_t& flags) override {
        command_name(i, name);
        flags = 0;
        return true;
    }
    // Left empty on purpose of the count: runs goes up in entry::execute alone, so a run of 1
    // shows that the node was executed and not the command above it.
    void execute_command(uint32_t, service_ptr) override {}
    bool is_command_dynamic(uint32_t) override { return true; }
    // Each call stands for one costly listing. The tests compare lists with 0 after the start and
    // with 1 after the first opening of the bar.
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override {
        ++lists;
        return new service_impl_t<entry>(&runs, mainmenu_node::type_group);
    }
};

// The core's Exit command, counted instead of ending the program.
class recording_exit : public late_command {
public:
    // With the GUID of Exit the command is known as the program's own, while execute_command stays
    // the inherited counter. Running it raises runs and the test process goes on.
    GUID command_guid(uint32_t) override {
        return {0x6D38C73A, 0x15D8, 0x472C, {0x8E, 0x68, 0x6F, 0x94, 0x6B, 0x82, 0xEC, 0xB4}};
    }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Exit"); }
};

// The core's UI control as far as the Preferences command reaches it.
class recording_ui_control : public ui_control {
public:
    // Counts the calls of show_preferences, whichever page was asked for. A test reads it to see
    // that Ctrl+P reached the Preferences command exactly once.
    int preferences = 0;
    bool is_visible() override { return true; }
    void activate() override {}
    void hide() override {}
    ui_control_icon* get_main_icon() override { return nullptr; }
    ui_control_icon* load_main_icon(unsigned, unsigned) override { return nullptr; }
    void show_preferences(const GUID&) override { ++preferences; }
    bool override_status_text_create(service_ptr_t<status_text_override>&) override { return false; }
};

// The play-callback registry as the window's parts meet it: every
// callback registered (the status bar's and the title's) hears the events a
// test plays to registered, which is null once none is left.
class play_broadcast : public play_callback {
public:
    // The callbacks in order of registration. They are not owned: an entry has to be taken out
    // through unregister_callback before its object goes.
    std::vector<play_callback*> all;

private:
    // Walks over a copy of the list, because a callback may register or unregister while it
    // handles the event, and that would invalidate an iterator into all. The copy also means that
    // a callback added during an event hears the next one first.
    template <typename F> void each(F f) {
        for (play_callback* c : std::vector<play_callback*>(all))
            f(*c);
    }
    void on_playback_starting(int command, bool paused) override {
        each([&](play_callback& c) { c.on_playback_starting(command, paused); });
    }
    void on_playback_new_track(const metadb_handle_ptr& track) override {
        each([&](play_callback& c) { c.on_playback_new_track(track); });
    }
    void on_playback_stop(int reason) override {
        each([&](play_callback& c) { c.on_playback_stop(reason); });
    }
    void on_playback_seek(double seconds) override {
        each([&](play_callback& c) { c.on_playback_seek(seconds); });
    }
    void on_playback_pause(bool paused) override {
        each([&](play_callback& c) { c.on_playback_pause(paused); });
    }
    void on_playback_edited(const metadb_handle_ptr& track) override {
        each([&](play_callback& c) { c.on_playback_edited(track); });
    }
    void on_playback_dynamic_info(const file_info& info) override {
        each([&](play_callback& c) { c.on_playback_dynamic_info(info); });
    }
    void on_playback_dynamic_info_track(const file_info& info) override {
        each([&](play_callback& c) { c.on_playback_dynamic_info_track(info); });
    }
    void on_playback_time(double seconds) override {
        each([&](play_callback& c) { c.on_playback_time(seconds); });
    }
    void on_volume_change(float db) override {
        each([&](play_callback& c) { c.on_volume_change(db); });
    }
};

// The play-callback registry as the window's parts meet it: every
// callback registered (the status bar's and the title's) hears the events a
// test plays to registered, which is null once none is left.
class broadcasting_play_callbacks : public play_callback_manager {
public:
    // The event flags and the last argument are ignored, so a callback hears all events a test
    // plays, including kinds it did not ask for. From the first registration on, registered points
    // at the broadcast.
    void register_callback(play_callback* callback, uint32_t, bool) override {
        m_broadcast.all.push_back(callback);
        registered = &m_broadcast;
    }
    // Registered goes back to null with the last callback. That is how a test sees after shutdown
    // that no part of the window is still listening.
    void unregister_callback(play_callback* callback) override {
        std::erase(m_broadcast.all, callback);
        if (m_broadcast.all.empty()) registered = nullptr;
    }
    play_callback* registered = nullptr;

private:
    play_broadcast m_broadcast;
};

// One for the whole run: the test core lets go of its services after the
// fixture's members have gone.
service_impl_single_t<broadcasting_play_callbacks>& shared_play_callbacks() {
    // A function-local static is made at the first call and lives until the process ends. The
    // state is therefore shared between tests, and a test that left a callback registered would
    // leave it to the next one.
    static service_impl_single_t<broadcasting_play_callbacks> instance;
    return instance;
}

// The common ground of the window tests: a menu environment with the real pattern, menu and
// shortcut services added to it, a playback the test controls, and the module itself. A test first
// makes its playlists, then calls start, and leaves the shutdown to the destructor.
class StandardUi : public shell_test::standard_menu_env {
protected:
    // The hook's record is global and would otherwise still hold the messages of the test before.
    StandardUi() {
        g_hooked.clear();
        core.add(titleformat_compiler::class_guid, &titleformat_compiler_instance());
        // Services linked into the test program wait in one global list of factories. Only the
        // classes named here are taken from it, so other services stay out of the core unless a
        // derived fixture or a test adds them.
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
            const GUID cls = f->get_class_guid();
            if (cls == titleformat_config::class_guid || cls == contextmenu_builder::class_guid ||
                cls == contextmenu_item::class_guid || cls == contextmenu_group::class_guid ||
                cls == keyboard_shortcut_service::class_guid)
                core.add_factory(f);
        }
        core.add<play_callback_manager>(&callbacks);
        // The environment's own playback is dropped first, so that a lookup of playback_control
        // finds the formatting one and there is a single service of that class.
        core.clear_class(playback_control::class_guid);
        core.add<playback_control>(formatting.get_ptr());
        formatting->playing = false;
    }
    // The body runs before the members are destroyed, so the window goes while the playback, the
    // callbacks and the core services it uses are still there. A test that has shut the module
    // down already is fine, since a second shutdown does nothing.
    ~StandardUi() override { module.shutdown(); }

    // Three tagged tracks in the active playlist.
    void three_tracks() {
        std::vector<std::string> names = {"t1", "t2", "t3"};
        const char* titles[] = {"T", "U", "V"};
        make({{"Default", names}});
        // The records are stored after the playlist is made, and they reach its rows because
        // track() gives the handle the playlist holds for that name. A test calls this before
        // start, so the first fill already formats the tagged records.
        for (std::size_t i = 0; i < names.size(); ++i) {
            metadb_handle_ptr h = playlist_test::track(names[i]);
            metadb_v2_rec_t rec;
            rec.info = new service_impl_t<tagged_record>("A", "B", titles[i], 3.0);
            static_cast<metadb_handle_impl*>(h.get_ptr())->store_record(rec);
            // Kept in row order, so m_known[1] is the track titled U in the second row. Tests use
            // it to name the playing track or to change its record.
            m_known.push_back(h);
        }
    }

    // Names of tracks with empty information at hand, so that formatting
    // them reads no database.
    std::vector<std::string> known(std::size_t count) {
        // The names run from "n0" upward at each call, so known(2) gives n0 and n1 and known(1)
        // gives n0 again. Two playlists made from separate calls therefore share tracks, which is
        // harmless where a test looks at row counts.
        std::vector<std::string> out;
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back("n" + std::to_string(i));
            metadb_handle_ptr h = playlist_test::track(out.back());
            static_cast<metadb_handle_impl*>(h.get_ptr())->store_record(metadb_v2_rec_t{});
            m_known.push_back(h);
        }
        return out;
    }

    // Creates the window through the same call the core uses and pumps once, so that posted
    // messages such as layout and painting are done before the test looks. The core's handle type
    // carries the window handle as a number, which is turned back here.
    ui::HWND start(uint32_t flags = 0) {
        const core_window_handle h = module.init_ex(recording_hook, flags);
        drv.pump();
        return reinterpret_cast<ui::HWND>(static_cast<uintptr_t>(h.value));
    }
    ui::HWND list() { return module.window()->list()->handle(); }
    std::vector<std::string> rows() {
        // The driver finds a control by its id in the window it was last told to use. Some tests
        // point it at other windows, so the main window is chosen again before each reading.
        drv.use(ui::GetParent(list()));
        return drv.rows(ui_std::playlist_view_id);
    }
    std::string status() { return module.window()->status()->text(); }
    // One character per entry in playlist order, read from the manager and not from the list
    // control. With three entries and the second selected it gives "010", so a comparison also
    // shows that nothing else is selected.
    std::string selection_mask(std::size_t playlist = 0) {
        std::string out;
        for (std::size_t i = 0; i < manager->playlist_get_item_count(playlist); ++i)
            out += playlist_helpers::is_entry_selected(*manager, playlist, i) ? '1' : '0';
        return out;
    }
    // Clicks the row's first cell.
    void click_row(int row, ui::test::button b = ui::test::button::left) {
        ui::RECT r{};
        // The rectangle goes in zeroed for a reason: this message reads the left member as the
        // portion wanted, and zero asks for the bounds of the whole row.
        ui::SendMessage(list(), ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&r));
        // Twenty pixels from the left edge and halfway down lie well inside the first cell, away
        // from the row's borders.
        drv.mouse_move(list(), r.left + 20, (r.top + r.bottom) / 2);
        drv.mouse_down(b);
        drv.mouse_up(b);
        drv.pump();
    }

    ui::test::Driver drv;
    service_impl_single_t<broadcasting_play_callbacks>& callbacks = shared_play_callbacks();
    service_ptr_t<formatting_playback> formatting = new service_impl_t<formatting_playback>();
    // Declared after the playback and the callbacks, so it is destroyed before them.
    service_impl_single_t<ui_std::standard_ui> module;
    std::vector<metadb_handle_ptr> m_known;
};

// The calls before init have no window to act on. They are made to show that they return without
// effect; is_visible answering false is the one result that can be compared.
TEST_F(StandardUi, TheModuleNamesItselfAndLeavesMediaKeysToTheCore) {
    EXPECT_STREQ(module.get_name(), "Standard UI");
    EXPECT_EQ(module.get_guid(), standard_user_interface_guid);
    EXPECT_FALSE(module.query_capability(capability_handles_media_keys));
    EXPECT_FALSE(module.query_capability(capability_handles_transport_controls));
    // Before init every call answers nothing.
    module.activate();
    module.hide();
    module.override_status_text("early");
    module.show_now_playing();
    EXPECT_FALSE(module.is_visible());
}

// Follows one window through its whole life: made but not shown, shown and active, hidden, then
// destroyed. The handle stays the same until the shutdown, which is why frame can be compared at
// each stage.
TEST_F(StandardUi, AHiddenStartMakesTheFrameAndActivateHideAndShutdownFollow) {
    make({{"Default", {}}});
    ui::HWND frame = start(user_interface_flags::hide);
    ASSERT_TRUE(ui::IsWindow(frame));
    EXPECT_FALSE(module.is_visible());
    char cls[64] = {};
    ui::GetClassName(frame, cls, sizeof cls);
    EXPECT_STREQ(cls, "tamberlyne:main");
    EXPECT_EQ(ui::get_window_text(frame), "tamberlyne v2.25.10");
    // WS_OVERLAPPEDWINDOW is several bits together, so the masked style is compared with the whole
    // mask. A test for non-zero would pass with a single one of them set.
    EXPECT_EQ(ui::GetWindowLongPtr(frame, ui::GWL_STYLE) & ui::WS_OVERLAPPEDWINDOW, ui::WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(ui::GetParent(frame), nullptr);

    module.activate();
    drv.pump();
    EXPECT_TRUE(module.is_visible());
    EXPECT_EQ(ui::GetActiveWindow(), frame);
    // Activating moves the keyboard to the list and not just to the frame; the keyboard tests
    // below rely on that.
    EXPECT_EQ(ui::GetFocus(), list());
    module.hide();
    EXPECT_FALSE(module.is_visible());
    // A second init keeps the one window.
    EXPECT_EQ(module.init_ex(recording_hook, 0).value, reinterpret_cast<uintptr_t>(frame));

    module.shutdown();
    EXPECT_FALSE(ui::IsWindow(frame));
    EXPECT_EQ(module.window(), nullptr);
    // After the first shutdown there is no window left. The repeated shutdown and the late
    // activate must come back without touching one.
    module.shutdown();
    module.activate();
}

TEST_F(StandardUi, EveryMessageReachesTheHookFirstAndATakenOneGetsItsAnswerOnly) {
    make({{"Default", {}}});
    ui::HWND frame = start();
    // WM_SIZE is sent while the window is being set up, so finding it shows that the hook was
    // already in place during the start and not just afterwards.
    EXPECT_NE(std::find(g_hooked.begin(), g_hooked.end(), ui::WM_SIZE), g_hooked.end());
    g_hooked.clear();
    EXPECT_EQ(ui::SendMessage(frame, taken_message, 0, 0), 4711);
    // Equality with a list of one also rules out follow-up messages: the taken message reached the
    // hook once and set off nothing else in the window.
    EXPECT_EQ(g_hooked, std::vector<uint32_t>{taken_message});
    g_hooked.clear();
    ui::SendMessage(frame, ui::WM_APP + 8, 0, 0);
    EXPECT_EQ(g_hooked, std::vector<uint32_t>{ui::WM_APP + 8});
}

// The menu bar is built from the registered groups and commands, so the expected order of the top
// items is that of the program's own menu. Choosing by path then shows that an item is tied to its
// command.
TEST_F(StandardUi, TheMenuBarShowsTheMainMenuAndRunsItsCommands) {
    three_tracks();
    ui::HWND frame = start();
    std::vector<std::string> tops;
    for (const auto& item : drv.menu_bar(frame).items())
        tops.push_back(item.text);
    EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&Edit", "&View", "&Playback", "&Library", "&Help"}));

    drv.menu_bar(frame).choose("Playback/Stop");
    drv.pump();
    ASSERT_FALSE(formatting->calls.empty());
    EXPECT_EQ(formatting->calls.back(), "stop");

    // Shift held as the popup opens brings the Shift-only items.
    bool plain_has_seek = true;
    // The flag starts as true and is cleared inside the script. If the popup did not open, it
    // would stay true and the check below would fail, so a missing popup cannot pass for one
    // without Seek.
    drv.menu_bar(frame).open("Playback", [&](ui::test::Menu& m) {
        plain_has_seek = false;
        for (const auto& i : m.items())
            if (i.text.find("Seek") != std::string::npos) plain_has_seek = true;
        m.dismiss();
    });
    EXPECT_FALSE(plain_has_seek);
    bool shifted_has_seek = false;
    // The key has to be down before the popup opens, because the Shift-only items are decided as
    // the menu is built. It is released after the popup has closed, so no later key press carries
    // it.
    drv.key_down(ui::VK_SHIFT);
    drv.menu_bar(frame).open("Playback", [&](ui::test::Menu& m) {
        for (const auto& i : m.items())
            if (i.text.find("Seek") != std::string::npos) shifted_has_seek = true;
        m.dismiss();
    });
    drv.key_up(ui::VK_SHIFT);
    EXPECT_TRUE(shifted_has_seek);
}

// Two cases in which something vanishes under an open popup. The scripts run inside the popup's
// own message loop, so the change happens while the opening call is still on the stack and has to
// return in good order.
TEST_F(StandardUi, TheWindowOrItsPlaylistGoingWhileABarPopupIsOpenEndsThePopupCleanly) {
    three_tracks();
    ui::HWND frame = start();
    // The active playlist goes while Edit is open: the list empties.
    drv.menu_bar(frame).open("Edit", [&](ui::test::Menu& m) {
        // The mask covers all playlists, so the active one goes too and the view is left with
        // nothing to show. The pump lets the notifications arrive while the popup is still open.
        manager->remove_playlists(zcl::bit_array_true());
        drv.pump();
        m.dismiss();
    });
    EXPECT_TRUE(ui::IsWindow(frame));
    // An open index of -1 means that no popup of the bar is open.
    EXPECT_EQ(ui::detail::menu_bar_open_index(frame), -1);
    // The window goes while Playback is open.
    drv.menu_bar(frame).open("Playback", [&](ui::test::Menu&) { ui::DestroyWindow(frame); });
    drv.pump();
    EXPECT_FALSE(ui::IsWindow(frame));
    // The script destroyed the frame without dismissing the popup, so an empty list shows that the
    // menu loop ended by itself and left no menu window behind.
    EXPECT_TRUE(ui::detail::open_menus().empty());
    EXPECT_FALSE(module.is_visible());
    // The module outlives its window here. These calls find it gone without a shutdown having run,
    // and the shutdown that follows has to cope with a window already destroyed.
    module.activate();
    module.override_status_text("late");
    module.shutdown();
}

// The window's start lists no popup's content (a device list asks the sound
// system, whose libraries a start would otherwise load); the first opening
// of the bar builds the whole menu.
TEST_F(StandardUi, TheStartShowsTheTopItemsAndMakesAPopupsListOnlyWhenTheBarOpens) {
    three_tracks();
    service_ptr_t<counted_device_popup> devices = new service_impl_t<counted_device_popup>();
    // Registered before the start on purpose: the start could have listed it, so a count of 0
    // afterwards means it was left alone and not that it was unknown.
    core.add(mainmenu_commands::class_guid, devices.get_ptr());
    ui::HWND frame = start();
    EXPECT_EQ(devices->lists, 0);
    std::vector<std::string> tops;
    for (const auto& item : drv.menu_bar(frame).items())
        tops.push_back(item.text);
    EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&Edit", "&View", "&Playback", "&Library", "&Help"}));

    // A popup that does not hold the Device list is opened, which shows that the build covers the
    // whole menu and not just the popup asked for.
    drv.menu_bar(frame).open("Help", [](ui::test::Menu& m) { m.dismiss(); });
    // Any opening builds every popup, the Device list with them.
    EXPECT_EQ(devices->lists, 1);
    // Three levels deep: the top item, the group node made by instantiate_dynamic, and its child.
    // The command runs on a node of a freshly built tree, and the count reaches the popup through
    // the shared pointer.
    drv.menu_bar(frame).choose("Playback/Device/Speakers");
    drv.pump();
    EXPECT_EQ(devices->runs, 1);
}

TEST_F(StandardUi, ACommandRegisteredAfterTheStartShowsAtTheNextOpening) {
    three_tracks();
    ui::HWND frame = start();
    // Counted: the bar's last build keeps a reference until the module goes.
    service_ptr_t<late_command> late = new service_impl_t<late_command>();
    // Added when the window is already up. It can be found by its path below only because the bar
    // is built again at the opening.
    core.add(mainmenu_commands::class_guid, late.get_ptr());
    drv.menu_bar(frame).choose("Help/Late arrival");
    drv.pump();
    EXPECT_EQ(late->runs, 1);
}

// Closing is split in two: the close box asks the program to exit, and the program's end takes the
// window down. If WM_CLOSE destroyed the window itself, the shutdown would meet a window already
// gone.
TEST_F(StandardUi, TheCloseBoxRunsTheExitCommandAndLeavesTheWindowToTheShutDown) {
    make({{"Default", {}}});
    ui::HWND frame = start();
    service_ptr_t<recording_exit> exit = new service_impl_t<recording_exit>();
    core.add(mainmenu_commands::class_guid, exit.get_ptr());
    // What the window system sends when the user clicks the close box.
    ui::SendMessage(frame, ui::WM_CLOSE, 0, 0);
    drv.pump();
    EXPECT_EQ(exit->runs, 1);
    // The program's end destroys the window, once, through shutdown.
    EXPECT_TRUE(ui::IsWindow(frame));
    module.shutdown();
    EXPECT_FALSE(ui::IsWindow(frame));
}

// Covers both directions of the link between list and manager. The click changes the list and is
// read from the manager; the later calls change the manager and are read from the list.
TEST_F(StandardUi, TheListShowsTheActivePlaylistAndFollowsTheManager) {
    three_tracks();
    start();
    // A row's text is the number, artist, album with a two-digit track number, and title; the
    // second cell is the length. The driver puts " | " between the cells, so three columns would
    // show two of them.
    EXPECT_EQ(rows(), (std::vector<std::string>{"1. A - [B #01] T | 0:03", "2. A - [B #01] U | 0:03",
                                                "3. A - [B #01] V | 0:03"}));

    click_row(1);
    EXPECT_EQ(selection_mask(), "010");
    EXPECT_EQ(manager->playlist_get_focus_item(0), 1u);
    // Focusing the list makes the view the source of the program-wide selection, and the type
    // tells other parts that it is the playlist's.
    EXPECT_EQ(selection.get_selection_type(), ui_selection_type::active_playlist_selection);

    // The manager's changes come back without a click.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_true());
    // The first mask says which entries are affected and the second what they become; here all
    // three are set to selected.
    drv.pump();
    EXPECT_EQ(drv.list(ui_std::playlist_view_id).selected(), (std::vector<int>{0, 1, 2}));
    manager->playlist_remove_items(0, zcl::bit_array_one(0));
    drv.pump();
    EXPECT_EQ(rows().size(), 2u);
    // The former second row now reads "1.", so removing an entry also renews the numbers of the
    // rows after it.
    EXPECT_EQ(rows()[0], "1. A - [B #01] U | 0:03");

    const std::size_t second = manager->create_playlist("Other", SIZE_MAX, SIZE_MAX);
    manager->set_active_playlist(second);
    drv.pump();
    // The new playlist has no entries. An empty list shows that the view went over to it and did
    // not keep the rows of the old one.
    EXPECT_TRUE(rows().empty());
}

// Tracks whose records are not at hand yet: the start reads the track
// database for all rows in a few batches, not once for each row.
TEST_F(StandardUi, TheStartReadsTheRecordsOfAllRowsInAFewBatches) {
    // A writable array and not a pointer to a literal, because mkdtemp puts the generated name in
    // place of the six X characters.
    char pattern[] = "/tmp/ui-std-store-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    metadb2::store_options options;
    options.path = folder + "/metadb.sqlite";
    options.tokens = [] { return service_ptr(); };
    metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
    core.add(metadb::class_guid, &metadb_impl::instance());
    std::vector<std::string> names;
    // No record is stored for these names, in contrast to known() and three_tracks(), so
    // formatting a row needs the database.
    for (int i = 0; i < 600; ++i)
        names.push_back("unread" + std::to_string(i));
    make({{"Default", names}});

    // Read just before the start and subtracted afterwards, so that reads made while the playlist
    // was set up do not count.
    const uint64_t before = metadb2::current_store().readScopeCount();
    start();
    const uint64_t reads = metadb2::current_store().readScopeCount() - before;
    EXPECT_EQ(rows().size(), names.size());
    // One read for each row would give at least 600. The limit of 20 leaves room for batches of
    // any sensible size without tying the test to an exact number.
    EXPECT_LT(reads, 20u);
    // The order matters: the window goes first because its rows use the store, then the store lets
    // go of its database file, and last the folder is removed.
    module.shutdown();
    metadb2::install_store(nullptr);
    std::filesystem::remove_all(folder);
}

// The player's transfer service as far as a drop reads it: its own
// functions (the test program does not carry the service's registration).
class player_drop_reading : public ole_transfer {
public:
    const char* get_clipboard_format(unsigned) override { return data_format_playable_locations; }
    data_object::ptr create_playlists_dataobject(playlists_desc&) override { return {}; }
    data_object::ptr create_tracks_dataobject(const metadb_handle_list_t&) override { return {}; }
    data_result parse_playlists(data_object&, playlists_desc&) override {
        return data_result::not_implemented;
    }
    // Hands on to the player's real reading function, so the drop tests check the true format of
    // the block. The functions a drop does not need answer not_implemented or an empty pointer.
    data_result parse_tracks(data_object& object, metadb_handle_list_t& out) override {
        return tamberlyne_playlists::parse_tracks(object, out);
    }
    data_result parse_dropped_items(data_object&, dropped_items_receiver&) override {
        return data_result::not_implemented;
    }
    data_result check_dataobject(data_object& object, uint32_t& effect, bool& native) override {
        return tamberlyne_playlists::check_dataobject(object, effect, native);
    }
    data_result check_playlists_dataobject(data_object&) override { return data_result::not_implemented; }
};

class PlaylistDropUi : public StandardUi {
protected:
    // The metadb factory is added on top of the base fixture's services, for the handles that come
    // out of a dropped block.
    PlaylistDropUi() {
        core.add<ole_transfer>(&transfer);
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
            if (f->get_class_guid() == metadb::class_guid) core.add_factory(f);
        }
    }
    // The tracks as another window's drag hands them over: the player's
    // playable-locations block in a data object of the window layer.
    ui::com_ptr<ui::IDataObject> tracks_object(const std::vector<std::string>& names) {
        metadb_handle_list_t tracks;
        for (const std::string& name : names)
            tracks.add_item(playlist_test::track(name));
        // Create returns an object that already carries one reference. Attach takes that one over
        // without adding another, so the object is freed when the last com_ptr goes.
        auto object = ui::com_ptr<ui::memory_data_object>::attach(ui::memory_data_object::create());
        // Registering a format name again gives the same number within the session, so the list
        // finds the block under the number it gets for this name.
        object->set(static_cast<ui::CLIPFORMAT>(ui::RegisterClipboardFormat(data_format_playable_locations)),
                    tamberlyne_playlists::playable_locations_payload(tracks));
        return ui::com_ptr<ui::IDataObject>(static_cast<ui::IDataObject*>(object.get()));
    }
    // The file name without folder or extension is the short name the track was made with, which
    // lets a test compare the order as plain words.
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < manager->playlist_get_item_count(0); ++i)
            out.push_back(std::filesystem::path(
                              playlist_helpers::item_handle_at(*manager, 0, i)->get_location().get_path())
                              .stem());
        return out;
    }
    // The middle of the row, in the list's client coordinates; below the
    // rows for -1.
    ui::POINT row_point(int row) {
        // A negative row asks for a point two pixels above the bottom of the client area. That is
        // below the rows only while they do not fill the list, which holds for the handful of
        // entries used here.
        ui::RECT r{};
        if (row < 0) {
            ui::GetClientRect(list(), &r);
            return {r.right / 2, r.bottom - 2};
        }
        ui::SendMessage(list(), ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&r));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    service_impl_single_t<player_drop_reading> transfer;
};

// Tracks dragged from another window as the player's data object land in
// the active playlist before the row they are dropped on, as a copy, or
// after the last row below them; an object without tracks is refused.
TEST_F(PlaylistDropUi, DroppedTracksLandBeforeTheRowUnderThePointer) {
    three_tracks();
    start();
    ASSERT_EQ(paths(), (std::vector<std::string>{"t1", "t2", "t3"}));
    // The source allows copy and move, and the answer must be copy alone: the drag's source
    // deletes nothing. Dropped on row 1, the two tracks take places 1 and 2 and t2 moves from 1 to
    // 3.
    EXPECT_EQ(drv.drop_from_outside(list(), row_point(1), tracks_object({"x1", "x2"}).get(),
                                    ui::DROPEFFECT_COPY | ui::DROPEFFECT_MOVE),
              ui::DROPEFFECT_COPY);
    EXPECT_EQ(paths(), (std::vector<std::string>{"t1", "x1", "x2", "t2", "t3"}));
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(drv.drop_from_outside(list(), row_point(-1), tracks_object({"y"}).get(), ui::DROPEFFECT_COPY),
              ui::DROPEFFECT_COPY);
    EXPECT_EQ(paths().back(), "y");

    auto text = ui::com_ptr<ui::memory_data_object>::attach(ui::memory_data_object::create());
    text->set_text("not tracks");
    // The text object is turned down because it holds no playable locations, although copy was
    // allowed.
    EXPECT_EQ(drv.drop_from_outside(list(), row_point(0), text.get(), ui::DROPEFFECT_COPY),
              ui::DROPEFFECT_NONE);
    EXPECT_EQ(drv.drop_from_outside(list(), row_point(0), tracks_object({"z"}).get(), ui::DROPEFFECT_MOVE),
              ui::DROPEFFECT_NONE)
        << "only a copy is taken";
    // Three at the start, two from the first drop and one from the second. The refused objects
    // added nothing.
    EXPECT_EQ(paths().size(), 6u);
}

// An order lists, for each new place, the old index that goes there. Moving 0 to 2 among three
// gives {1, 2, 0}: the others close up and keep their sequence. A target beyond the end, 9 of 3,
// counts as the last place, and moving an entry onto itself gives the identity.
TEST(PlaylistTabs, MoveOrderMovesOnePlaylistAndKeepsTheOthersInOrder) {
    struct row {
        std::size_t count, from, to;
        std::vector<std::size_t> order;
    };
    const row rows[] = {
        {3, 0, 2, {1, 2, 0}}, {3, 2, 0, {2, 0, 1}}, {4, 1, 2, {0, 2, 1, 3}},
        {3, 1, 1, {0, 1, 2}}, {3, 0, 9, {1, 2, 0}}, {1, 0, 0, {0}},
    };
    for (const row& r : rows)
        EXPECT_EQ(ui_std::playlist_tabs::move_order(r.count, r.from, r.to), r.order) << r.from << "->" << r.to;
}

class PlaylistTabsUi : public StandardUi {
protected:
    ui::HWND tabs() { return module.window()->tabs()->handle(); }
    // Read from the control and not from the manager, so that comparing it with playlist_names
    // shows whether the strip has kept up. The control copies the text into the buffer, whose size
    // it is told so that a long name is cut and not written past the end.
    std::vector<std::string> tab_names() {
        std::vector<std::string> out;
        const auto n = ui::SendMessage(tabs(), ui::TCM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char text[64];
            ui::TCITEM item;
            item.mask = ui::TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof(text);
            ui::SendMessage(tabs(), ui::TCM_GETITEM, i, reinterpret_cast<ui::LPARAM>(&item));
            out.emplace_back(text);
        }
        return out;
    }
    std::vector<std::string> playlist_names() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < manager->get_playlist_count(); ++i) {
            zcl::stringLite name;
            manager->playlist_get_name(i, name);
            out.emplace_back(name.c_str());
        }
        return out;
    }
    int selected_tab() { return static_cast<int>(ui::SendMessage(tabs(), ui::TCM_GETCURSEL, 0, 0)); }
    // Taken anew at each use, because a tab's place shifts when another one is renamed, moved or
    // removed.
    ui::POINT centre(int tab) {
        ui::RECT r{};
        ui::SendMessage(tabs(), ui::TCM_GETITEMRECT, tab, reinterpret_cast<ui::LPARAM>(&r));
        return ui::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void click_tab(int tab, ui::test::button b = ui::test::button::left) {
        const ui::POINT p = centre(tab);
        drv.mouse_move(tabs(), p.x, p.y);
        drv.mouse_down(b);
        drv.mouse_up(b);
        drv.pump();
        // Clicks in a row stay clicks, not double clicks.
        drv.advance(600);
    }
};

// The active playlist is set before the start, so the first selection is taken from the manager
// and not from a change notification. Afterwards the two ways of switching are tried: a click on
// the strip and a menu command that adds a playlist.
TEST_F(PlaylistTabsUi, OneTabPerPlaylistInOrderTheActiveSelectedAndAClickActivates) {
    make({{"First", known(2)}, {"Second", known(1)}, {"Third", {}}});
    manager->set_active_playlist(2);
    start();
    EXPECT_EQ(tab_names(), (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(selected_tab(), 2);
    EXPECT_TRUE(rows().empty());
    click_tab(0);
    EXPECT_EQ(manager->get_active_playlist(), 0u);
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(selected_tab(), 0);
    // The menus move the tabs as well.
    drv.menu_bar(module.window()->handle()).choose("File/New playlist");
    drv.pump();
    // The new playlist is put at the end and made active, which gives four tabs with the last one,
    // index 3, selected.
    EXPECT_EQ(tab_names().size(), 4u);
    EXPECT_EQ(selected_tab(), 3);
    EXPECT_EQ(manager->get_active_playlist(), 3u);
    EXPECT_TRUE(rows().empty());
}

// A screen reader hears the list by the playlist it shows, as the selected
// tab above it reads: the name follows the active playlist and its renaming,
// and the reader is told of each change, of no other.
TEST_F(PlaylistTabsUi, TheListIsNamedByThePlaylistItShowsAsTheSelectedTabReads) {
    make({{"First", known(2)}, {"Second", {}}});
    manager->set_active_playlist(0);
    start();
    const auto name = [&] { return ui::acc::read_tree(list()).name; };
    // Taking the events empties the queue, so each call counts the changes since the one before.
    // Events of other windows, such as the tab strip's, are left out by comparing the handle.
    const auto name_changes = [&] {
        int n = 0;
        for (const auto& e : ui::acc::take_events())
            n += e.event == ui::EVENT_OBJECT_NAMECHANGE && e.hwnd == list();
        return n;
    };
    EXPECT_EQ(name(), "First");
    // Throws away the events of the start, so that the next count begins at zero.
    name_changes();
    click_tab(1);
    EXPECT_EQ(name(), "Second");
    EXPECT_EQ(name_changes(), 1);
    ASSERT_TRUE(manager->playlist_rename(1, "Renamed", SIZE_MAX));
    drv.pump();
    EXPECT_EQ(name(), "Renamed");
    EXPECT_EQ(name_changes(), 1);
    // Another playlist's name, or a change of the rows, leave it.
    ASSERT_TRUE(manager->playlist_rename(0, "Other", SIZE_MAX));
    metadb_handle_list_t more;
    more.add_item(playlist_test::track(known(1)[0]));
    // The inverted all-true mask selects none of the inserted items. The rows of the shown
    // playlist change, yet the list's name must not be announced again.
    manager->playlist_insert_items(1, SIZE_MAX, more, zcl::bit_array_not(zcl::bit_array_true()));
    drv.pump();
    EXPECT_EQ(name(), "Renamed");
    EXPECT_EQ(name_changes(), 0);
    // The active playlist removed: the list shows the one left.
    manager->remove_playlists(zcl::bit_array_one(1));
    drv.pump();
    // Playlist 0 was renamed to "Other" while it was not shown; now that it takes the place of the
    // removed one, its current name is read.
    EXPECT_EQ(name(), "Other");
    EXPECT_EQ(tab_names(), (std::vector<std::string>{"Other"}));
}

// The order that comes out is the {3, 0, 2} case of move_order. The active playlist is followed by
// identity and not by index: it was at 0 and is at 2 afterwards, with its two rows still shown.
TEST_F(PlaylistTabsUi, ADragMovesThePlaylistAndItStaysActive) {
    make({{"First", known(2)}, {"Second", {}}, {"Third", {}}});
    start();
    const ui::POINT from = centre(0);
    const ui::POINT to = centre(2);
    drv.mouse_move(tabs(), from.x, from.y);
    drv.mouse_down();
    // The pointer passes through a point halfway, so the strip sees movement with the button down
    // before the release over the third tab.
    drv.mouse_move(tabs(), (from.x + to.x) / 2, from.y);
    drv.mouse_move(tabs(), to.x, to.y);
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(playlist_names(), (std::vector<std::string>{"Second", "Third", "First"}));
    EXPECT_EQ(tab_names(), playlist_names());
    EXPECT_EQ(manager->get_active_playlist(), 2u);
    EXPECT_EQ(selected_tab(), 2);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(PlaylistTabsUi, ADoubleClickRenamesInPlaceAndEscapeKeepsTheName) {
    make({{"First", {}}, {"Second", {}}});
    start();
    const ui::POINT p = centre(1);
    drv.mouse_move(tabs(), p.x, p.y);
    // Two clicks with no time passing between them count as a double click; the click helpers of
    // this fixture advance the clock to prevent exactly that.
    drv.mouse_down();
    drv.mouse_up();
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    // A rename box over the strip must exist before text is typed, or the characters would go to
    // the strip itself.
    ASSERT_NE(ui::detail::label_edit_of(tabs()), nullptr);
    // The typed text replaces the old name instead of adding to it, as the result "Mix" shows: the
    // box opens with its text selected.
    drv.chr("Mix");
    drv.key("Enter");
    EXPECT_EQ(playlist_names(), (std::vector<std::string>{"First", "Mix"}));
    EXPECT_EQ(tab_names(), playlist_names());

    drv.mouse_move(tabs(), centre(0).x, centre(0).y);
    // Enough time goes by to keep the next press from being joined to the clicks above.
    drv.advance(600);
    drv.mouse_down();
    drv.mouse_up();
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    drv.chr("Lost");
    drv.key("Escape");
    EXPECT_EQ(playlist_names(), (std::vector<std::string>{"First", "Mix"}));
}

// Three ways a removal can go: by middle click on the active tab, by the menu on another one, and
// refused when a single playlist is left.
TEST_F(PlaylistTabsUi, AMiddleClickOrTheContextMenuRemovesButNeverTheLastPlaylist) {
    make({{"First", known(1)}, {"Second", {}}, {"Third", {}}});
    manager->set_active_playlist(1);
    start();
    click_tab(1, ui::test::button::middle);
    EXPECT_EQ(playlist_names(), (std::vector<std::string>{"First", "Third"}));
    EXPECT_EQ(tab_names(), playlist_names());
    // The removed playlist was active: its neighbour at its place is now.
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    EXPECT_EQ(selected_tab(), 1);

    drv.expect_menu([](ui::test::Menu& m) { m.choose("Remove playlist"); });
    click_tab(0, ui::test::button::right);
    EXPECT_EQ(playlist_names(), std::vector<std::string>{"Third"});

    ui::detail::reset_beeps();
    click_tab(0, ui::test::button::middle);
    EXPECT_EQ(playlist_names(), std::vector<std::string>{"Third"});
    // The refusal is made audible: one beep, and the playlist stays. The counter was set to zero
    // right before the click.
    EXPECT_EQ(ui::detail::beep_count(), 1);
}

// A lock with an editor of its own, as an autoplaylist installs.
class editor_lock : public playlist_lock {
public:
    // The answers agree with get_filter_mask: adding, removing and replacing entries are refused,
    // while reordering, renaming and removing the whole playlist are allowed. Hence the tab's menu
    // still offers Rename and Remove.
    bool query_items_add(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override { return false; }
    bool query_items_reorder(const std::size_t*, std::size_t) override { return true; }
    bool query_items_remove(const zcl::bit_array&, bool) override { return false; }
    bool query_item_replace(std::size_t, const metadb_handle_ptr&, const metadb_handle_ptr&) override {
        return false;
    }
    bool query_playlist_rename(const char*, std::size_t) override { return true; }
    bool query_playlist_remove() override { return true; }
    bool execute_default_action(std::size_t) override { return false; }
    void on_playlist_index_change(std::size_t) override {}
    void on_playlist_remove() override {}
    // The name shows up in the menu: for this lock the extra item reads "Autoplaylist properties".
    void get_lock_name(zcl::string_base& out) override { out.set_bounded("Autoplaylist"); }
    void show_ui() override { ++editors_shown; }
    uint32_t get_filter_mask() override { return filter_add | filter_remove | filter_replace; }
    int editors_shown = 0;
};

// The unlocked tab is opened first to show the menu without the extra item. The second time the
// lock's item is chosen, which must reach show_ui once and leave both playlists as they were.
TEST_F(PlaylistTabsUi, ALockedPlaylistsTabOffersItsLocksEditor) {
    make({{"First", known(1)}, {"Auto", {}}});
    service_ptr_t<editor_lock> lock = new service_impl_t<editor_lock>();
    ASSERT_TRUE(manager->playlist_lock_install(1, lock));
    start();
    std::vector<std::string> offered;
    auto texts = [&offered](ui::test::Menu& m) {
        // The same list is filled for both menus, so the texts of the first are cleared before the
        // second is read.
        offered.clear();
        for (const ui::test::menu_item_state& item : m.items())
            if (!item.separator) offered.push_back(item.text);
    };
    drv.expect_menu([&](ui::test::Menu& m) {
        texts(m);
        m.dismiss();
    });
    click_tab(0, ui::test::button::right);
    EXPECT_EQ(offered, (std::vector<std::string>{"Rename playlist", "Remove playlist"}));
    EXPECT_EQ(lock->editors_shown, 0);

    drv.expect_menu([&](ui::test::Menu& m) {
        texts(m);
        m.choose("Autoplaylist properties");
    });
    click_tab(1, ui::test::button::right);
    EXPECT_EQ(offered, (std::vector<std::string>{"Rename playlist", "Remove playlist", "Autoplaylist properties"}));
    EXPECT_EQ(lock->editors_shown, 1);
    EXPECT_EQ(playlist_names(), (std::vector<std::string>{"First", "Auto"}));
}

// A provider's column over the album tag, sorted by the title.
class album_column : public track_list_columns {
public:
    uint32_t get_column_count() override { return 1; }
    GUID get_column_guid(uint32_t) override { return {0x5EA10001, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}}; }
    void get_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Album copy"); }
    // For the track titled U on album B this gives "B-U". The sort pattern below differs from it,
    // so a column's shown text and its sort key are separate things.
    void get_display_spec(uint32_t, zcl::string_base& out) override { out.set_bounded("[%album%]-%title%"); }
    void get_sort_spec(uint32_t, zcl::string_base& out) override { out.set_bounded("%title%"); }
    uint32_t get_flags(uint32_t) override { return 0; }
};

class PlaylistColumnsUi : public StandardUi {
protected:
    // Registered before start is called, since the window reads the columns on offer while it is
    // made.
    PlaylistColumnsUi() { core.add<track_list_columns>(&provider); }
    // The store and the provider are members of this class and are destroyed before the base
    // destructor runs its own shutdown. Shutting down here lets the window write its columns and
    // let go of the provider while both still exist.
    ~PlaylistColumnsUi() override { module.shutdown(); }
    void new_store() { stored.reopen(); }
    ui::HWND head() { return module.window()->list()->header(); }
    // The order array gives, for each place from the left, the index of the column shown there. A
    // drag changes this order and leaves the indices alone, so reading the header by index would
    // miss it.
    std::vector<std::string> header_names() {
        std::vector<std::string> out;
        std::vector<int> order(ui::SendMessage(head(), ui::HDM_GETITEMCOUNT, 0, 0));
        ui::SendMessage(list(), ui::LVM_GETCOLUMNORDERARRAY, order.size(),
                        reinterpret_cast<ui::LPARAM>(order.data()));
        for (const int i : order) {
            char text[64];
            ui::HDITEM item;
            item.mask = ui::HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof(text);
            ui::SendMessage(head(), ui::HDM_GETITEM, i, reinterpret_cast<ui::LPARAM>(&item));
            out.emplace_back(text);
        }
        return out;
    }
    // The header's menu by a right click on its left end; the script runs
    // in it.
    void header_menu(std::function<void(ui::test::Menu&)> script) {
        drv.expect_menu(std::move(script));
        // A point near the left end, inside the first header item. The menu is expected before the
        // click, because the click returns only when the menu has closed.
        drv.mouse_move(head(), 10, 5);
        drv.mouse_down(ui::test::button::right);
        drv.mouse_up(ui::test::button::right);
        drv.pump();
    }
    // The middle of the column's header item, from the widths in the order
    // shown.
    int header_x(int column) {
        // Adds up the widths to the left of the column and half of its own. With Title at 520 and
        // Length at 70, column 1 lies at 520 + 35 = 555. A column that is not shown gives -1.
        std::vector<int> order(ui::SendMessage(head(), ui::HDM_GETITEMCOUNT, 0, 0));
        ui::SendMessage(list(), ui::LVM_GETCOLUMNORDERARRAY, order.size(),
                        reinterpret_cast<ui::LPARAM>(order.data()));
        int x = 0;
        for (const int i : order) {
            const auto w = static_cast<int>(ui::SendMessage(list(), ui::LVM_GETCOLUMNWIDTH, i, 0));
            if (i == column) return x + w / 2;
            x += w;
        }
        return -1;
    }
    void click_header(int column) {
        drv.mouse_move(head(), header_x(column), 5);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
        // Keeps the next click on the header a single click, which the sort tests need when they
        // press the same column several times in a row.
        drv.advance(600);
    }

    ui_std_test::temp_config_store stored{core};
    // A reference to the pointer inside stored, so after new_store the tests reach the reopened
    // store under the same name.
    service_ptr_t<config_store_impl>& store = stored.store;
    service_impl_single_t<album_column> provider;
};

// The same menu entry works as a switch: it adds the column at the right end when it is hidden and
// takes it out when it is shown.
TEST_F(PlaylistColumnsUi, TheHeaderMenuListsEveryColumnTicksTheShownAndShowsAChosenOne) {
    three_tracks();
    start();
    EXPECT_EQ(header_names(), (std::vector<std::string>{"Title", "Length"}));
    std::vector<std::string> listed;
    header_menu([&](ui::test::Menu& m) {
        // A star marks a ticked item, which puts names, order and ticks into a single comparison.
        for (const auto& item : m.items())
            listed.push_back(item.text + (item.checked ? "*" : ""));
        m.choose("Album copy");
    });
    EXPECT_EQ(listed, (std::vector<std::string>{"Title*", "Artist", "Album", "Date", "Genre", "Track",
                                                "Length*", "Album copy"}));
    EXPECT_EQ(header_names(), (std::vector<std::string>{"Title", "Length", "Album copy"}));
    // The new cell is filled for rows that were there before the column, so showing a column
    // formats the playlist again.
    EXPECT_EQ(rows()[1], "2. A - [B #01] U | 0:03 | B-U");
    // Chosen again, it goes.
    header_menu([](ui::test::Menu& m) { m.choose("Album copy"); });
    EXPECT_EQ(header_names(), (std::vector<std::string>{"Title", "Length"}));
}

TEST_F(PlaylistColumnsUi, AHeaderClickSortsByTheColumnsSortScriptAndASecondReverses) {
    three_tracks();
    // Titles T, U, V; entries V, T, U.
    const std::size_t order[] = {2, 0, 1};
    // Entry 2 goes first, then 0 and 1. The playlist starts out of order, so that the first click
    // has something to sort.
    manager->playlist_reorder_items(0, order, 3);
    module.init_ex(recording_hook, 0);
    drv.pump();
    header_menu([](ui::test::Menu& m) { m.choose("Album copy"); });
    // Index 2 is "Album copy", added to the right of Title and Length. The first click sorts
    // upward, the second reverses that, and the third starts upward again.
    click_header(2);
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"1. A - [B #01] T | 0:03 | B-T", "2. A - [B #01] U | 0:03 | B-U",
                                        "3. A - [B #01] V | 0:03 | B-V"}));
    click_header(2);
    EXPECT_EQ(rows()[0], "1. A - [B #01] V | 0:03 | B-V");
    EXPECT_EQ(rows()[2], "3. A - [B #01] T | 0:03 | B-T");
    click_header(2);
    EXPECT_EQ(rows()[0], "1. A - [B #01] T | 0:03 | B-T");
}

// The sort goes through the playlist's undo steps, so one Ctrl+Z takes back the whole reordering
// and not a single move.
TEST_F(PlaylistColumnsUi, CtrlZAfterAHeaderClickSortPutsTheOldOrderBack) {
    three_tracks();
    const std::size_t order[] = {2, 0, 1};
    manager->playlist_reorder_items(0, order, 3);
    module.init_ex(recording_hook, 0);
    drv.pump();
    header_menu([](ui::test::Menu& m) { m.choose("Album copy"); });
    // Read after the column was added, so the rows compared later have the same cells. The check
    // that the click changed them guards against a sort that did nothing and an undo that looks
    // right by accident.
    const std::vector<std::string> before = rows();
    click_header(2);
    ASSERT_NE(rows(), before);
    drv.key("Ctrl+Z");
    EXPECT_EQ(rows(), before);
}

TEST_F(PlaylistColumnsUi, TheSetItsOrderAndWidthsComeBackInTheNextWindow) {
    three_tracks();
    start();
    header_menu([](ui::test::Menu& m) { m.choose("Artist"); });
    // A width unlike the default, so that finding 133 again can only come from the stored set.
    ui::SendMessage(list(), ui::LVM_SETCOLUMNWIDTH, 2, 133);
    // Artist dragged in front of Title.
    drv.drag(head(), ui::POINT{header_x(2), 5}, head(), ui::POINT{5, 5});
    drv.pump();
    ASSERT_EQ(header_names(), (std::vector<std::string>{"Artist", "Title", "Length"}));
    module.shutdown();
    // The write is delayed, so it is forced out and the store is opened again. What follows is
    // read from the saved data and not from values still held in memory.
    store->flushPendingWrites();
    new_store();
    EXPECT_EQ(ui_std::decode_columns(store->getConfigStringText(ui_std::playlist_columns_key)),
              (std::vector<ui_std::shown_column>{{"artist", 133}, {"title", 520}, {"length", 70}}));
    start();
    EXPECT_EQ(header_names(), (std::vector<std::string>{"Artist", "Title", "Length"}));
    // In the new window the stored order becomes the order of the columns themselves: Artist was
    // index 2 with a changed place before and is index 0 now.
    EXPECT_EQ(ui::SendMessage(list(), ui::LVM_GETCOLUMNWIDTH, 0, 0), 133);
    EXPECT_EQ(rows()[0], "A | 1. A - [B #01] T | 0:03");
}

TEST_F(PlaylistColumnsUi, ADamagedStoredSetGivesTheDefaultColumns) {
    // The second line has no line end, which makes the whole text invalid. The intact artist line
    // is not used either, and the window falls back to Title and Length.
    store->setConfigString(ui_std::playlist_columns_key, "artist\t100\ntitle\t5");
    three_tracks();
    start();
    EXPECT_EQ(header_names(), (std::vector<std::string>{"Title", "Length"}));
}

// The record is stored before the manager is told, because the row is formatted from the record
// when the notice arrives. The row is rewritten in its place, so the selection of another row is
// not disturbed.
TEST_F(StandardUi, ATagChangeRewritesItsRowAndKeepsTheSelection) {
    three_tracks();
    start();
    click_row(2);
    metadb_v2_rec_t rec;
    rec.info = new service_impl_t<tagged_record>("A", "B", "New", 3.0);
    static_cast<metadb_handle_impl*>(m_known[1].get_ptr())->store_record(rec);
    metadb_handle_list_t changed;
    changed.add_item(m_known[1]);
    manager->on_tracks_changed(changed);
    drv.pump();
    EXPECT_EQ(rows(), (std::vector<std::string>{"1. A - [B #01] T | 0:03", "2. A - [B #01] New | 0:03",
                                                "3. A - [B #01] V | 0:03"}));
    EXPECT_EQ(drv.list(ui_std::playlist_view_id).selected(), std::vector<int>{2});
}

// The commands work on the manager's selection, which the list keeps equal to its own. A plain
// click replaces the selection of all three rows by one, and Remove then takes that row alone.
TEST_F(StandardUi, TheEditMenuSelectsEveryRowAndRemovesTheSelectedOnes) {
    three_tracks();
    ui::HWND frame = start();
    drv.menu_bar(frame).choose("Edit/Select all");
    drv.pump();
    EXPECT_EQ(selection_mask(), "111");
    click_row(0);
    EXPECT_EQ(selection_mask(), "100");
    drv.menu_bar(frame).choose("Edit/Selection/Remove");
    drv.pump();
    EXPECT_EQ(rows(), (std::vector<std::string>{"1. A - [B #01] U | 0:03", "2. A - [B #01] V | 0:03"}));
}

TEST_F(StandardUi, CtrlAAndDeleteInTheListSelectEveryRowAndRemoveTheSelectedOnesUndoably) {
    three_tracks();
    ui::HWND frame = start();
    ASSERT_EQ(ui::GetFocus(), list());
    drv.key("Ctrl+A");
    EXPECT_EQ(selection_mask(), "111");
    click_row(1);
    EXPECT_EQ(selection_mask(), "010");
    drv.key("Delete");
    EXPECT_EQ(rows(), (std::vector<std::string>{"1. A - [B #01] T | 0:03", "2. A - [B #01] V | 0:03"}));
    // With Shift or Ctrl held Delete is not the list's.
    click_row(0);
    // Both chords leave the playlist as it is: the view takes Delete without modifiers. The undo
    // below then brings back the one row removed before, which makes three.
    drv.key("Shift+Delete");
    drv.key("Ctrl+Delete");
    EXPECT_EQ(rows().size(), 2u);
    drv.menu_bar(frame).choose("Edit/Undo");
    drv.pump();
    EXPECT_EQ(rows().size(), 3u);
}

// Selecting all is no undo step of its own in the way of the first Ctrl+Z: a single press brings
// all three rows back.
TEST_F(StandardUi, CtrlZInTheListUndoesSelectAllAndDelete) {
    three_tracks();
    start();
    ASSERT_EQ(ui::GetFocus(), list());
    drv.key("Ctrl+A");
    drv.key("Delete");
    ASSERT_TRUE(rows().empty());
    drv.key("Ctrl+Z");
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(StandardUi, TheContextMenuOfTheSelectionEndsWithTheEditMenusRemoveAndCrop) {
    three_tracks();
    start();
    click_row(1);
    ui::POINT at{10, 40};
    // WM_CONTEXTMENU carries a screen point, so the client point is converted first. The message
    // is sent to the list's parent with the list as its source, which is the way a right click in
    // the list arrives there.
    ui::ClientToScreen(list(), &at);
    auto open_menu = [&] {
        ui::SendMessage(ui::GetParent(list()), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list()),
                        ui::MAKELPARAM(at.x, at.y));
        drv.pump();
    };
    std::vector<std::string> head;
    drv.expect_menu([&](ui::test::Menu& m) {
        for (const auto& item : m.items())
            if (!item.separator) head.push_back(item.text);
        m.choose("Crop");
    });
    open_menu();
    // The tracks' own commands first, then the Edit menu's.
    ASSERT_GE(head.size(), 4u);
    EXPECT_NE(head.front(), "Remove");
    // Separators were left out while collecting, so Crop standing right after Remove means the two
    // are neighbours in the menu. The position after Remove is checked against the end before it
    // is read.
    const auto remove = std::find(head.begin(), head.end(), "Remove");
    ASSERT_NE(remove, head.end());
    ASSERT_NE(remove + 1, head.end());
    EXPECT_EQ(*(remove + 1), "Crop");
    EXPECT_EQ(rows(), (std::vector<std::string>{"1. A - [B #01] U | 0:03"}));
    // Takes the crop back, so the second half starts from three rows again. Just the last one is
    // then selected, and Remove leaves T and U.
    manager->playlist_undo_restore(0);
    drv.pump();
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_one(2));
    drv.expect_menu([](ui::test::Menu& m) { m.choose("Remove"); });
    open_menu();
    EXPECT_EQ(rows(), (std::vector<std::string>{"1. A - [B #01] T | 0:03", "2. A - [B #01] U | 0:03"}));
}

TEST_F(StandardUi, ADoubleClickOrEnterPlaysTheRow) {
    std::vector<std::string> played;
    // The hooks are set for the whole program, so the old ones are kept and put back at the end.
    // The new hook refers to a local of this test and must not stay installed beyond it.
    const playlist_playback_hooks before = playlist_set_playback_hooks(
        {[&](const metadb_handle_ptr&, std::size_t playlist, std::size_t item) {
             played.push_back(std::to_string(playlist) + ":" + std::to_string(item));
         },
         nullptr});
    three_tracks();
    start();
    ui::RECT r{};
    ui::SendMessage(list(), ui::LVM_GETITEMRECT, 2, reinterpret_cast<ui::LPARAM>(&r));
    drv.mouse_move(list(), r.left + 20, (r.top + r.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(played, std::vector<std::string>{"0:2"});

    // Up moves the focus row (a key bound to nothing reaches the list),
    // Enter plays it.
    drv.key("Up");
    EXPECT_EQ(manager->playlist_get_focus_item(0), 1u);
    drv.key("Enter");
    EXPECT_EQ(played, (std::vector<std::string>{"0:2", "0:1"}));
    playlist_set_playback_hooks(before);
}

TEST_F(StandardUi, ABoundKeyInTheListRunsItsCommandAndIsSwallowed) {
    three_tracks();
    start();
    ASSERT_EQ(ui::GetFocus(), list());
    drv.key("Ctrl+N");
    // One playlist was there and exactly one was added: the key ran its command a single time and
    // did not also act in the list.
    EXPECT_EQ(manager->get_playlist_count(), 2u);
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    EXPECT_TRUE(rows().empty());
}

TEST_F(StandardUi, F10InTheListOpensTheFirstPopupOfTheBar) {
    three_tracks();
    ui::HWND frame = start();
    std::string first;
    drv.expect_menu([&](ui::test::Menu& m) {
        first = m.items().front().text;
        // Index 0 is File, whose popup starts with "Open...". The check is made inside the script,
        // since the index is back at -1 once the popup has closed.
        EXPECT_EQ(ui::detail::menu_bar_open_index(frame), 0);
        m.dismiss();
    });
    drv.key("F10");
    EXPECT_EQ(first, "Open...");
    EXPECT_EQ(ui::detail::menu_bar_open_index(frame), -1);
}

TEST_F(StandardUi, TheBarsKeyboardReachesEveryTopItemFromTheList) {
    three_tracks();
    ui::HWND frame = start();
    ASSERT_EQ(ui::GetFocus(), list());
    // Alt alone enters the bar; there the arrows are the bar's, not the list's.
    drv.key_down(ui::VK_MENU);
    // Alt enters the bar when it is released with no other key pressed in between, which leaves
    // Alt chords free for access keys and shortcuts.
    drv.key_up(ui::VK_MENU);
    drv.pump();
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), 0);
    drv.key("Right");
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), 1);
    // Down opens the highlighted popup; Escape there goes back to the bar.
    int opened_by_down = -1;
    drv.expect_menu([&](ui::test::Menu& m) {
        opened_by_down = ui::detail::menu_bar_open_index(frame);
        m.dismiss();
    });
    drv.key("Down");
    EXPECT_EQ(opened_by_down, 1);
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), 1);
    // SIZE_MAX means that no row has the focus. It was so after the start, and an arrow that had
    // reached the list would have given it a row.
    EXPECT_EQ(manager->playlist_get_focus_item(0), SIZE_MAX) << "the list saw the arrows";
    drv.key("Escape");
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), -1);

    // Alt+P opens Playback, where Stop is checked while nothing plays; Left
    // slides to View, Escape returns to the bar there.
    std::vector<int> opened;
    bool stop_checked = false;
    // Two scripts are queued before the key press, because Alt+P comes back only after the last
    // popup has closed. The first presses Left, which closes Playback at index 3 and opens View at
    // index 2, where the second script takes over.
    drv.expect_menu([&](ui::test::Menu& m) {
        opened.push_back(ui::detail::menu_bar_open_index(frame));
        for (const auto& i : m.items())
            if (i.text == "Stop") stop_checked = i.checked;
        drv.key("Left");
    });
    drv.expect_menu([&](ui::test::Menu&) {
        opened.push_back(ui::detail::menu_bar_open_index(frame));
        drv.key("Escape");
    });
    drv.key("Alt+P");
    EXPECT_EQ(opened, (std::vector<int>{3, 2}));
    EXPECT_TRUE(stop_checked);
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), 2);

    // The letter alone in the bar opens Help; out of the bar, keys are the list's again.
    drv.expect_menu([&](ui::test::Menu& m) {
        opened.push_back(ui::detail::menu_bar_open_index(frame));
        m.dismiss();
    });
    // With the bar active a plain letter is an access key, and "h" is the one marked in "&Help",
    // at index 5.
    drv.key("h");
    EXPECT_EQ(opened.back(), 5);
    drv.key("Escape");
    drv.key("Down");
    EXPECT_NE(manager->playlist_get_focus_item(0), SIZE_MAX);

    // A click in the list takes the keyboard out of the bar.
    drv.key_down(ui::VK_MENU);
    drv.key_up(ui::VK_MENU);
    drv.pump();
    ASSERT_EQ(ui::detail::menu_bar_hot_index(frame), 0);
    // The same click does two things: it ends the bar's keyboard mode and still selects the row it
    // hit.
    click_row(2);
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), -1);
    EXPECT_EQ(selection_mask(), "001");
}

TEST_F(StandardUi, APressOnTheFrameBesideTheBarOrAnotherActiveWindowTakesTheKeyboardOutOfTheBar) {
    three_tracks();
    ui::HWND frame = start();
    // Each case starts from the same state, with the first top item highlighted and no popup open.
    // The check inside makes sure of that, so a later -1 really is a change.
    auto enter_bar = [&] {
        drv.key_down(ui::VK_MENU);
        drv.key_up(ui::VK_MENU);
        drv.pump();
        ASSERT_EQ(ui::detail::menu_bar_hot_index(frame), 0);
    };
    // The bar's row right of the last top item, and the status bar below
    // the list.
    const int tops = static_cast<int>(drv.menu_bar(frame).items().size());
    // The place to press is worked out from the last item: 30 pixels to its right is still the
    // bar's row but no longer an item.
    const ui::RECT last = ui::detail::menu_bar_item_rect(frame, tops - 1);
    ui::RECT status_rect;
    ui::GetClientRect(module.window()->status()->handle(), &status_rect);
    const struct {
        const char* name;
        ui::HWND window;
        ui::POINT at;
    } presses[] = {
        {"the bar beside its items", frame, {last.right + 30, (last.top + last.bottom) / 2}},
        {"the status bar", module.window()->status()->handle(), {status_rect.right / 2, status_rect.bottom / 2}},
    };
    for (const auto& p : presses) {
        enter_bar();
        drv.mouse_move(p.window, p.at.x, p.at.y);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
        EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), -1) << p.name;
        EXPECT_EQ(ui::detail::menu_bar_open_index(frame), -1) << p.name;
    }

    enter_bar();
    // A window class name can be registered once in a process. The static keeps a repeated run of
    // this test from doing it again.
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = ui::DefWindowProc;
        wc.lpszClassName = "StandardUiOtherWindow";
        ui::RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    ui::HWND other = ui::CreateWindowEx(0, "StandardUiOtherWindow", "Other", ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE,
                                        900, 100, 200, 200, nullptr, nullptr, nullptr, nullptr);
    // Makes another top-level window active, as a click on it would. The bar has to leave its
    // keyboard mode although no key or button reached the frame.
    ui::SetActiveWindow(other);
    drv.pump();
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), -1);
    // Back in the window, the arrows are the list's again.
    module.activate();
    drv.pump();
    drv.key("Down");
    EXPECT_NE(manager->playlist_get_focus_item(0), SIZE_MAX);
    ui::DestroyWindow(other);
}

// Checks the stacking from top to bottom on screen coordinates: bar, tabs, list, status bar, where
// each begins exactly where the one above ends. An overlap or a gap of one pixel makes a
// comparison fail.
TEST_F(StandardUi, TheBarLiesInTheFrameAboveTheClientAreaThatTheListAndStatusBarFill) {
    three_tracks();
    ui::HWND frame = start();
    ui::MENUBARINFO bar;
    ASSERT_TRUE(ui::GetMenuBarInfo(frame, ui::OBJID_MENU, 0, &bar));
    ui::POINT client_origin{0, 0};
    ui::ClientToScreen(frame, &client_origin);
    // The bar ends where the client area begins, so it belongs to the frame and takes nothing from
    // the area the child windows share.
    EXPECT_EQ(bar.rcBar.bottom, client_origin.y);
    EXPECT_EQ(bar.rcBar.left, client_origin.x);
    // The tabs start at the client area's top, right below the bar, and
    // the list right below them.
    ui::RECT tabs_rect;
    ui::GetWindowRect(module.window()->tabs()->handle(), &tabs_rect);
    EXPECT_EQ(tabs_rect.top, client_origin.y);
    EXPECT_EQ(tabs_rect.left, client_origin.x);
    ui::RECT list_rect;
    ui::GetWindowRect(list(), &list_rect);
    EXPECT_EQ(list_rect.top, tabs_rect.bottom);
    EXPECT_EQ(list_rect.left, client_origin.x);
    ui::RECT client;
    ui::GetClientRect(frame, &client);
    ui::RECT status_rect;
    ui::GetWindowRect(module.window()->status()->handle(), &status_rect);
    EXPECT_EQ(list_rect.bottom, status_rect.top);
    // The client rectangle starts at 0, so its bottom is the height and is added to the origin on
    // the screen.
    EXPECT_EQ(status_rect.bottom, client_origin.y + client.bottom);
    // A click on a top item opens its popup from the bar's row.
    bool opened = false;
    drv.menu_bar(frame).open("Playback", [&](ui::test::Menu& m) {
        opened = ui::detail::menu_bar_open_index(frame) == 3;
        m.dismiss();
    });
    EXPECT_TRUE(opened);
}

TEST_F(StandardUi, AnAltChordBoundToACommandRunsItAndOpensNoTopItem) {
    // Alt+F bound to Stop: the shortcut wins over File's access key (the
    // driver fails the test on a popup nobody expects).
    constexpr GUID stop = {0xC3378028, 0x165F, 0x4374, {0x96, 0x6C, 0x2F, 0xA2, 0xE0, 0xFC, 0xD3, 0xA8}};
    // This replaces the whole table by the one binding, so for the moment no default shortcut
    // exists.
    tlyn_shell::keyboard_shortcuts_store({{keyboard_key::alt | 'F', 0, stop, zcl::guid_null}});
    three_tracks();
    ui::HWND frame = start();
    formatting->calls.clear();
    drv.key("Alt+F");
    // The defaults come back before the first assertion that can end the test early; the table is
    // shared by the program, and later tests need its usual keys.
    tlyn_shell::keyboard_shortcuts_store(tlyn_shell::shortcut_defaults());
    ASSERT_FALSE(formatting->calls.empty());
    EXPECT_EQ(formatting->calls.back(), "stop");
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), -1);
}

TEST_F(StandardUi, CtrlPInTheListOpensPreferences) {
    service_impl_single_t<recording_ui_control> control;
    core.add<ui_control>(&control);
    three_tracks();
    start();
    drv.key("Ctrl+P");
    EXPECT_EQ(control.preferences, 1);
    // The control is a local of this test, so the core has to forget it before the function
    // returns.
    core.clear_class(ui_control::class_guid);
}

// The program's own windows as the running program makes them: its popup
// service, its message box and its Preferences dialog, all owned by the main
// window the core got from the module.
class StandardUiWithProgramWindows : public StandardUi {
protected:
    // Takes the program's own popup services and its UI control from the factory list. The prompt
    // set afterwards makes message boxes real windows, which the driver can then answer.
    StandardUiWithProgramWindows() {
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
            const GUID cls = f->get_class_guid();
            if (cls == popup_message::class_guid || cls == popup_message_v2::class_guid ||
                cls == popup_message_v3::class_guid || cls == ui_control::class_guid)
                core.add_factory(f);
        }
        tlyn_shell::set_message_box_prompt(&m_prompt);
    }
    // The owned windows are closed before the base destructor shuts the module down and destroys
    // their owner. The prompt is a member here, so the program's pointer to it is cleared before
    // it goes.
    ~StandardUiWithProgramWindows() override {
        // Walks over a copy, because destroying a popup takes it out of the list being read.
        for (tlyn_shell::popup_window* popup : std::vector(tlyn_shell::popup_window::open_windows()))
            ui::DestroyWindow(tlyn_shell::hwnd_of(popup->handle()));
        if (ui::HWND preferences = tlyn_shell::preferences_dialog_window()) ui::DestroyWindow(preferences);
        drv.pump();
        // A popup frees itself through the main thread's queue.
        queue.run_all();
        tlyn_shell::set_message_box_prompt(nullptr);
        core.main_window = {};
    }
    // Starts the module and gives its window to the core, as the start-up does.
    ui::HWND start_main(uint32_t flags = 0) {
        // Without the handle in core.main_window the program's windows would have no owner, and
        // the ownership checks below would have nothing to compare with.
        ui::HWND frame = start(flags);
        core.main_window = core_window_handle{reinterpret_cast<uintptr_t>(frame)};
        return frame;
    }

    tlyn_shell::window_prompt m_prompt;
};

TEST_F(StandardUiWithProgramWindows, ThePreferencesItemShowsItsShortcutAndCtrlPOpensTheDialogOverTheWindow) {
    three_tracks();
    ui::HWND frame = start_main();
    std::string item;
    drv.menu_bar(frame).open("File", [&](ui::test::Menu& m) {
        // The item as the layer holds it: its text and its shortcut column.
        for (const auto& i : ui::detail::menu_items(m.handle()))
            if (i.text == "Preferences") item = i.text + "\t" + i.shortcut;
        m.dismiss();
    });
    EXPECT_EQ(item, "Preferences\tCtrl+P");

    // The focus is set to the list again, so the shortcut is pressed from where a user would be
    // and not from whatever the closed popup left.
    ui::SetFocus(list());
    drv.key("Ctrl+P");
    drv.pump();
    ui::HWND preferences = tlyn_shell::preferences_dialog_window();
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(ui::IsWindowVisible(preferences));
    // The owner is what keeps the dialog in front of the main window, and it is the frame handed
    // to the core in start_main.
    EXPECT_EQ(ui::GetWindow(preferences, ui::GW_OWNER), frame);
    ui::DestroyWindow(preferences);
    EXPECT_FALSE(tlyn_shell::preferences_dialog_window());
}

TEST_F(StandardUiWithProgramWindows, APopupMessageOfTheProgramBelongsToTheMainWindow) {
    three_tracks();
    ui::HWND frame = start_main();
    popup_message_show("Something happened.", "Information", popup_icon::information);
    drv.pump();
    const std::vector<tlyn_shell::popup_window*>& open = tlyn_shell::popup_window::open_windows();
    // Checked as a stop and not a mere failure, since the first element is read next.
    ASSERT_EQ(open.size(), 1u);
    ui::HWND popup = tlyn_shell::hwnd_of(open[0]->handle());
    EXPECT_TRUE(ui::IsWindow(popup));
    EXPECT_EQ(ui::GetWindow(popup, ui::GW_OWNER), frame);
}

// A modal box disables its owner while it runs. Hiding that owner in between must not upset the
// end: the box still answers, and the frame is enabled again afterwards.
TEST_F(StandardUiWithProgramWindows, HidingWhileAModalBoxOfTheWindowRunsHidesItAndTheBoxEndsNormally) {
    three_tracks();
    ui::HWND frame = start_main();
    ASSERT_TRUE(module.is_visible());
    bool owned = false, hidden_inside = false, box_still_there = false;
    // The script is prepared first and runs inside the box's own loop, when show_query is called
    // further down. The three flags carry what it saw out to the checks.
    drv.expect_modal(tlyn_shell::message_box::dialog_id, [&](ui::test::Driver& d) {
        ui::HWND box = ui::GetActiveWindow();
        owned = ui::GetWindow(box, ui::GW_OWNER) == frame;
        module.hide();
        d.pump();
        hidden_inside = !module.is_visible();
        box_still_there = ui::IsWindow(box);
        d.key("Enter");
    });
    popup_message_v3::query q;
    q.title = "Question";
    q.message = "Go on?";
    q.buttons = popup_message_v3::buttonOK;
    const uint32_t answer = service_get_checked<popup_message_v3>()->show_query(q);
    EXPECT_EQ(answer, popup_message_v3::buttonOK);
    EXPECT_TRUE(owned);
    EXPECT_TRUE(hidden_inside);
    EXPECT_TRUE(box_still_there);
    EXPECT_FALSE(module.is_visible());
    // The window comes back whole: enabled again and answering the bar.
    EXPECT_TRUE(ui::IsWindowEnabled(frame));
    // Shown again, the window has to work and not just be visible, so a command is run from its
    // menu bar.
    module.activate();
    drv.pump();
    EXPECT_TRUE(module.is_visible());
    drv.menu_bar(frame).choose("Playback/Stop");
    drv.pump();
    ASSERT_FALSE(formatting->calls.empty());
    EXPECT_EQ(formatting->calls.back(), "stop");
}

TEST_F(StandardUi, TheStatusBarShowsTheNowPlayingTextOrAnOverride) {
    three_tracks();
    // Started hidden, to show that the status bar listens to playback from its creation and not
    // from the moment it is seen.
    start(user_interface_flags::hide);
    EXPECT_EQ(status(), "");
    formatting->playing = true;
    ASSERT_NE(callbacks.registered, nullptr);
    // The event only says that something changed. The text comes from the playback, which is why
    // playing is set before the event is sent.
    callbacks.registered->on_playback_new_track(m_known[1]);
    EXPECT_EQ(status(), formatting->shown);
    formatting->shown = "FLAC 900kbps 44100Hz stereo   \xC2\xA4   0:02 / 0:03";
    callbacks.registered->on_playback_seek(2.0);
    EXPECT_EQ(status(), formatting->shown);

    // Made while hidden, the override is there when the window shows.
    module.override_status_text("Scanning");
    module.activate();
    drv.pump();
    EXPECT_EQ(status(), "Scanning");
    // While an override is set, an event still renews the now-playing text underneath, but text()
    // prefers the override. After the revert the current playing text shows at once, without
    // waiting for another event.
    callbacks.registered->on_playback_time(3.0);
    EXPECT_EQ(status(), "Scanning");
    module.revert_status_text();
    EXPECT_EQ(status(), formatting->shown);

    formatting->playing = false;
    callbacks.registered->on_playback_stop(0);
    EXPECT_EQ(status(), "");
    module.shutdown();
    // Null means that the last callback was taken out, the status bar's and the title's alike.
    EXPECT_EQ(callbacks.registered, nullptr);
}

TEST_F(StandardUi, WhileATrackPlaysTheTitleBarNamesItByTheStoredPatternAndTheStopBringsBackTheCore) {
    three_tracks();
    ui::HWND frame = start();
    auto title = [&] {
        char text[256] = {};
        ui::GetWindowText(frame, text, sizeof text);
        return std::string(text);
    };
    EXPECT_EQ(title(), ui_std::core_full_version);
    formatting->playing = true;
    // With a track set, the playback runs the script it is given, so the title really depends on
    // the stored pattern. The fixed text would look the same under any pattern.
    formatting->track = m_known[1];
    ASSERT_NE(callbacks.registered, nullptr);
    callbacks.registered->on_playback_new_track(m_known[1]);
    // Artist A, album B, track number 1 and title U; the bracket with a disc number drops out
    // because the tag is missing.
    EXPECT_EQ(title(), "A - [B #01] U");
    // The user's own pattern is the next track's title.
    titleformat_config::ptr pattern;
    ASSERT_TRUE(titleformat_config_find(titleformat_patterns::main_window_title, pattern));
    pattern->set("%title% by %artist%");
    formatting->track = m_known[2];
    callbacks.registered->on_playback_new_track(m_known[2]);
    EXPECT_EQ(title(), "V by A");
    formatting->playing = false;
    callbacks.registered->on_playback_stop(0);
    EXPECT_EQ(title(), ui_std::core_full_version);
    // Puts the default pattern back, since the stored pattern belongs to a service that outlives
    // this test. Quoted brackets print as brackets, plain ones mark a part that disappears when
    // its field is missing.
    pattern->set("[%artist% - ]['['%album%[ CD%discnumber%][ #%tracknumber%]']' ]%title%");
}

TEST_F(StandardUi, ThePlayingRowIsDrawnInTheLinkColourAndLosesItWhenPlaybackMovesOn) {
    three_tracks();
    ui::HWND frame = start();
    // Where the rows lie in the frame's pixels.
    ui::RECT outer{};
    ui::GetWindowRect(frame, &outer);
    // Counts the pixels of a row that have exactly the link colour. A point goes from the list's
    // client area to the screen and from there to the frame's own pixels by taking off the frame's
    // outer corner.
    auto marked_pixels = [&](int row) {
        ui::RECT r{};
        ui::SendMessage(list(), ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&r));
        ui::POINT origin{0, 0};
        ui::ClientToScreen(list(), &origin);
        auto store = drv.backend().store(frame);
        EXPECT_TRUE(store);
        // A result of -1 fails the checks for 0 as well as those for more than 0, so a missing
        // picture cannot pass as an unmarked row.
        if (!store) return -1;
        const ui::COLORREF link = ui::GetSysColor(ui::COLOR_HOTLIGHT);
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                const int sx = x + origin.x - outer.left, sy = y + origin.y - outer.top;
                if (sx < 0 || sy < 0 || sx >= store->width || sy >= store->height) continue;
                const uint32_t p = store->pixels[static_cast<size_t>(sy) * store->width + sx];
                // The picture holds red in bits 16 to 23 and blue in the lowest byte, while a
                // COLORREF has them the other way round. The parts are put through RGB before the
                // comparison.
                n += ui::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) == link;
            }
        }
        return n;
    };
    EXPECT_EQ(marked_pixels(1), 0);
    manager->set_playing_item(m_known[1], 0, 1, false, false);
    drv.pump();
    // Some pixels are enough: the letters cover a small part of the row, and their number depends
    // on the font.
    EXPECT_GT(marked_pixels(1), 0);
    EXPECT_EQ(marked_pixels(0), 0);
    EXPECT_EQ(marked_pixels(2), 0);
    // The mark has to leave row 1 when it comes to row 2, so both the old and the new playing row
    // are painted again.
    manager->set_playing_item(m_known[2], 0, 2, false, false);
    drv.pump();
    EXPECT_EQ(marked_pixels(1), 0);
    EXPECT_GT(marked_pixels(2), 0);
    manager->notify_playback_stop(0);
    drv.pump();
    EXPECT_EQ(marked_pixels(2), 0);
}

TEST_F(StandardUi, ARightClickOnSelectedRowsShowsTheirContextMenuAndOnNothingShowsNone) {
    three_tracks();
    start();
    // No row selected: no menu (the driver fails the test on an unexpected one).
    ui::POINT at{10, 40};
    ui::ClientToScreen(list(), &at);
    ui::SendMessage(ui::GetParent(list()), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list()),
                    ui::MAKELPARAM(at.x, at.y));

    // The range starts at 0 and covers two entries, so rows 0 and 1 are selected and the third is
    // not.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_range(0, 2));
    drv.pump();
    bool shown = false;
    drv.expect_menu([&](ui::test::Menu& m) {
        shown = !m.items().empty();
        m.dismiss();
    });
    ui::SendMessage(ui::GetParent(list()), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list()),
                    ui::MAKELPARAM(at.x, at.y));
    drv.pump();
    EXPECT_TRUE(shown);
    // "Copy names", shown once the user turned it on, puts a line per
    // selected track on the clipboard.
    tlyn_shell::contextmenu_state_replace({{tlyn_shell::builtin_commands::copy_names, true}});
    drv.expect_menu([](ui::test::Menu& m) { m.choose("Copy names"); });
    ui::SendMessage(ui::GetParent(list()), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list()),
                    ui::MAKELPARAM(at.x, at.y));
    drv.pump();
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    const std::optional<std::string> text = ui::get_clipboard_text();
    ui::CloseClipboard();
    tlyn_shell::contextmenu_state_replace({});
    ASSERT_TRUE(text.has_value());
    // The lines are joined by a carriage return and line feed, with none after the last track. The
    // third track was not selected and is missing.
    EXPECT_EQ(*text, "1. A - [B #01] T\r\n2. A - [B #01] U");
}

TEST_F(StandardUi, ShowNowPlayingActivatesAndFocusesThePlayingRowOfTheActivePlaylist) {
    const std::vector<std::string> names = known(101);
    // The first hundred names fill one playlist and the last goes alone into another, which gives
    // the second half a playing entry outside the active playlist.
    make(
        {{"Default", std::vector<std::string>(names.begin(), names.begin() + 100)}, {"Other", {names[100]}}});
    start(user_interface_flags::hide);
    manager->set_playing_item(playlist_helpers::item_handle_at(*manager, 0, 39), 0, 39, false, false);
    module.show_now_playing();
    drv.pump();
    EXPECT_TRUE(module.is_visible());
    EXPECT_EQ(ui::GetActiveWindow(), ui::GetParent(list()));
    EXPECT_EQ(manager->playlist_get_focus_item(0), 39u);
    // The first visible row lies above 0, so the list has scrolled, and not beyond 39, so the
    // playing row was not scrolled past.
    const int top = static_cast<int>(ui::SendMessage(list(), ui::LVM_GETTOPINDEX, 0, 0));
    EXPECT_LE(top, 39);
    EXPECT_GT(top, 0);

    // The playing entry in another playlist: only activated.
    manager->playlist_set_focus_item(0, 0);
    manager->set_playing_item(playlist_helpers::item_handle_at(*manager, 1, 0), 1, 0, false, false);
    module.hide();
    module.show_now_playing();
    EXPECT_TRUE(module.is_visible());
    // The focus was set to 0 before and stays there: the row number of an entry in another
    // playlist says nothing about the one shown.
    EXPECT_EQ(manager->playlist_get_focus_item(0), 0u);
}

TEST_F(StandardUi, TheColourManagerIsLightWithTheNoDarkModeSwitchAndTellsItsCallbacks) {
    struct counting : ui_config_callback {
        int colours = 0;
        void ui_fonts_changed() override {}
        void ui_colors_changed() override { ++colours; }
    } heard;
    make({{"Default", {}}});
    ui::set_desktop_dark_mode(true);
    // Made before any window exists, so the manager has to answer without one. The desktop is dark
    // at this point, and the answer is still light.
    service_ptr_t<ui_config_manager> early = module.create_config_manager();
    // Starts at 7 so that the 0 read afterwards must have been written by the query.
    uint32_t colour = 7;
    EXPECT_TRUE(early->query_color(ui_config_colors::dark_mode, colour));
    EXPECT_EQ(colour, 0u);
    // False tells the caller that the manager has no colour of its own for text.
    EXPECT_FALSE(early->query_color(ui_config_colors::text, colour));
    EXPECT_EQ(early->query_font(GUID{}),
              reinterpret_cast<ui::font_tag*>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)));

    ui::set_desktop_dark_mode(false);
    ui::HWND frame = start(user_interface_flags::hide);
    early->add_callback(&heard);
    ui::SendMessage(frame, 0x0015 /* WM_SYSCOLORCHANGE */, 0, 0);
    // The message reaches the callbacks of a manager that was created before the window, so the
    // notice does not depend on which of the two came first.
    EXPECT_EQ(heard.colours, 1);
    early->remove_callback(&heard);
    ui::SendMessage(frame, 0x0015, 0, 0);
    EXPECT_EQ(heard.colours, 1);
    // The desktop's colour set changing, as the program's hidden window
    // passes it on, reaches the callbacks as well.
    service_ptr_t<ui_config_manager_v2> second;
    ASSERT_TRUE(early->service_query_t(second));
    early->add_callback(&heard);
    second->system_colors_changed();
    EXPECT_EQ(heard.colours, 2);
    // The callback is a local object, so it is taken out again before the test ends.
    early->remove_callback(&heard);

    // Built with true, the manager follows the desktop, and white stands for dark mode being on.
    // The desktop setting is reset afterwards because it is shared by all tests.
    service_impl_t<ui_std::config_manager> light(true);
    ui::set_desktop_dark_mode(true);
    EXPECT_TRUE(light.query_color(ui_config_colors::dark_mode, colour));
    EXPECT_EQ(colour, 0xFFFFFFu);
    ui::set_desktop_dark_mode(false);
}

} // namespace

namespace {

// The library search over a library of the three tagged tracks.
class LibrarySearchUi : public StandardUi {
protected:
    LibrarySearchUi() {
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == search_filter_manager::class_guid ||
                f->get_class_guid() == tlyn::cpuThreadPool::class_guid ||
                f->get_class_guid() == library_search_ui::class_guid)
                core.add_factory(f);
        // The library is a plain list that the fixture fills with the three tracks, so a search
        // has the same tracks as the playlist and known titles.
        core.add<library_manager>(&library);
        three_tracks();
        for (const auto& h : m_known)
            library.items.add_item(h);
    }
    ~LibrarySearchUi() override {
        // The search window is closed before the library service is taken away, and both happen
        // before the base shuts the module down.
        ui_std::close_library_search();
        core.clear_class(library_manager::class_guid);
    }
    std::vector<std::string> titles(const metadb_handle_list_t& list) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < list.get_count(); ++i) {
            file_info_impl info;
            list[i]->get_info(info);
            const char* title = info.meta_value_by_name("title");
            out.push_back(title ? title : "");
        }
        return out;
    }
    service_impl_single_t<playcount_test::list_library> library;
};

// An empty query finds nothing, while ALL finds everything. "title IS u" matches U, so case does
// not count. The query that names U first still gives T before U: without a sort the order is the
// library's. An unclosed bracket throws instead of giving an empty result.
TEST_F(LibrarySearchUi, AQueryGivesTheMatchingTracksInItsSortOrder) {
    using v = std::vector<std::string>;
    const struct {
        const char* query;
        v titles;
    } cases[] = {
        {"", {}},
        {"artist HAS a", {"T", "U", "V"}},
        {"title IS u", {"U"}},
        {"title IS U OR title IS T", {"T", "U"}},
        {"ALL SORT DESCENDING BY %title%", {"V", "U", "T"}},
        {"artist HAS nobody", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(ui_std::library_search_results(c.query, library.items)), c.titles) << c.query;
    EXPECT_ANY_THROW(ui_std::library_search_results("title IS (", library.items));
}

TEST_F(LibrarySearchUi, TheWindowListsTheResultsPublishesTheSelectionAndEnterSendsItToAPlaylist) {
    start();
    service_ptr_t<library_search_ui> search = std_api_get<library_search_ui>();
    search->show("artist HAS a");
    drv.pump();
    ui::HWND window = ui_std::library_search_window();
    ASSERT_NE(window, nullptr);
    drv.use(window);
    EXPECT_EQ(drv.rows(ui_std::library_search_list_id),
              (std::vector<std::string>{"T | A | B", "U | A | B", "V | A | B"}));
    // A screen reader hears the list by the window's caption; the query
    // box by its label.
    EXPECT_EQ(ui::acc::read_tree(ui::GetDlgItem(window, ui_std::library_search_list_id)).name, "Library Search");
    EXPECT_EQ(ui::acc::read_tree(ui::GetDlgItem(window, ui_std::library_search_query_id)).name, "Query:");
    // A new query as typed: searched a moment after the last key.
    drv.type(ui_std::library_search_query_id, " AND title IS v");
    // Moves the driver's clock past the short wait after the last key; no real time goes by.
    drv.advance(300);
    EXPECT_EQ(drv.rows(ui_std::library_search_list_id), (std::vector<std::string>{"V | A | B"}));
    drv.key("Ctrl+A");
    // The old query is selected, so the typed word replaces it. Enter then searches at once, with
    // no wait to advance past.
    drv.type(ui_std::library_search_query_id, "ALL");
    drv.key("Enter");
    ASSERT_EQ(drv.rows(ui_std::library_search_list_id).size(), 3u);

    drv.list(ui_std::library_search_list_id).select(1);
    service_ptr_t<ui_selection_manager_v2> selection;
    ASSERT_TRUE(ui_selection_manager::get()->service_query_t(selection));
    metadb_handle_list_t selected;
    // The flag keeps the playing track out of the answer, so what comes back is the selection
    // itself.
    selection->get_selection_ex(selected, ui_selection_flags::no_now_playing);
    EXPECT_EQ(selection->get_selection_type_ex(ui_selection_flags::no_now_playing),
              ui_selection_type::media_library_viewer);
    EXPECT_EQ(titles(selected), (std::vector<std::string>{"U"}));

    // Ctrl+A in the list, then a click and a Shift+click, select rows.
    ui::SetFocus(ui::GetDlgItem(window, ui_std::library_search_list_id));
    drv.key("Ctrl+A");
    EXPECT_EQ(drv.list(ui_std::library_search_list_id).selected(), (std::vector<int>{0, 1, 2}));
    drv.list(ui_std::library_search_list_id).select(1);
    EXPECT_EQ(drv.list(ui_std::library_search_list_id).selected(), (std::vector<int>{1}));

    drv.key("Enter");
    // The playlist is looked up by name and must now exist and be active. It holds U alone, since
    // Enter sends the selected tracks and not the whole result.
    const std::size_t sent = playlist_helpers::find_by_name(*manager, ui_std::library_search_playlist);
    ASSERT_NE(sent, SIZE_MAX);
    EXPECT_EQ(manager->get_active_playlist(), sent);
    metadb_handle_list_t items;
    playlist_helpers::items_in_mask(*manager, sent, items, zcl::bit_array_true());
    EXPECT_EQ(titles(items), (std::vector<std::string>{"U"}));
    // Escape hides the window; it comes back with the next query.
    drv.key("Escape");
    EXPECT_FALSE(ui::IsWindowVisible(window));
    search->show("title IS t");
    drv.pump();
    // The handle taken at the beginning is visible again, so Escape had hidden the window and not
    // destroyed it.
    EXPECT_TRUE(ui::IsWindowVisible(window));
    EXPECT_EQ(drv.rows(ui_std::library_search_list_id), (std::vector<std::string>{"T | A | B"}));
}

} // namespace

namespace {

// The main window as a user sees it: three tracks, the second selected and
// playing, the Playback popup open from the bar; then the status bar alone.
class UiMainWindowDemo : public StandardUi {};

TEST_F(UiMainWindowDemo, TheWindowWithItsBarListAndStatusBar) {
    three_tracks();
    ui::HWND frame = start();
    click_row(1);
    formatting->playing = true;
    callbacks.registered->on_playback_new_track(m_known[1]);
    drv.pump();
    std::string with_menu;
    drv.menu_bar(frame).open("Playback", [&](ui::test::Menu& m) {
        // The picture has to be taken inside the script, as the popup exists only while it runs. A
        // null window asks for more than the frame, so the popup is in it as well.
        with_menu = drv.snapshot(nullptr, "UiMainWindowDemo");
        m.dismiss();
    });
    EXPECT_FALSE(with_menu.empty());
    drv.use(frame);
    EXPECT_EQ(drv.list(ui_std::playlist_view_id).selected(), std::vector<int>{1});
    EXPECT_EQ(status(), formatting->shown);
    EXPECT_FALSE(drv.snapshot(frame, "UiMainWindowStatus").empty());
}

// Help → About from the main window's bar: the About box in front of the
// window, its second link focused.
TEST_F(UiMainWindowDemo, UiAboutDialogDemoFromTheHelpMenu) {
    three_tracks();
    ui::HWND frame = start();
    drv.menu_bar(frame).choose("Help/About");
    drv.pump();
    ui::HWND about = tlyn_shell::about_dialog_window();
    ASSERT_NE(about, nullptr);
    drv.use(about);
    EXPECT_EQ(drv.text(tlyn_shell::res::about_version), "tamberlyne v2.25.10 [x64]");
    EXPECT_TRUE(tlyn_shell::about_dialog_has_logo());
    ui::SetFocus(drv.item(tlyn_shell::res::about_links));
    drv.key("Tab");
    drv.lint_layout();
    // Taken with no window named, like the one with the open popup, so that the dialog and the
    // main window behind it are both in the picture.
    EXPECT_FALSE(drv.snapshot(nullptr, "UiAboutDialogDemo").empty());
    ui::DestroyWindow(about);
    drv.pump();
}

// The main loop's filters, run by the test's driver as the main loop runs
// them: in order of registration, each for its range of messages.
class frame_loops : public message_loop_registry_v2 {
public:
    void add_message_filter_all(message_filter* filter) override { add_message_filter(filter, 0, 0xFFFFFFFF); }
    void remove_message_filter(message_filter* filter) override {
        std::erase_if(filters, [&](const entry& e) { return e.filter == filter; });
    }
    void add_idle_handler(idle_hook*) override {}
    void remove_idle_handler(idle_hook*) override {}
    void add_message_filter(message_filter* filter, uint32_t lowest, uint32_t highest) override {
        filters.push_back({filter, lowest, highest});
    }
    // Offers the message to the filters in the order they were added, and the first one that takes
    // it ends the round. Both ends of a range belong to it. The copy lets a filter remove itself
    // while it runs.
    bool run(ui::MSG& m) {
        platform::message msg = ui::to_message(m);
        for (const entry& e : std::vector<entry>(filters))
            if (msg.id >= e.lowest && msg.id <= e.highest && e.filter->filter_message(&msg)) return true;
        return false;
    }

    struct entry {
        message_filter* filter;
        uint32_t lowest, highest;
    };
    std::vector<entry> filters;
};

// The frame's keyboard wherever the focus is in it, with the main loop's
// filters run as the program runs them.
class FrameKeys : public PlaylistTabsUi {
protected:
    // The loop service is in place before the window starts, so a filter the window adds is kept
    // here. The driver then shows messages to these filters before they are dispatched, which is
    // what makes keys work wherever the focus is.
    FrameKeys() {
        core.add<message_loop_registry>(&loops);
        core.add<ui_control>(&control);
        drv.set_pretranslate([this](ui::MSG& m) { return loops.run(m); });
    }
    // The window goes first and can still take its filter out of the loop. After that the driver
    // drops the function that uses this object, and the core forgets the two services, which are
    // members of this class.
    ~FrameKeys() override {
        module.shutdown();
        drv.set_pretranslate(nullptr);
        core.clear_class(ui_control::class_guid);
        core.clear_class(message_loop_registry::class_guid);
    }
    std::string focus_name() {
        const ui::HWND f = ui::GetFocus();
        if (f == tabs()) return "tabs";
        if (f == list()) return "list";
        return f ? "other" : "none";
    }

    service_impl_single_t<frame_loops> loops;
    service_impl_single_t<recording_ui_control> control;
};

TEST_F(FrameKeys, OnTheTabStripTheMenuKeysAndTheShortcutsWork) {
    make({{"First", known(2)}, {"Second", known(1)}});
    ui::HWND frame = start();
    // The click leaves the keyboard on the strip, so the keys that follow cannot be helped by the
    // list's own key handling.
    click_tab(1);
    ASSERT_EQ(focus_name(), "tabs");
    drv.key("Ctrl+P");
    EXPECT_EQ(control.preferences, 1);
    drv.key("Ctrl+N");
    EXPECT_EQ(manager->get_playlist_count(), 3u);
    std::string first;
    drv.expect_menu([&](ui::test::Menu& m) {
        first = m.items().front().text;
        m.dismiss();
    });
    drv.key("Alt+F");
    EXPECT_EQ(first, "Open...");
    drv.key("Escape");
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), -1);
}

// The strip is changed by the click that removes a tab, and the focus is then set to it directly.
// The shortcut must run there as before.
TEST_F(FrameKeys, RemovingAPlaylistFromTheStripLeavesTheShortcutsWorking) {
    make({{"First", known(2)}, {"Second", known(1)}, {"Third", {}}});
    start();
    const ui::POINT p = centre(1);
    drv.mouse_move(tabs(), p.x, p.y);
    drv.mouse_down(ui::test::button::middle);
    drv.mouse_up(ui::test::button::middle);
    drv.pump();
    ASSERT_EQ(manager->get_playlist_count(), 2u);
    ui::SetFocus(tabs());
    drv.key("Ctrl+P");
    EXPECT_EQ(control.preferences, 1);
}

TEST_F(FrameKeys, TabShiftTabAndF6MoveBetweenTheStripAndTheList) {
    make({{"First", known(2)}, {"Second", known(1)}});
    start();
    ASSERT_EQ(focus_name(), "list");
    // There are two stops, so Tab and Shift+Tab both go to the other one, and so do F6 and
    // Shift+F6. Each key is pressed twice to show that it leads there and back.
    const struct {
        const char* key;
        const char* then;
    } steps[] = {{"Tab", "tabs"},      {"Tab", "list"}, {"Shift+Tab", "tabs"}, {"Shift+Tab", "list"},
                 {"F6", "tabs"},       {"F6", "list"},  {"Shift+F6", "tabs"},  {"Shift+F6", "list"}};
    for (const auto& step : steps) {
        drv.key(step.key);
        EXPECT_EQ(focus_name(), step.then) << step.key;
    }
    // The playlist stays where it was.
    EXPECT_EQ(manager->get_active_playlist(), 0u);
}

TEST_F(FrameKeys, CtrlTabAndCtrlPageKeysSwitchPlaylistsFromTheListOrTheStrip) {
    make({{"First", known(2)}, {"Second", known(1)}, {"Third", {}}});
    start();
    // Starting from playlist 0 the steps go 1, 2, then around the end to 0, back around to 2, and
    // down to 1 and 0. Both ends are crossed, one in each direction.
    const struct {
        const char* key;
        std::size_t then;
    } steps[] = {{"Ctrl+Tab", 1},       {"Ctrl+PageDown", 2},      {"Ctrl+Tab", 0},
                 {"Ctrl+PageUp", 2},    {"Ctrl+Shift+Tab", 1},     {"Ctrl+Shift+Tab", 0}};
    for (const auto& step : steps) {
        drv.key(step.key);
        EXPECT_EQ(manager->get_active_playlist(), step.then) << step.key;
    }
    ui::SetFocus(tabs());
    // The same key from the strip goes one further, and the selected tab follows the active
    // playlist.
    drv.key("Ctrl+Tab");
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    EXPECT_EQ(selected_tab(), 1);
}

TEST_F(FrameKeys, ACtrlChordAfterAMenuClosedWithEscapeRunsItsShortcut) {
    three_tracks();
    ui::HWND frame = start();
    drv.expect_menu([](ui::test::Menu& m) { m.dismiss(); });
    drv.key("Alt+F");
    // Closing the popup leaves the bar in keyboard mode with File highlighted. The chord has to
    // get past the bar, run its command and end that mode.
    ASSERT_EQ(ui::detail::menu_bar_hot_index(frame), 0);
    drv.key("Ctrl+P");
    EXPECT_EQ(control.preferences, 1);
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), -1);
}

} // namespace

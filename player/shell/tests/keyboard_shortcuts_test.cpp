// The shortcut table (stored records, defaults, load, store, the legacy
// import), the key texts, and key presses running main-menu and context-menu
// commands through the keyboard_shortcut_service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "player/shell/keyboard/global_hotkeys.h"
#include "player/shell/keyboard/key_text.h"
#include "player/shell/keyboard/keyboard_shortcut_service.h"
#include "player/shell/keyboard/shortcut_dispatch.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "player/shell/menus/main/mainmenu_builder.h"
#include "player/shell/tests/support/shell_env.h"
#include "player/shell/tests/support/test_edit_context.h"
#include "player/shell/ui/ui_edit_context_manager.h"
#include "player/shell/ui/ui_selection_manager.h"
#include "sdk/config/cfg_var.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/service/abort_callback.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/keyboard_shortcut.h"

using namespace tlyn_shell;

namespace {

constexpr GUID preferences = {0x11213A01, 0x9F36, 0x4E69, {0xA1, 0xBB, 0x7A, 0x72, 0xF4, 0x18, 0xDE, 0x3A}};
constexpr GUID properties = {0x6F441057, 0x1D18, 0x4A58, {0x9A, 0xC4, 0x8F, 0x40, 0x9C, 0xDA, 0x7D, 0xFD}};
constexpr GUID main_a = {0xA0000001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID main_b = {0xA0000002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID main_dynamic = {0xA0000003, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID main_asks_text = {0xA0000004, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID ctx_a = {0xC0000001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID sub_present = {0x5B000001, 0, 0, {9, 9, 9, 9, 9, 9, 9, 9}};
constexpr GUID sub_gone = {0x5B000002, 0, 0, {9, 9, 9, 9, 9, 9, 9, 9}};
constexpr GUID selection_type = {0x5E1EC710, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

constexpr GUID menu_root = {0x900D0000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

std::vector<std::string> g_ran;

class menu_root_group : public mainmenu_group_popup {
public:
    GUID group_guid() override { return menu_root; }
    GUID parent_group() override { return zcl::guid_null; }
    uint32_t sort_priority() override { return 0; }
    void display_name(zcl::string_base& out) override { out.set_bounded("Menu"); }
};

std::string text_of(const GUID& g) {
    return zcl::guid_to_text(g).c_str();
}

class recording_commands : public mainmenu_commands_v2 {
public:
    uint32_t command_count() override { return 5; }
    GUID command_guid(uint32_t i) override {
        const GUID all[] = {preferences, main_a, main_b, main_dynamic, main_asks_text};
        return all[i];
    }
    void command_name(uint32_t i, zcl::string_base& out) override {
        out.set_bounded(i == 0 ? "Preferences" : text_of(command_guid(i)).c_str());
    }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return menu_root; }
    uint32_t sort_priority() override { return 0; }
    bool command_display(uint32_t i, zcl::string_base& name, uint32_t& flags) override {
        command_name(i, name);
        flags = 0;
        return true;
    }
    void execute_command(uint32_t i, service_ptr) override {
        if (command_guid(i) == main_asks_text) {
            // A command that asks for its own key text while the key runs it.
            zcl::stringLite key;
            const bool found = keyboard_shortcut_service::get()->describe_key_for_action(
                main_asks_text, zcl::guid_null, key, keyboard_shortcut_type::main, false);
            g_ran.push_back(std::string("asked ") + (found ? key.c_str() : "nothing"));
            return;
        }
        g_ran.push_back("main " + text_of(command_guid(i)));
    }
    bool is_command_dynamic(uint32_t i) override { return command_guid(i) == main_dynamic; }
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override { return {}; }
    bool execute_dynamic(uint32_t, const GUID& sub, service_ptr) override {
        g_ran.push_back("dynamic " + text_of(sub));
        return sub == sub_present;
    }
};

class recording_item : public contextmenu_item_simple {
public:
    uint32_t item_count() override { return 1; }
    GUID item_guid(uint32_t) override { return ctx_a; }
    void item_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Context A"); }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t, zcl::string_base&) override { return false; }
    void context_command(uint32_t, const metadb_handle_list_t& tracks, const GUID& caller) override {
        std::string run = "context " + text_of(caller);
        for (std::size_t t = 0; t < tracks.get_count(); ++t)
            run += std::string(" ") + tracks[t]->get_location().get_path();
        g_ran.push_back(run);
    }
};

// The same objects in every test: the command locator keeps what it found
// for the program's run.
service_impl_single_t<recording_commands> g_commands;
service_impl_single_t<recording_item> g_item;
service_impl_single_t<menu_root_group> g_menu_root;
service_impl_single_t<keyboard_shortcut_service_impl> g_service;

metadb_handle_list_t g_selected;
void selected_in_context(metadb_handle_list_t& items, GUID& type) {
    items = g_selected;
    type = selection_type;
}

class memory_stream : public tamberlyne_io::reader_membuffer_simple {
public:
    explicit memory_stream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    const void* get_buffer() override { return m_bytes.data(); }
    std::size_t get_buffer_size() override { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

std::vector<uint8_t> stored_bytes(shell_test::shell_env& env) {
    tlyn::memBlock::ptr block = env.store->getConfigBlob(keyboard_shortcuts_key, nullptr);
    if (block.is_empty()) return {};
    const auto* p = static_cast<const uint8_t*>(block->data());
    return {p, p + block->size()};
}

class keyboard_shortcuts_test : public ::testing::Test {
protected:
    void SetUp() override {
        g_ran.clear();
        g_selected.remove_all();
        keyboard_shortcuts_unload();
        global_hotkeys_forget();
        env.api.add<mainmenu_commands>(&g_commands);
        env.api.add<mainmenu_group>(&g_menu_root);
        env.api.add<contextmenu_item>(&g_item);
        env.api.add<keyboard_shortcut_service>(&g_service);
        set_shortcut_selection_sources({selected_in_context, nullptr});
    }
    void TearDown() override {
        set_shortcut_selection_sources({});
        keyboard_shortcuts_unload();
        // A stored global entry made the hidden window of the grabs.
        global_hotkeys_forget();
    }

    void store_raw(const std::vector<uint8_t>& bytes) {
        env.store->setConfigBlob(keyboard_shortcuts_key, bytes.data(), bytes.size());
    }
    service_ptr_t<keyboard_shortcut_service_v2> service() {
        service_ptr_t<keyboard_shortcut_service_v2> v2;
        EXPECT_TRUE(keyboard_shortcut_service::get()->service_query_t(v2));
        return v2;
    }

    shell_test::shell_env env;
};

TEST_F(keyboard_shortcuts_test, one_entry_is_stored_as_forty_bytes_in_record_order) {
    keyboard_shortcuts_store({{0x0250, 0, preferences, zcl::guid_null}});
    const std::vector<uint8_t> expected = {
        0x50, 0x02, 0x00, 0x00, // key
        0x01, 0x3A, 0x21, 0x11, 0x36, 0x9F, 0x69, 0x4E,
        0xA1, 0xBB, 0x7A, 0x72, 0xF4, 0x18, 0xDE, 0x3A, // command
        0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0, // sub
        0x00, 0x00, 0x00, 0x00,                      // type
    };
    EXPECT_EQ(stored_bytes(env), expected);
}

TEST_F(keyboard_shortcuts_test, nothing_stored_gives_the_nine_defaults_in_order) {
    const shortcut_list& table = keyboard_shortcuts();
    const uint32_t keys[] = {0x0250, 0x0246, 0x0441, 0x024E, 0x0257, 0x024F, 0x0253, 0x0255, 0x040D};
    ASSERT_EQ(table.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(table[i].key, keys[i]) << i;
        EXPECT_EQ(table[i].type, i == 8 ? 1u : 0u) << i;
        EXPECT_EQ(table[i].subcommand, zcl::guid_null) << i;
    }
    EXPECT_EQ(table[0].command, preferences);
    EXPECT_EQ(table[8].command, properties);
    EXPECT_TRUE(stored_bytes(env).empty()) << "loading writes nothing";
}

TEST_F(keyboard_shortcuts_test, an_empty_value_is_an_empty_table_and_a_bad_length_the_defaults) {
    store_raw({});
    EXPECT_TRUE(keyboard_shortcuts().empty());
    EXPECT_FALSE(service()->process_key(0x0250));

    keyboard_shortcuts_unload();
    const std::vector<uint8_t> bad(41, 0x11);
    store_raw(bad);
    EXPECT_EQ(keyboard_shortcuts(), shortcut_defaults());
    EXPECT_EQ(stored_bytes(env), bad) << "the stored value stays until the user applies";
    // A key press over the malformed value runs the default.
    EXPECT_TRUE(service()->process_key(0x0250));
    EXPECT_EQ(g_ran, std::vector<std::string>{"main " + text_of(preferences)});
}

TEST_F(keyboard_shortcuts_test, a_stored_table_comes_back_in_a_new_run) {
    const shortcut_list table = {
        {0x0241 | keyboard_key::global, 3, ctx_a, sub_present},
        {0x0874, 0, main_b, zcl::guid_null},
        {0x0241, 7, main_a, sub_gone},
    };
    keyboard_shortcuts_store(table);
    env.reopen_store();
    keyboard_shortcuts_unload();
    EXPECT_EQ(keyboard_shortcuts(), table);
}

TEST_F(keyboard_shortcuts_test, the_legacy_variable_replaces_the_table_and_is_written) {
    const shortcut_list legacy = {{0x0341, 0, main_a, zcl::guid_null}, {0x027C, 1, ctx_a, sub_present}};
    const std::vector<uint8_t> records = shortcuts_serialise(legacy);
    ASSERT_EQ(records.size(), 80u);
    auto stream_of = [](const std::vector<uint8_t>& data) {
        std::vector<uint8_t> bytes(16);
        std::memcpy(bytes.data(), &keyboard_shortcuts_legacy_guid, 16);
        const uint32_t size = static_cast<uint32_t>(data.size());
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(size >> (8 * i)));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    };
    tamberlyne_io::abort_callback_dummy abort;

    // 39 bytes: the variable refuses them and the table stays.
    keyboard_shortcuts_store({{0x0250, 0, preferences, zcl::guid_null}});
    service_ptr_t<memory_stream> bad =
        new service_impl_t<memory_stream>(stream_of({records.begin(), records.begin() + 39}));
    cfg_var_import_legacy(bad.get_ptr(), abort);
    EXPECT_EQ(keyboard_shortcuts(), (shortcut_list{{0x0250, 0, preferences, zcl::guid_null}}));
    EXPECT_THROW(keyboard_shortcuts_import_legacy(records.data(), 39), tamberlyne_io::exception_io_data);

    service_ptr_t<memory_stream> good = new service_impl_t<memory_stream>(stream_of(records));
    cfg_var_import_legacy(good.get_ptr(), abort);
    EXPECT_EQ(keyboard_shortcuts(), legacy);
    EXPECT_EQ(stored_bytes(env), records);
}

TEST_F(keyboard_shortcuts_test, a_store_tells_the_global_hotkeys) {
    static int told = 0;
    told = 0;
    set_global_hotkeys_hook([] { ++told; });
    keyboard_shortcuts_store({});
    set_global_hotkeys_hook(nullptr);
    EXPECT_EQ(told, 1);
}

TEST(key_text, names_modifiers_and_keys) {
    const struct {
        uint32_t key;
        const char* text;
    } cases[] = {
        {0x0250, "Ctrl+P"},
        {0x0341, "Shift+Ctrl+A"},
        {0x0874, "Win+F5"},
        {0x027C, "Ctrl+F13"},
        {0x0087, "F24"},
        {179, "Play / Pause (MM)"},
        {0x0110, "Shift"},
        {0x0311, "Shift+Ctrl"},
        {0x040D, "Alt+Enter"},
        {0x0424, "Alt+Home"},
        {0x0030 | 0x200, "Ctrl+0"},
        {0x0063, "Num 3"},
        {0x00BA, ";"},
        {0x00DE, "'"},
        {0x001B, "Esc"},
        {0x10250, "Ctrl+P"},
        {0x00FF, "(unnamed:FFh)"},
        {0x0207, "Ctrl+(unnamed:07h)"},
    };
    for (const auto& c : cases) {
        zcl::stringLite out("stale");
        format_key_text(c.key, out);
        EXPECT_STREQ(out.c_str(), c.text) << std::hex << c.key;
    }
}

TEST(key_text, type_texts) {
    EXPECT_STREQ(get_shortcut_type_text(0), "[main menu]");
    EXPECT_STREQ(get_shortcut_type_text(1), "[context]");
    EXPECT_STREQ(get_shortcut_type_text(2), "[context / playlist]");
    EXPECT_STREQ(get_shortcut_type_text(3), "[context / now playing]");
    EXPECT_STREQ(get_shortcut_type_text(7), "[unknown]");
}

TEST_F(keyboard_shortcuts_test,
       a_context_entry_runs_on_the_selection_and_gives_way_when_nothing_is_selected) {
    keyboard_shortcuts_store({{0x0241, 1, ctx_a, zcl::guid_null}, {0x0241, 0, main_a, zcl::guid_null}});
    g_selected.add_item(sdk_test::make_handle("file:///a.flac", 0));
    g_selected.add_item(sdk_test::make_handle("file:///b.flac", 0));
    EXPECT_TRUE(service()->process_key(0x0241));
    g_selected.remove_all();
    EXPECT_TRUE(service()->process_key(0x0241));
    EXPECT_EQ(g_ran, (std::vector<std::string>{
                         "context " + text_of(selection_type) + " file:///a.flac file:///b.flac",
                         "main " + text_of(main_a),
                     }));
}

TEST_F(keyboard_shortcuts_test, the_ui_selection_stands_in_for_an_empty_edit_context) {
    set_shortcut_selection_sources({[](metadb_handle_list_t& items, GUID& type) {
                                        items.remove_all();
                                        type = selection_type;
                                    },
                                    [](metadb_handle_list_t& items, GUID& type) {
                                        items.add_item(sdk_test::make_handle("file:///playing.flac", 0));
                                        type = contextmenu_caller::now_playing;
                                    }});
    keyboard_shortcuts_store({{0x0241, 1, ctx_a, zcl::guid_null}});
    EXPECT_TRUE(service()->process_key(0x0241));
    EXPECT_EQ(g_ran, std::vector<std::string>{"context " + text_of(contextmenu_caller::now_playing) +
                                              " file:///playing.flac"});
}

// A view whose selection is the list the test gives it.
class selecting_view : public shell_test::test_edit_context {
public:
    selecting_view() : test_edit_context(0, 0) {}
    void get_selection(metadb_handle_list_t& out) override { out = selection; }
    void get_selection_type(GUID& out) override { out = selection_type; }
    metadb_handle_list_t selection;
};

TEST_F(keyboard_shortcuts_test, without_sources_of_its_own_a_key_takes_the_programs_context_then_ui_selection) {
    set_shortcut_selection_sources({});
    // Alive to the end of the program: the registry only points at them.
    static service_impl_single_t<ui_edit_context_manager_impl> contexts;
    static service_impl_single_t<ui_selection_manager_impl> selection;
    env.api.add<ui_edit_context_manager>(&contexts);
    env.api.add<ui_selection_manager>(&selection);
    service_ptr_t<selecting_view> view = new service_impl_t<selecting_view>();
    view->selection.add_item(sdk_test::make_handle("file:///in-view.flac", 0));
    const uint32_t cookie = contexts.set_context_active(view);
    const GUID viewer_type = {0x5E1EC710, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    metadb_handle_list_t viewed;
    viewed.add_item(sdk_test::make_handle("file:///viewed.flac", 0));
    selection.set_selection(viewed, viewer_type);
    keyboard_shortcuts_store({{0x0241, 1, ctx_a, zcl::guid_null}, {0x0241, 0, main_a, zcl::guid_null}});

    EXPECT_TRUE(service()->process_key(0x0241));
    view->selection.remove_all();
    EXPECT_TRUE(service()->process_key(0x0241));
    selection.set_selection({}, viewer_type);
    EXPECT_TRUE(service()->process_key(0x0241));
    EXPECT_EQ(g_ran, (std::vector<std::string>{
                         "context " + text_of(selection_type) + " file:///in-view.flac",
                         "context " + text_of(viewer_type) + " file:///viewed.flac",
                         "main " + text_of(main_a),
                     }));
    contexts.unset_context_active(cookie);
}

TEST_F(keyboard_shortcuts_test, one_key_runs_the_first_entry_or_every_entry_of_a_type) {
    keyboard_shortcuts_store({{0x0242, 0, main_a, zcl::guid_null}, {0x0242, 0, main_b, zcl::guid_null}});
    EXPECT_TRUE(service()->process_key(0x0242));
    EXPECT_EQ(g_ran, std::vector<std::string>{"main " + text_of(main_a)});
    g_ran.clear();
    EXPECT_TRUE(service()->process_key_for_type(0, {}, 0x0242));
    EXPECT_EQ(g_ran, (std::vector<std::string>{"main " + text_of(main_a), "main " + text_of(main_b)}));
    g_ran.clear();
    EXPECT_FALSE(service()->process_key_for_type(1, {}, 0x0242));
    EXPECT_TRUE(g_ran.empty());
}

TEST_F(keyboard_shortcuts_test, context_entries_of_a_type_run_on_the_given_tracks_with_the_caller) {
    keyboard_shortcuts_store({{0x0243, 1, ctx_a, zcl::guid_null}});
    metadb_handle_list_t tracks;
    tracks.add_item(sdk_test::make_handle("file:///x.flac", 0));
    EXPECT_TRUE(service()->process_key_for_type_with_caller(1, tracks, 0x0243, selection_type));
    EXPECT_FALSE(service()->process_key_for_type(1, {}, 0x0243)) << "no tracks, nothing runs";
    EXPECT_EQ(g_ran, std::vector<std::string>{"context " + text_of(selection_type) + " file:///x.flac"});
}

TEST_F(keyboard_shortcuts_test, a_global_entry_also_fires_on_the_plain_key) {
    keyboard_shortcuts_store({{0x0244 | keyboard_key::global, 0, main_a, zcl::guid_null}});
    EXPECT_TRUE(service()->process_key(0x0244));
    EXPECT_FALSE(service()->process_key(0x0644)) << "other modifiers do not match";
    EXPECT_EQ(g_ran.size(), 1u);
}

TEST_F(keyboard_shortcuts_test, an_unknown_type_never_runs_and_is_kept) {
    keyboard_shortcuts_store({{0x0245, 7, main_a, zcl::guid_null}});
    EXPECT_FALSE(execute_shortcut(keyboard_shortcuts()[0], {}, zcl::guid_null));
    EXPECT_FALSE(service()->process_key_for_type(7, {}, 0x0245));
    EXPECT_TRUE(g_ran.empty());
    keyboard_shortcuts_store(keyboard_shortcuts());
    keyboard_shortcuts_unload();
    EXPECT_EQ(keyboard_shortcuts()[0].type, 7u);
}

TEST_F(keyboard_shortcuts_test, nothing_runs_while_shutting_down) {
    env.api.shutting_down = true;
    EXPECT_FALSE(service()->process_key(0x0250));
    EXPECT_FALSE(service()->process_key_for_type(0, {}, 0x0250));
    env.api.shutting_down = false;
    EXPECT_TRUE(g_ran.empty());
}

TEST_F(keyboard_shortcuts_test, a_dynamic_command_answers_for_its_subcommand) {
    keyboard_shortcuts_store({{0x0246, 0, main_dynamic, sub_present}, {0x0247, 0, main_dynamic, sub_gone}});
    EXPECT_TRUE(service()->process_key_for_type(0, {}, 0x0246));
    EXPECT_FALSE(service()->process_key_for_type(0, {}, 0x0247));
    EXPECT_EQ(g_ran,
              (std::vector<std::string>{"dynamic " + text_of(sub_present), "dynamic " + text_of(sub_gone)}));
}

TEST_F(keyboard_shortcuts_test, a_missing_command_does_not_run) {
    const GUID gone = {0xDEAD, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    keyboard_shortcuts_store({{0x0248, 0, gone, zcl::guid_null}, {0x0249, 1, gone, zcl::guid_null}});
    EXPECT_FALSE(service()->process_key_for_type(0, {}, 0x0248));
    g_selected.add_item(sdk_test::make_handle("file:///a.flac", 0));
    // process_key reports the first usable entry whatever it did.
    EXPECT_TRUE(service()->process_key(0x0249));
    EXPECT_TRUE(g_ran.empty());
}

TEST_F(keyboard_shortcuts_test, describe_finds_the_first_matching_binding) {
    keyboard_shortcuts_store({
        {0x0243, 1, ctx_a, zcl::guid_null},
        {0x0244 | keyboard_key::global, 1, ctx_a, zcl::guid_null},
        {0x0245, 1, ctx_a, sub_present},
    });
    zcl::stringLite out("untouched");
    EXPECT_TRUE(service()->describe_key_for_action(ctx_a, zcl::guid_null, out, 1, false));
    EXPECT_STREQ(out.c_str(), "Ctrl+C");
    EXPECT_TRUE(service()->describe_key_for_action(ctx_a, zcl::guid_null, out, 1, true));
    EXPECT_STREQ(out.c_str(), "Ctrl+D");
    EXPECT_TRUE(service()->describe_key_for_action(ctx_a, sub_present, out, 1, false));
    EXPECT_STREQ(out.c_str(), "Ctrl+E");
    out.set_bounded("untouched");
    EXPECT_FALSE(service()->describe_key_for_action(ctx_a, zcl::guid_null, out, 0, false));
    EXPECT_STREQ(out.c_str(), "untouched");
}

TEST_F(keyboard_shortcuts_test, a_command_may_ask_for_its_key_text_while_the_key_runs_it) {
    keyboard_shortcuts_store({{0x0251, 0, main_asks_text, zcl::guid_null}});
    EXPECT_TRUE(service()->process_key(0x0251));
    EXPECT_EQ(g_ran, std::vector<std::string>{"asked Ctrl+Q"});
}

// The main menu shows the key of each command behind a tab.
TEST_F(keyboard_shortcuts_test, main_menu_builds_show_the_shortcut_texts) {
    auto names = [](uint32_t flags) {
        service_ptr_t<tlyn_shell::mainmenu_builder_impl> builder =
            new service_impl_t<tlyn_shell::mainmenu_builder_impl>();
        builder->set_root(menu_root);
        service_ptr_t<mainmenu_tree_item> tree = builder->build_tree(flags | mainmenu_build_flags::normal);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < tree->child_count(); ++i)
            out.push_back(tree->child(i)->item_name());
        return out;
    };
    keyboard_shortcuts_store({{0x0250, 0, preferences, zcl::guid_null},
                              {0x0241 | keyboard_key::global, 0, main_a, zcl::guid_null},
                              {0x0874, 0, main_dynamic, zcl::guid_null},
                              {0x0242, 1, main_b, zcl::guid_null}});
    const std::vector<std::string> with = names(mainmenu_build_flags::show_shortcuts);
    ASSERT_EQ(with.size(), 4u);
    EXPECT_EQ(with[0], "Preferences\tCtrl+P");
    EXPECT_EQ(with[1], text_of(main_a) + "\tCtrl+A");
    EXPECT_EQ(with[2], text_of(main_b)) << "a context binding is not a main-menu key";
    const std::vector<std::string> global = names(mainmenu_build_flags::show_shortcuts_global);
    EXPECT_EQ(global[0], "Preferences");
    EXPECT_EQ(global[1], text_of(main_a) + "\tCtrl+A");
    EXPECT_EQ(names(0)[0], "Preferences");
}

} // namespace

// Context-menu commands run from outside the menu: found by GUID through the
// command locator or by the path the user sees, and run on explicit tracks,
// the playlist selection or the playing track; the parent group an item
// answers; the command-line handler that turns file arguments into tracks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "foundation/zcl/guid.h"
#include "player/shell/menus/command_locator.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/menu_helpers.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/tests/support/loader_test_services.h"

namespace {

// The fixed last byte 7 keeps the result different from the null GUID even for n = 0, and
// different n give different GUIDs because n fills the first field.
constexpr GUID guid_of(uint32_t n) {
    return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 7}};
}

// One run: "<item>:<command name> <caller> <paths...>".
std::vector<std::string> g_runs;

// Holds bare pointers, so the text has to outlive the item that stores the spec. The specs below
// use string literals, which do.
struct command_spec {
    GUID guid;
    const char* path; // parent path
    const char* name;
};

// A menu item whose entries come from a table and whose commands write down that they ran. The
// items share one log, so a test sees which of them ran, in what order and on which tracks.
class test_item : public contextmenu_item_simple {
public:
    test_item(std::string label, std::vector<command_spec> commands)
        : m_label(std::move(label)), m_commands(std::move(commands)) {}
    // Follows the table, so an item made from an empty vector has no entries. The parent-group
    // test depends on that case.
    uint32_t item_count() override { return static_cast<uint32_t>(m_commands.size()); }
    GUID item_guid(uint32_t i) override { return m_commands[i].guid; }
    void item_name(uint32_t i, zcl::string_base& out) override { out.set_bounded(m_commands[i].name); }
    void item_default_path(uint32_t i, zcl::string_base& out) override { out.set_bounded(m_commands[i].path); }
    bool item_description(uint32_t, zcl::string_base&) override { return false; }
    // Appends one line per call and keeps the order of the tracks. Running "Record" of the item
    // "first" on a.flac and b.flac gives "first:Record", the caller's GUID, then the two paths,
    // separated by single spaces.
    void context_command(uint32_t i, const metadb_handle_list_t& tracks, const GUID& caller) override {
        std::string run = m_label + ":" + m_commands[i].name + " " + zcl::guid_to_text(caller).c_str();
        for (std::size_t t = 0; t < tracks.get_count(); ++t)
            run += std::string(" ") + tracks[t]->get_location().get_path();
        g_runs.push_back(run);
    }

private:
    std::string m_label;
    std::vector<command_spec> m_commands;
};

// Answers parent_group() itself. Its default path "Somewhere" is there as a tell-tale: if the
// group were worked out from paths, the fake paths service would be asked for it and would return
// some GUID other than 0x4242.
class v2_item : public contextmenu_item_v2 {
public:
    uint32_t item_count() override { return 1; }
    std::unique_ptr<contextmenu_item_node_root> instantiate_item(uint32_t, const metadb_handle_list_t&,
                                                                 const GUID&) override {
        return nullptr;
    }
    GUID item_guid(uint32_t) override { return guid_of(0x77); }
    void item_name(uint32_t, zcl::string_base& out) override { out.set_bounded("V2"); }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded("Somewhere"); }
    bool item_description(uint32_t, zcl::string_base&) override { return false; }
    uint32_t item_state(uint32_t) override { return state_default_on; }
    void execute_by_guid(uint32_t, const GUID&, const metadb_handle_list_t&, const GUID&) override {}
    double sort_priority() override { return 0; }
    GUID parent_group() override { return guid_of(0x4242); }
};

// Maps a path to a GUID built from its length, so the test can tell which
// path was asked.
class test_group_paths : public contextmenu_group_paths {
public:
    // Two paths of equal length get the same GUID, so a test that has to know the exact path reads
    // asked as well.
    GUID group_from_path(const char* path) override {
        asked.push_back(path);
        return guid_of(0x1000 + static_cast<uint32_t>(std::string(path).size()));
    }
    void path_from_group(const GUID&, zcl::string_base& out) override { out.set_bounded(""); }
    std::vector<std::string> asked;
};

constexpr GUID cmd_top = guid_of(1);
constexpr GUID cmd_nested = guid_of(2);
// The twins share the path "Twin/Same" but not the GUID. A path lookup can therefore reach just
// one of them, while a GUID lookup can reach either.
constexpr GUID cmd_first_twin = guid_of(3);
constexpr GUID cmd_second_twin = guid_of(4);

// Keeps the order given and drops no duplicates, so the expected log lines can list the paths as
// they were written.
metadb_handle_list_t tracks_of(std::vector<const char*> paths) {
    metadb_handle_list_t out;
    for (const char* p : paths)
        out.add_item(sdk_test::make_handle(p, 0));
    return out;
}

// Replaces the process-wide service registry with one owned by the fixture. The fake services are
// members, so they already exist when SetUp registers them.
class context_commands : public ::testing::Test {
protected:
    void SetUp() override {
        g_runs.clear();
        // Both globals are saved before they are overwritten. m_api dies with the fixture, so a
        // g_core_api left pointing at it would dangle in later tests.
        m_saved = g_core_api;
        m_saved_available = services_available.load();
        g_core_api = &m_api;
        services_available = true;
        // The locator is the shell's own object and not a fake, so the lookups in these tests run
        // the real search over the fake items.
        m_api.add<command_locator>(&tlyn_shell::command_locator_impl::program());
        // The order of these two calls matters: "first" has to be registered before "second" for
        // "Twin/Same" to resolve to cmd_first_twin.
        m_api.add<contextmenu_item>(m_first);
        m_api.add<contextmenu_item>(m_second);
        m_api.add<playback_control>(m_playback);
        m_api.add<contextmenu_group_paths>(m_paths);
        m_api.add<console_sink>(m_console);
    }
    void TearDown() override {
        g_core_api = m_saved;
        services_available = m_saved_available;
    }

    tam_testing::test_core_api m_api;
    core_api_interface* m_saved = nullptr;
    bool m_saved_available = false;
    service_ptr_t<test_item> m_first = new service_impl_t<test_item>(
        "first", std::vector<command_spec>{{cmd_top, "", "Top"},
                                           {cmd_nested, "Tagging/Tools", "Record"},
                                           {cmd_first_twin, "Twin", "Same"}});
    service_ptr_t<test_item> m_second = new service_impl_t<test_item>(
        "second", std::vector<command_spec>{{cmd_second_twin, "Twin", "Same"}});
    service_ptr_t<tam_testing::recording_playback> m_playback =
        new service_impl_t<tam_testing::recording_playback>();
    service_ptr_t<test_group_paths> m_paths = new service_impl_t<test_group_paths>();
    service_ptr_t<tam_testing::captured_console> m_console = new service_impl_t<tam_testing::captured_console>();
};

// The whole path has to match, ignoring case. An entry with an empty parent path is found by its
// bare name, without a leading slash.
TEST_F(context_commands, paths_are_found_by_the_text_the_user_sees) {
    const struct {
        const char* path;
        bool found;
        GUID guid;
    } cases[] = {
        {"Top", true, cmd_top},
        {"top", true, cmd_top},
        {"Record", false, {}},                 // nested: the bare name is not enough
        {"Tools/Record", false, {}},           // nor a partial parent path
        {"Tagging/Tools/Record", true, cmd_nested},
        {"tagging/tools/record", true, cmd_nested},
        {"Twin/Same", true, cmd_first_twin}, // the first in registry order
        {"/Top", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // Starts as the null GUID in each round, so a value left from the previous case cannot
        // make the comparison pass.
        GUID found{};
        EXPECT_EQ(menu_helpers::lookup_command_path_guid(c.path, found), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(found, c.guid) << c.path;
        }
    }
}

TEST_F(context_commands, run_by_guid_executes_on_the_tracks_with_the_caller) {
    EXPECT_TRUE(menu_helpers::run_command(cmd_nested, GUID{}, tracks_of({"file:///a.flac", "file:///b.flac"})));
    // This command could not be reached by its path, which belongs to the first twin, so the run
    // shows that the GUID alone decides.
    EXPECT_TRUE(menu_helpers::run_command(cmd_second_twin, GUID{}, tracks_of({"file:///c.flac"}),
                                          contextmenu_caller::active_playlist_selection));
    // An unknown GUID gives false and leaves no line in the log, which is why two runs are
    // expected below and not three.
    EXPECT_FALSE(menu_helpers::run_command(guid_of(99), GUID{}, tracks_of({"file:///c.flac"})));
    // The first call above names no caller, and the log shows that this GUID is then passed on.
    const std::string undefined = zcl::guid_to_text(contextmenu_caller::undefined).c_str();
    const std::string selection = zcl::guid_to_text(contextmenu_caller::active_playlist_selection).c_str();
    EXPECT_EQ(g_runs, (std::vector<std::string>{"first:Record " + undefined + " file:///a.flac file:///b.flac",
                                                "second:Same " + selection + " file:///c.flac"}));
}

TEST_F(context_commands, an_empty_list_returns_false_before_any_lookup) {
    // Without the locator a lookup would be the fatal check.
    m_api.clear_class(command_locator::class_guid);
    // cmd_top is a registered command, so the false comes from the empty list and not from an
    // unknown GUID.
    EXPECT_FALSE(menu_helpers::run_command(cmd_top, GUID{}, metadb_handle_list_t{}));
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(context_commands, the_playing_track_only_while_something_plays) {
    m_playback->playing = false;
    EXPECT_FALSE(menu_helpers::run_command_on_playing_track(cmd_top));
    EXPECT_TRUE(g_runs.empty());

    m_playback->playing = true;
    // The track is set only for the second half. It reaches the command as a list of one, with
    // now_playing as the caller.
    m_playback->now_playing = sdk_test::make_handle("file:///now.flac", 0);
    EXPECT_TRUE(menu_helpers::run_command_on_playing_track(cmd_top));
    EXPECT_EQ(g_runs, (std::vector<std::string>{"first:Top " +
                                                std::string(zcl::guid_to_text(contextmenu_caller::now_playing).c_str()) +
                                                " file:///now.flac"}));
}

TEST_F(context_commands, the_parent_group_follows_the_default_paths) {
    // Equal paths: the group the paths service gives for that path.
    EXPECT_EQ(m_second->get_parent_group(), guid_of(0x1000 + 4));
    // The service is asked for the parent path "Twin", without the command name. Its four
    // characters give 0x1000 + 4.
    EXPECT_EQ(m_paths->asked, (std::vector<std::string>{"Twin"}));
    // Differing paths: the legacy group.
    EXPECT_EQ(m_first->get_parent_group(), contextmenu_group_legacy);
    // No entries: the null GUID.
    service_ptr_t<test_item> empty = new service_impl_t<test_item>("empty", std::vector<command_spec>{});
    EXPECT_EQ(empty->get_parent_group(), GUID{});
    // An item with the second interface answers for itself.
    service_ptr_t<v2_item> v2 = new service_impl_t<v2_item>();
    // The call goes through the first interface, as from a caller that knows nothing of the
    // second, and still has to reach parent_group().
    EXPECT_EQ(static_cast<contextmenu_item&>(*v2).get_parent_group(), guid_of(0x4242));
    // Still the single question from the "Twin" case: differing paths, an empty item and the
    // second interface are settled without the paths service.
    EXPECT_EQ(m_paths->asked.size(), 1u);
}

// The handler receiving tracks, and a track database that answers each path
// with one track of it, or throws for a path holding "bad".
class track_handler : public commandline_handler_metadb {
public:
    result on_token(const char*) override { return collect_files; }
    void end_of_file_arguments() override {}
    // Logs tracks in the order of delivery, which is what the test compares.
    void add_track(const metadb_handle_ptr& track) override { got.push_back(track->get_location().get_path()); }
    std::vector<std::string> got;
};

class path_metadb_io : public tam_testing::test_metadb_io {
public:
    void path_to_handles(const char* path, metadb_handle_list_t& out) override {
        // Throws before out is touched, so a failing path yields no tracks of its own.
        if (std::string(path).find("bad") != std::string::npos) throw std::runtime_error("cannot read bad");
        out = tracks_of({path});
    }
};

TEST_F(context_commands, command_line_locations_become_tracks_in_order) {
    // Registered here and not in SetUp because this is the one test that turns paths into tracks.
    m_api.add<metadb_io>(new service_impl_t<path_metadb_io>());
    service_ptr_t<track_handler> handler = new service_impl_t<track_handler>();
    handler->add_file_locations({"file:///x/a.flac", "file:///x/b.flac"}, false);
    EXPECT_EQ(handler->got, (std::vector<std::string>{"file:///x/a.flac", "file:///x/b.flac"}));
    EXPECT_TRUE(m_console->take().empty());

    // Drops the tracks of the first call, so that the emptiness checked below speaks for the
    // second call alone.
    handler->got.clear();
    // The readable file comes first on purpose. It is not delivered either, so one failing path
    // withholds the tracks of the whole call.
    handler->add_file_locations({"file:///x/a.flac", "file:///x/bad.flac"}, false);
    EXPECT_TRUE(handler->got.empty());
    const std::vector<std::string> lines = m_console->take();
    ASSERT_EQ(lines.size(), 1u);
    // Searches within the line, so other text may stand around the message. The exception's own
    // text has to be part of it.
    EXPECT_NE(lines[0].find("Analysing the command-line paths failed: cannot read bad"), std::string::npos)
        << lines[0];
}

} // namespace

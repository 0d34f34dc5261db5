// The standard main menu as a user meets it: the skeleton built from the zero
// root, and each command run by the name the command line takes, against a
// real playlist manager and playback control that writes down its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/startup/startup_state.h"
#include "player/shell/menus/hmenu_target.h"
#include "player/shell/menus/main/standard_groups.h"
#include "player/shell/tests/support/standard_menu_env.h"
#include "player/shell/ui/modal_dialog_state.h"
#include "player/shell/ui/ui_module_start.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/user_interface.h"

using namespace tlyn_shell;

namespace {

// Writes what build_menu appends as one line per item, popups indented.
class recorded_target : public mainmenu_menu_target {
public:
    // Nested targets share the caller's vector by reference, so lines keep the order in which the
    // builder appends them; the vector must outlive the target.
    explicit recorded_target(std::vector<std::string>& lines, std::string indent = "")
        : m_lines(lines), m_indent(std::move(indent)) {}
    void append_separator() override { m_lines.push_back(m_indent + "---"); }
    void append_command(uint32_t, const char* name, uint32_t flags) override {
        m_lines.push_back(m_indent + name + marks(flags));
    }
    // The returned pointer stays owned by this target. It is valid while the parent lives, also
    // when later popups make the vector grow, because the vector moves the owners and not the
    // targets.
    mainmenu_menu_target* append_popup(const char* name, uint32_t flags) override {
        m_lines.push_back(m_indent + name + ">" + marks(flags));
        m_children.push_back(std::make_unique<recorded_target>(m_lines, m_indent + "  "));
        return m_children.back().get();
    }

private:
    // Both marks can appear together, as "(off)(on)", with the disabled mark first.
    static std::string marks(uint32_t flags) {
        std::string out;
        if (flags & mainmenu_display_flags::disabled) out += "(off)";
        if (flags & mainmenu_display_flags::checked) out += "(on)";
        return out;
    }
    std::vector<std::string>& m_lines;
    std::string m_indent;
    std::vector<std::unique_ptr<recorded_target>> m_children;
};

// Writes down the identifier of each command by its path ("Edit/Sort/Reverse").
class id_target : public mainmenu_menu_target {
public:
    // The prefix grows by one popup name and a slash per level, so "Reverse" under Sort and
    // "Reverse" under Selection/Sort get different keys.
    explicit id_target(std::map<std::string, uint32_t>& ids, std::string prefix = "")
        : m_ids(ids), m_prefix(std::move(prefix)) {}
    void append_separator() override {}
    void append_command(uint32_t id, const char* name, uint32_t) override { m_ids[m_prefix + name] = id; }
    // The popup itself gets no entry in the map. A popup that the builder turns into one greyed
    // command therefore leaves no paths below it.
    mainmenu_menu_target* append_popup(const char* name, uint32_t) override {
        m_children.push_back(std::make_unique<id_target>(m_ids, m_prefix + name + "/"));
        return m_children.back().get();
    }

private:
    std::map<std::string, uint32_t>& m_ids;
    std::string m_prefix;
    std::vector<std::unique_ptr<id_target>> m_children;
};

// A set a plug-in would hang into the Help menu.
class help_set : public mainmenu_commands {
public:
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return {0x7E57, 0, 0, {1}}; }
    // The ampersand is there for the layer menu test, which expects it doubled in the final text.
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Rock & Roll"); }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    // Hangs the command into the last Help group, where the layer menu test finds it just before
    // About.
    GUID parent_group() override { return standard_groups::help_last; }
    uint32_t sort_priority() override { return 0; }
    bool command_display(uint32_t i, zcl::string_base& name, uint32_t& flags) override {
        command_name(i, name);
        flags = 0;
        return true;
    }
    void execute_command(uint32_t, service_ptr) override {}
};

// The tests lean on this set-up: playlist 0 "A" holds three items and is active, playlist 1 "B"
// holds one, and playlist 2 "C" is empty. They stand for a list that can be sorted, one with
// nothing to sort and one with nothing at all.
class StandardMenu : public shell_test::standard_menu_env {
protected:
    StandardMenu() {
        core.add<mainmenu_commands>(new service_impl_t<help_set>());
        make({{"A", {"a1", "a2", "a3"}}, {"B", {"b1"}}, {"C", {}}});
        manager->set_active_playlist(0);
        // The beep counter is shared by the whole process, so it is cleared before a test counts
        // from zero.
        ui::detail::reset_beeps();
    }
    // Safe mode is global state; clearing it here keeps a test that sets it from changing the next
    // one.
    ~StandardMenu() override { tlyn_core::g_startup_state().safe_mode = false; }

    // The GUID the command line finds for a name.
    static GUID command(const char* name) {
        GUID out{};
        // An ASSERT cannot be used in a function that returns a value, so an unknown name is
        // reported and the zero GUID goes back to the caller.
        EXPECT_TRUE(mainmenu_commands::g_find_by_name(name, out)) << name;
        return out;
    }
    // Runs by GUID without looking at the display flags, so a test can run a command that the menu
    // shows greyed.
    bool run(const char* name) { return mainmenu_commands::g_execute(command(name)); }
    uint32_t flags(const char* name) { return display_flags(command(name)); }
    bool disabled(const char* name) { return (flags(name) & mainmenu_display_flags::disabled) != 0; }

    // The zero GUID as root builds the whole menu; a group's GUID builds that group alone. Each
    // call takes a new builder, so the lines show the state at that moment.
    std::vector<std::string> build(uint32_t build_flags, const GUID& root = zcl::guid_null) {
        std::vector<std::string> lines;
        recorded_target target(lines);
        auto builder = mainmenu_builder::g_create();
        builder->set_root(root);
        builder->build_menu(&target, 1, 0xFFFF, build_flags);
        return lines;
    }
    // The lines of one popup of a build, without its indentation.
    static std::vector<std::string> popup(const std::vector<std::string>& lines, const std::string& name,
                                          const std::string& indent = "") {
        std::vector<std::string> out;
        bool inside = false;
        for (const std::string& line : lines) {
            if (inside) {
                // The first line that is not at least one level deeper ends the popup. For a popup
                // at indent "  " the contents must begin with four spaces.
                if (line.compare(0, indent.size() + 2, indent + "  ") != 0) break;
                // Removes this popup's own level and leaves deeper ones, so "    Reverse" inside
                // Edit comes out as "  Reverse".
                out.push_back(line.substr(indent.size() + 2));
            } else if (line == indent + name + ">") {
                // The title must match exactly, without a mark. A popup that became "Sort...(off)"
                // is not found and gives an empty list.
                inside = true;
            }
        }
        return out;
    }
    // Nested lines begin with a space, so the first character tells the levels apart.
    static std::vector<std::string> top_level(const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line[0] != ' ') out.push_back(line);
        return out;
    }
    // The cast turns SIZE_MAX, used for no active playlist, into -1, which then fails against any
    // expected index.
    int active() { return static_cast<int>(manager->get_active_playlist()); }
};

} // namespace

TEST_F(StandardMenu, TheSkeletonShowsTheSixPopupsInOrder) {
    EXPECT_EQ(top_level(build(mainmenu_build_flags::normal)),
              (std::vector<std::string>{"File>", "Edit>", "View>", "Playback>", "Library>", "Help>"}));
}

TEST_F(StandardMenu, TheFilePopupOpensAddsAndManagesPlaylists) {
    const std::vector<std::string> file = popup(build(mainmenu_build_flags::normal), "File");
    const std::vector<std::string> expected = {"Open...",         "---", "Add files...", "Add folder...",
                                               "Add location...", "---", "New playlist", "Load playlist...",
                                               "Save playlist..."};
    // Guards the iterator range below. Just the beginning of the popup is compared, so commands
    // that follow in File do not disturb the test.
    ASSERT_GE(file.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(file.begin(), file.begin() + expected.size()), expected);
}

TEST_F(StandardMenu, TheEditPopupFollowsTheActivePlaylist) {
    const std::vector<std::string> edit = popup(build(mainmenu_build_flags::normal), "Edit");
    // Nothing is selected, so Selection stands as one greyed item, while three items keep Sort
    // open as a popup. Other tests index into this list: Selection is entry 5 and Sort is entry 6.
    EXPECT_EQ(edit, (std::vector<std::string>{"Undo(off)",
                                              "Redo(off)",
                                              "---",
                                              "Clear",
                                              "Select all",
                                              "Selection...(off)",
                                              "Sort>",
                                              "  Sort by...",
                                              "  Randomize",
                                              "  Reverse",
                                              "  Sort by album",
                                              "  Sort by artist",
                                              "  Sort by file path",
                                              "  Sort by title",
                                              "  Sort by track number",
                                              "Search",
                                              "---",
                                              "Remove duplicates",
                                              "Remove dead items"}));
    // The first mask names the items to change and the second gives their new state, so this
    // selects item 1 and clears the rest.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_one(1));
    const std::vector<std::string> lines = build(mainmenu_build_flags::normal);
    // One selected item can be removed or cropped to, but sorting needs two, so the inner Sort is
    // greyed.
    EXPECT_EQ(popup(lines, "Selection", "  "), (std::vector<std::string>{"Remove", "Crop", "Sort...(off)"}));
}

TEST_F(StandardMenu, OnAnEmptyPlaylistTheWholeMenuKeepsTheEditTitleAsAPopupOfGreyedItems) {
    manager->set_active_playlist(2);
    const std::vector<std::string> lines = build(mainmenu_build_flags::normal);
    EXPECT_EQ(top_level(lines),
              (std::vector<std::string>{"File>", "Edit>", "View>", "Playback>", "Library>", "Help>"}));
    const std::vector<std::string> edit = popup(lines, "Edit");
    // Without this check an empty popup would let the loop pass with nothing compared.
    ASSERT_FALSE(edit.empty());
    for (const std::string& line : edit) {
        // Separators carry no mark, and nested lines belong to a popup whose own title is what
        // counts here.
        if (line == "---" || line.compare(0, 2, "  ") == 0) continue;
        EXPECT_NE(line.find("(off)"), std::string::npos) << line;
    }
    // Below the top level a popup of greyed items still stands as one
    // greyed item.
    EXPECT_NE(std::find(edit.begin(), edit.end(), "Selection...(off)"), edit.end());
}

// Builds the whole menu as the menu bar does and runs the item at this path,
// as a click on it would; false when the build has no such enabled item.
static bool click(const std::string& path) {
    std::map<std::string, uint32_t> ids;
    id_target target(ids);
    auto builder = mainmenu_builder::g_create();
    builder->set_root(zcl::guid_null);
    builder->build_menu(&target, 1, 0xFFFF, mainmenu_build_flags::normal);
    const auto found = ids.find(path);
    if (found == ids.end()) return false;
    // The identifiers begin at 1 and execute_command takes the offset from that base, so
    // identifier 1 is command 0. The builder that made the menu must also run it, since the
    // numbering belongs to its build.
    return builder->execute_command(found->second - 1, nullptr);
}

TEST_F(StandardMenu, SortCommandsReorderTheActivePlaylistOrItsSelection) {
    ASSERT_TRUE(click("Edit/Sort/Reverse"));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a3", "a2", "a1"}));
    // One undo point, taken before the change.
    run("Undo");
    EXPECT_EQ(items(0), (std::vector<std::string>{"a1", "a2", "a3"}));

    // The selection set moves only the selected items, among their places.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_range(0, 2));
    // The range is a first index and a count, here items 0 and 1. From a1, a2, a3 the first two
    // trade places and a3 stays.
    ASSERT_TRUE(click("Edit/Selection/Sort/Reverse"));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a2", "a1", "a3"}));
    // Randomize keeps every item.
    ASSERT_TRUE(click("Edit/Sort/Randomize"));
    // The shuffled order cannot be foretold, so the items are sorted before the comparison; a lost
    // or doubled item would still show.
    std::vector<std::string> shuffled = items(0);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, (std::vector<std::string>{"a1", "a2", "a3"}));

    // They follow the active playlist: one item leaves nothing to sort.
    manager->set_active_playlist(1);
    EXPECT_EQ(popup(build(mainmenu_build_flags::normal), "Edit")[6], "Sort...(off)");
    // With Sort greyed as one item, the path below it is not in the build, so the click finds
    // nothing to run.
    EXPECT_FALSE(click("Edit/Sort/Reverse"));
    EXPECT_EQ(items(1), (std::vector<std::string>{"b1"}));
}

TEST_F(StandardMenu, SortCommandsAreOffWhileThePlaylistRefusesReordering) {
    // The playlist still has three items, so the greying comes from the lock and not from the
    // count.
    lock(0, playlist_lock::filter_reorder);
    EXPECT_EQ(popup(build(mainmenu_build_flags::normal), "Edit")[6], "Sort...(off)");
    EXPECT_FALSE(click("Edit/Sort/Reverse"));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a1", "a2", "a3"}));
}

TEST_F(StandardMenu, SeekAndVolumeShowOnlyWhileShiftIsHeldAfterTheControlsInGuidOrder) {
    const std::vector<std::string> normal = popup(build(mainmenu_build_flags::normal), "Playback");
    for (const std::string& line : normal) {
        EXPECT_NE(line, "Seek>");
        EXPECT_NE(line, "Volume>");
    }
    const std::vector<std::string> lines = build(mainmenu_build_flags::shift_held);
    const std::vector<std::string> playback = popup(lines, "Playback");
    std::vector<std::string> section;
    for (const std::string& line : playback) {
        // The first separator ends the section under test, so Playback commands in later sections
        // do not matter.
        if (line == "---") break;
        if (line[0] != ' ') section.push_back(line);
    }
    // Play carries the check mark because the playback double starts out playing and not paused.
    // Seek and Volume follow the plain commands, as their contents are skipped by the indent
    // check.
    EXPECT_EQ(section, (std::vector<std::string>{"Stop", "Pause", "Play(on)", "Play or pause", "Previous",
                                                 "Next", "Random", "Seek>", "Volume>"}));
    const std::vector<std::string> volume = popup(lines, "Volume", "  ");
    // Three commands come first and eight levels follow at indices 3 to 10, so the size and the
    // two ends bound the run of levels.
    ASSERT_EQ(volume.size(), 11u);
    EXPECT_EQ(volume[0], "Up");
    EXPECT_EQ(volume[2], "Mute");
    EXPECT_EQ(volume[3], "Set to -0 dB");
    EXPECT_EQ(volume[10], "Set to -21 dB");
    const std::vector<std::string> seek = popup(lines, "Seek", "  ");
    ASSERT_EQ(seek.size(), 16u);
    EXPECT_EQ(seek.front(), "Back 1 second");
    EXPECT_EQ(seek.back(), "Ahead 10 minutes");
}

TEST_F(StandardMenu, TheLayerMenuGetsDoubledAmpersandsGreyAndCheckMarks) {
    service_ptr_t<mainmenu_builder> builder;
    // The builder comes back through the last argument and must be kept for as long as identifiers
    // of this menu are to be run. Identifiers start at 100 here, to show that the base is the
    // caller's choice.
    ui::HMENU menu = build_layer_menu(zcl::guid_null, 100, 0x1000, mainmenu_build_flags::normal, builder);
    const auto top = ui::detail::menu_items(menu);
    ASSERT_EQ(top.size(), 6u);
    EXPECT_EQ(top[0].text, "File");
    // The submenu is read on the next line, so a null one has to stop the test here.
    ASSERT_NE(top[5].submenu, nullptr);
    const auto help = ui::detail::menu_items(top[5].submenu);
    // The plug-in's command, then About, which closes the last section.
    ASSERT_GE(help.size(), 2u);
    // In menu text a single ampersand underlines the next letter, so a literal one has to be
    // written twice.
    EXPECT_EQ(help[help.size() - 2].text, "Rock && Roll");
    EXPECT_EQ(help.back().text, "About");
    const auto edit = ui::detail::menu_items(top[1].submenu);
    EXPECT_EQ(edit[0].text, "Undo");
    EXPECT_EQ(edit[0].state & ui::MFS_GRAYED, ui::MFS_GRAYED);
    const auto controls = ui::detail::menu_items(top[3].submenu);
    EXPECT_EQ(controls[0].text, "Stop");
    EXPECT_FALSE(controls[0].state & ui::MFS_CHECKED);
    EXPECT_EQ(controls[2].text, "Play");
    EXPECT_TRUE(controls[2].state & ui::MFS_CHECKED);
    // The identifier runs the command.
    EXPECT_TRUE(builder->execute_command(controls[0].id - 100, {}));
    EXPECT_EQ(playback->calls, (std::vector<std::string>{"stop"}));
    ui::DestroyMenu(menu);
}

TEST_F(StandardMenu, PreviousAndNextPlaylistWrapAround) {
    struct {
        const char* command;
        std::size_t from;
        int to;
    } const cases[] = {
        {"Previous playlist", 0, 2},    {"Previous playlist", SIZE_MAX, 2},
        {"Next playlist", SIZE_MAX, 0}, {"Next playlist", 2, 0},
        {"Next playlist", 0, 1},
    };
    for (const auto& c : cases) {
        manager->set_active_playlist(c.from);
        EXPECT_TRUE(run(c.command));
        EXPECT_EQ(active(), c.to) << c.command << " from " << static_cast<int>(c.from);
    }
}

TEST_F(StandardMenu, PreviousPlaylistKeepsTheOnlyPlaylist) {
    // Removes indices 1 and 2, so the step back from 0 has nowhere to wrap but to itself.
    manager->remove_playlists(zcl::bit_array_range(1, 2));
    manager->set_active_playlist(0);
    run("Previous playlist");
    EXPECT_EQ(active(), 0);
}

TEST_F(StandardMenu, RemovePlaylistBeepsForTheOnlyPlaylistAndRemovesOtherwise) {
    manager->set_active_playlist(1);
    run("Remove playlist");
    EXPECT_EQ(manager->get_playlist_count(), 2u);
    EXPECT_EQ(ui::detail::beep_count(), 0);
    // Two playlists are left after the first removal; taking index 1 away leaves one, the case in
    // which the command must refuse.
    manager->remove_playlists(zcl::bit_array_one(1));
    // Sets the active playlist outright, so the refusal does not depend on what the removals left
    // active.
    manager->set_active_playlist(0);
    run("Remove playlist");
    EXPECT_EQ(manager->get_playlist_count(), 1u);
    EXPECT_EQ(ui::detail::beep_count(), 1);
}

TEST_F(StandardMenu, NewPlaylistTakesTheDefaultNameAndBecomesActive) {
    run("New playlist");
    ASSERT_EQ(manager->get_playlist_count(), 4u);
    zcl::stringLite name;
    // New playlists go to the end: with three from the fixture, the new one has index 3.
    manager->playlist_get_name(3, name);
    EXPECT_STREQ(name.c_str(), "New Playlist");
    EXPECT_EQ(active(), 3);
}

TEST_F(StandardMenu, VolumeLevelsAndSeeksComputeTheirValues) {
    for (const char* name :
         {"Set to -21 dB", "Set to -0 dB", "Ahead 10 minutes", "Back 1 second", "Up", "Mute"})
        EXPECT_TRUE(run(name)) << name;
    // Levels are negated into decibels and seeks are counted in seconds, so 10 minutes is 600 and
    // back is negative. The level of zero has to come out as plain 0, since a negative zero would
    // normally print with a minus sign.
    EXPECT_EQ(playback->calls, (std::vector<std::string>{"volume -21.000000", "volume 0.000000",
                                                         "seek by 600", "seek by -1", "volume up", "mute"}));
}

TEST_F(StandardMenu, PlayResumesAPausedTrackAndPlayOrPauseStartsWhenStopped) {
    playback->paused = true;
    run("Play");
    playback->playing = false;
    playback->paused = false;
    run("Play or pause");
    // Play on a paused track lifts the pause and does not start again; Play or pause on a stopped
    // player starts it.
    EXPECT_EQ(playback->calls, (std::vector<std::string>{"pause 0", "start 1"}));
}

TEST_F(StandardMenu, AddingIsDisabledWhileTheActivePlaylistRefusesAdditions) {
    EXPECT_FALSE(disabled("Add files..."));
    // Just the additions to playlist 0 are refused; Open stays enabled below, as it does not
    // depend on this lock.
    lock(0, playlist_lock::filter_add);
    for (const char* name : {"Add files...", "Add folder...", "Add location..."})
        EXPECT_TRUE(disabled(name)) << name;
    EXPECT_FALSE(disabled("Open..."));
}

TEST_F(StandardMenu, ClearSavesAnUndoPointFirst) {
    run("Clear");
    EXPECT_EQ(manager->playlist_get_item_count(0), 0u);
    // The command greys itself once the playlist is empty, while Undo becomes available through
    // the saved point.
    EXPECT_TRUE(disabled("Clear"));
    EXPECT_FALSE(disabled("Undo"));
    run("Undo");
    EXPECT_EQ(manager->playlist_get_item_count(0), 3u);
    // Undoing must itself leave a state to return to, or Redo would stay greyed.
    EXPECT_FALSE(disabled("Redo"));
}

TEST_F(StandardMenu, RemoveAndCropNeedASelection) {
    EXPECT_TRUE(disabled("Remove"));
    EXPECT_TRUE(disabled("Crop"));
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_one(1));
    EXPECT_FALSE(disabled("Crop"));
    // Crop keeps the selection and removes the rest, so a2 alone remains.
    run("Crop");
    EXPECT_EQ(items(0), (std::vector<std::string>{"a2"}));
    run("Undo");
    // Selects a1 afresh after the undo, so the removal does not depend on the selection that undo
    // brought back.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_one(0));
    run("Remove");
    EXPECT_EQ(items(0), (std::vector<std::string>{"a2", "a3"}));
}

// A long active playlist: the Edit popup's selection state and a reverse of
// the selection look at each entry once, whatever is selected.
TEST_F(StandardMenu, TheEditPopupOfALongPlaylistFollowsItsSelection) {
    const std::size_t count = 300000;
    metadb_handle_list_t many;
    many.add_item(playlist_test::track("first"));
    // One handle is shared by all the middle entries, which keeps a list of this length cheap to
    // make.
    const metadb_handle_ptr filler = playlist_test::track("filler");
    // Starts at 2 because the first and last tracks are added apart: 1 + 299998 + 1 gives the full
    // count.
    for (std::size_t i = 2; i < count; ++i)
        many.add_item(filler);
    many.add_item(playlist_test::track("last"));
    const std::size_t p = manager->create_playlist("long", 4, SIZE_MAX);
    // The inverted all-true mask selects nothing, so the first build below must find an empty
    // selection.
    manager->playlist_insert_items(p, 0, many, zcl::bit_array_not(zcl::bit_array_true()));
    manager->set_active_playlist(p);
    const auto path_at = [&](std::size_t position) {
        return std::string(playlist_helpers::item_handle_at(*manager, p, position)->get_location().get_path());
    };

    EXPECT_EQ(popup(build(mainmenu_build_flags::normal), "Edit")[5], "Selection...(off)");
    // Selecting just the two ends puts the selected items as far apart as the list allows, so a
    // search that stops early would miss the second.
    zcl::bit_array_bytes ends(count);
    ends.set(0, true);
    ends.set(count - 1, true);
    manager->playlist_set_selection(p, zcl::bit_array_true(), ends);
    EXPECT_EQ(popup(build(mainmenu_build_flags::normal), "Selection", "  "),
              (std::vector<std::string>{"Remove", "Crop", "Sort>", "  Sort by...", "  Randomize", "  Reverse",
                                        "  Sort by album", "  Sort by artist", "  Sort by file path",
                                        "  Sort by title", "  Sort by track number"}));
    ASSERT_TRUE(click("Edit/Selection/Sort/Reverse"));
    EXPECT_EQ(path_at(0), "/music/last.flac");
    // An unselected neighbour of a moved item must stay where it was.
    EXPECT_EQ(path_at(1), "/music/filler.flac");
    EXPECT_EQ(path_at(count - 1), "/music/first.flac");
    // The other extreme: with every item selected, both commands are still offered, although Crop
    // would then remove nothing.
    manager->playlist_set_selection(p, zcl::bit_array_true(), zcl::bit_array_true());
    EXPECT_FALSE(disabled("Remove"));
    EXPECT_FALSE(disabled("Crop"));
}

TEST_F(StandardMenu, SearchNeedsTwoItemsAndBeepsWithoutTheCapability) {
    EXPECT_FALSE(disabled("Search"));
    manager->set_active_playlist(1);
    EXPECT_TRUE(disabled("Search"));
    // With the default playlist context switched off the command has nothing to search in. It
    // still runs by name and answers with one beep.
    edit_contexts.disable_playlist_default();
    run("Search");
    EXPECT_EQ(ui::detail::beep_count(), 1);
}

TEST_F(StandardMenu, CleanUpNeedsAPositionalContextThatRemoves) {
    EXPECT_FALSE(disabled("Remove duplicates"));
    EXPECT_FALSE(disabled("Remove dead items"));
    lock(0, playlist_lock::filter_remove);
    EXPECT_TRUE(disabled("Remove duplicates"));
    EXPECT_TRUE(disabled("Remove dead items"));
    // Playlist 1 carries no lock, so its single item is what greys the command: one item cannot
    // have a duplicate.
    manager->set_active_playlist(1);
    EXPECT_TRUE(disabled("Remove duplicates"));
}

TEST_F(StandardMenu, RemovePlayingRemovesOnlyThePlayingItem) {
    run("Remove playing track from playlist");
    // Nothing has played yet, so the command must leave the list alone and not fall back to the
    // first item or the selection.
    EXPECT_EQ(manager->playlist_get_item_count(0), 3u);
    play(playback_control::track_command_play);
    // Play starts a1 and the next step goes to a2, so the playing item is not the first one and a2
    // is what disappears.
    play(playback_control::track_command_next);
    run("Remove playing track from playlist");
    EXPECT_EQ(items(0), (std::vector<std::string>{"a1", "a3"}));
    EXPECT_TRUE(manager->playlist_is_undo_available(0));
}

TEST_F(StandardMenu, WindowCommandsWithoutAModuleDoNothing) {
    // The commands are found and count as run even with no module to receive them.
    for (const char* name : {"Activate", "Hide", "Activate or hide", "Show now playing"})
        EXPECT_TRUE(run(name)) << name;
}

namespace {

// The running user-interface module: it writes down the window calls.
class window_module : public user_interface_v4 {
public:
    const char* get_name() override { return "Window module"; }
    core_window_handle init(user_interface_hook) override { return core_window_handle{0x4321}; }
    core_window_handle init_ex(user_interface_hook, uint32_t) override { return core_window_handle{0x4321}; }
    void shutdown() override {}
    void activate() override { calls.push_back("activate"); }
    void hide() override { calls.push_back("hide"); }
    // Reads a plain field, so the test can switch the module between shown and hidden without a
    // real window.
    bool is_visible() override { return visible; }
    GUID get_guid() override { return {0x57A4D, 0, 0, {9}}; }
    void override_status_text(const char*) override {}
    void revert_status_text() override {}
    void show_now_playing() override { calls.push_back("now playing"); }
    bool query_capability(const GUID&) override { return false; }
    service_ptr_t<ui_config_manager> create_config_manager() override { return {}; }
    std::vector<std::string> calls;
    bool visible = true;
};

// Does nothing and reports no bridge, so starting the module in a test does not touch the media
// keys.
class quiet_media_keys final : public ui_media_keys {
public:
    void start_bridge() override {}
    void register_shell_hook() override {}
    bool bridge_enabled() override { return false; }
};

} // namespace

TEST_F(StandardMenu, WindowCommandsReachTheRunningModuleButHideWaitsForAHiddenStart) {
    // The module lives on the stack and is not freed by its reference count, so its registration
    // has to be taken back before the test ends.
    service_impl_single_t<window_module> module;
    quiet_media_keys keys;
    set_ui_media_keys(&keys);
    core.add<user_interface>(&module);
    core.initializing = true;
    // Must run while the core still reports that it is initializing, since the hidden start is
    // what holds Hide back.
    user_interface_init(user_interface_flags::hide);
    ASSERT_TRUE(user_interface_started_hidden());
    run("Hide");
    EXPECT_TRUE(module.calls.empty());
    // Once initializing is over the same command gets through, which gives the first "hide" in the
    // list.
    core.initializing = false;
    run("Hide");
    // The module is visible, so this hides it; with visible set to false the same command
    // activates it.
    run("Activate or hide");
    module.visible = false;
    run("Activate or hide");
    run("Show now playing");
    EXPECT_EQ(module.calls, (std::vector<std::string>{"hide", "hide", "activate", "now playing"}));
    // The shell still holds the module and the media keys, both locals of this test. They are let
    // go here, before the locals are destroyed.
    reset_ui_module_state();
    set_ui_media_keys(nullptr);
    core.clear_class(user_interface::class_guid);
}

TEST_F(StandardMenu, OptionsToggleTheirSettingsAndShowTheirChecks) {
    EXPECT_FALSE(flags("Always on top") & mainmenu_display_flags::checked);
    run("Always on top");
    // The default passed is false, so a setting that was never written would fail the check.
    EXPECT_TRUE(config_object::g_get_data_bool(shell_test::always_on_top, false));
    EXPECT_TRUE(flags("Always on top") & mainmenu_display_flags::checked);
    run("Cursor follows playback");
    EXPECT_TRUE(config_object::g_get_data_bool(shell_test::cursor_follows_playback, false));
    // Set on the player and not through a setting, which shows that this check mark is read from
    // playback. The command then asks for the opposite value, 0.
    playback->stop_after_current = true;
    EXPECT_TRUE(flags("Stop after current") & mainmenu_display_flags::checked);
    run("Stop after current");
    EXPECT_EQ(playback->calls, (std::vector<std::string>{"stop after current 0"}));
}

namespace {

class heard_listener : public mainmenu_state_listener {
public:
    void state_changed(const GUID& command, const GUID& sub) override {
        // These options are plain commands without nodes, so the sub-command GUID has to be zero.
        EXPECT_EQ(sub, zcl::guid_null);
        heard.push_back(zcl::guid_to_text(command).c_str());
    }
    std::vector<std::string> heard;
};

// The checked set that holds the command, as a user-interface module finds it.
service_ptr_t<mainmenu_commands_v3> checked_set_of(const GUID& command) {
    service_ptr_t<mainmenu_commands> set;
    uint32_t index = 0;
    // An unknown command gives an empty pointer, which the caller checks before use.
    if (!tlyn_shell::command_locator_impl::program().find_main_command(command, set, index)) return {};
    service_ptr_t<mainmenu_commands_v3> v3;
    // A set that does not offer the checked interface leaves v3 empty, so both failures look the
    // same to the caller.
    set->service_query_t(v3);
    return v3;
}

} // namespace

TEST_F(StandardMenu, ListenersHearOfOptionChecksChangedBehindTheMenu) {
    // The configuration watchers of this module, as the program registers them.
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == config_object_notify::class_guid) core.add_factory(f);
    // The fixture holds the stop-after-current object.
    const GUID stop_after_current_object = {
        0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};
    const GUID other_object = {0x1234, 0, 0, {}};
    // The length is given outright because the data is a single zero byte, which a string length
    // would count as nothing.
    core.add(config_object::class_guid, new service_impl_t<config_object_impl>(other_object, "\0", 1));

    auto options = checked_set_of(command("Cursor follows playback"));
    auto on_top = checked_set_of(command("Always on top"));
    // The two commands come from different sets, so each gets its own listener and the test can
    // tell who was told.
    ASSERT_TRUE(options.is_valid() && on_top.is_valid());
    EXPECT_EQ(options->state_kind(), mainmenu_commands_v3::state_checked);
    heard_listener options_heard, on_top_heard;
    options->add_state_listener(&options_heard);
    on_top->add_state_listener(&on_top_heard);

    // Playback options reach their listeners through the main thread's queue.
    config_object::g_set_data_bool(shell_test::cursor_follows_playback, true);
    config_object::g_set_data_bool(stop_after_current_object, true);
    // Nothing may arrive before the queue runs; a direct call from the watcher would show up here.
    EXPECT_TRUE(options_heard.heard.empty());
    queue.run_all();
    // Two changes give two notices, in the order in which the settings changed.
    EXPECT_EQ(options_heard.heard, (std::vector<std::string>{"0E1C730A-1EA9-41CC-9C30-25700ABDD9FA",
                                                             "EE057982-22F9-4862-A986-859E463316FB"}));
    // Always on top is told at once, and only its own listeners hear it.
    config_object::g_set_data_bool(shell_test::always_on_top, true);
    EXPECT_EQ(on_top_heard.heard, (std::vector<std::string>{"77CFBCD0-98DC-4015-B327-D7142C664806"}));
    queue.run_all();
    // Still two after the queue is drained: the change to Always on top posted nothing to the
    // playback options.
    EXPECT_EQ(options_heard.heard.size(), 2u);
    // An object no row watches is ignored.
    config_object::g_set_data_bool(other_object, true);
    queue.run_all();
    EXPECT_EQ(options_heard.heard.size(), 2u);
    EXPECT_EQ(on_top_heard.heard.size(), 1u);

    // A removed listener hears nothing more.
    options->remove_state_listener(&options_heard);
    on_top->remove_state_listener(&on_top_heard);
    // Both settings go back to false, so these are real changes that a listener still registered
    // would hear.
    config_object::g_set_data_bool(shell_test::cursor_follows_playback, false);
    config_object::g_set_data_bool(shell_test::always_on_top, false);
    queue.run_all();
    EXPECT_EQ(options_heard.heard.size(), 2u);
    EXPECT_EQ(on_top_heard.heard.size(), 1u);
}

TEST_F(StandardMenu, LibraryCommandsAreDisabledInSafeMode) {
    EXPECT_FALSE(disabled("Configure"));
    // The flag is read when the command is displayed, so setting it after the fixture is built is
    // enough. The fixture's destructor clears it.
    tlyn_core::g_startup_state().safe_mode = true;
    EXPECT_TRUE(disabled("Configure"));
    EXPECT_TRUE(disabled("Rescan folders"));
}

TEST_F(StandardMenu, AShiftOnlyCommandRunsByItsName) {
    // The flag hides the command from a menu opened without Shift; running by name does not ask
    // for the key.
    EXPECT_TRUE(flags("Next playlist") & mainmenu_display_flags::shift_only);
    run("Next playlist");
    EXPECT_EQ(active(), 1);
}

TEST_F(StandardMenu, AnIndexOutsideItsSetIsTheFatalCheck) {
    service_ptr_t<mainmenu_commands> set;
    uint32_t index = 0;
    ASSERT_TRUE(tlyn_shell::command_locator_impl::program().find_main_command(command("Clear"), set, index));
    zcl::stringLite name;
    // The count itself is the first index past the end. A death test runs the statement in a child
    // process, so the fatal check does not end the test program.
    EXPECT_DEATH(set->command_name(set->command_count(), name), "list commands: index out of range");
}

// ---- Demonstrations: the menu and the rename dialog in a test window ----

namespace {

// Leaves all messages to the default handling; the window exists to own menus and dialogs and to
// take the focus.
ui::LRESULT owner_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

// Adds to the menu fixture a visible owner window, a driver for input and scripted dialogs, and
// the services that keep track of modal dialogs.
class UiMainMenuDemo : public StandardMenu {
protected:
    UiMainMenuDemo() {
        // Copies just the two modal dialog services from the program's factory list into the test
        // core; the rest of the list stays out.
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == modal_dialog_state::class_guid ||
                f->get_class_guid() == modal_dialog_registry::class_guid)
                core.add_factory(f);
        ui::WNDCLASS wc;
        wc.lpfnWndProc = owner_proc;
        wc.lpszClassName = "MainMenuDemoOwner";
        ui::RegisterClass(&wc);
        owner = ui::CreateWindowEx(0, "MainMenuDemoOwner", "tamberlyne", ui::WS_POPUP | ui::WS_VISIBLE, 100,
                                   100, 480, 320, nullptr, nullptr, nullptr, nullptr);
    }
    ~UiMainMenuDemo() override { ui::DestroyWindow(owner); }

    ui::test::Driver drv;
    ui::HWND owner = nullptr;
};

} // namespace

TEST_F(UiMainMenuDemo, ThePlaybackPopupWithShiftHeldShowsSeekAndRunsStop) {
    // The build below is given 0 as its flags, so Seek and Volume can appear only because the key
    // is down.
    drv.key_down(ui::VK_SHIFT);
    // The key press has to be processed before the menu is built, as the build reads the key
    // state.
    drv.pump();
    service_ptr_t<mainmenu_builder> builder;
    ui::HMENU menu = build_layer_menu(standard_groups::playback, 1, 0x1000, 0, builder);
    std::vector<ui::test::menu_item_state> items;
    // The script is set up first because TrackPopupMenu does not return until an item is chosen or
    // the menu is closed.
    drv.expect_menu([&](ui::test::Menu& m) {
        // Copied out of the handler, since the menu is destroyed before the texts are compared.
        items = m.items();
        const auto shown = ui::detail::menu_items(m.handle());
        const auto open = ui::detail::open_menus();
        for (std::size_t i = 0; i < shown.size() && !open.empty(); ++i)
            if (shown[i].text == "Seek") {
                const ui::RECT r = ui::detail::menu_item_rect(open.front().second, static_cast<int>(i));
                // Points at the middle of the Seek item; advancing the clock afterwards lets the
                // hover open its popup for the snapshot.
                drv.mouse_move(open.front().second, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                drv.advance(1000);
            }
        drv.snapshot(nullptr, "UiMainMenuDemo");
        m.choose("Stop");
    });
    // With TPM_RETURNCMD the call returns the identifier of the chosen item, or 0 when none was
    // chosen, and sends no command message.
    const ui::BOOL chosen = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD, 150, 150, 0, owner, nullptr);
    ui::DestroyMenu(menu);
    // Lets the key go, so the held Shift does not reach whatever runs next.
    drv.key_up(ui::VK_SHIFT);
    drv.pump();
    std::vector<std::string> texts;
    for (const auto& item : items)
        texts.push_back(item.separator ? "---" : item.text + (item.submenu ? ">" : ""));
    ASSERT_GE(texts.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 9),
              (std::vector<std::string>{"Stop", "Pause", "Play", "Play or pause", "Previous", "Next",
                                        "Random", "Seek>", "Volume>"}));
    ASSERT_GT(chosen, 0);
    // The build started at identifier 1, so Stop, the first item, is offset 0.
    EXPECT_TRUE(builder->execute_command(static_cast<uint32_t>(chosen) - 1, {}));
    EXPECT_EQ(playback->calls, (std::vector<std::string>{"stop"}));
}

TEST_F(UiMainMenuDemo, UiRenamePlaylistDemoOkRenamesTheActivePlaylist) {
    manager->playlist_rename(0, "Mix", 3);
    // The dialog runs inside the command, so its script must be in place before run is called.
    drv.expect_modal(185, [](ui::test::Driver& d) {
        EXPECT_EQ(d.title(), "Rename playlist: \"Mix\"");
        EXPECT_EQ(d.text(1046), "Mix");
        // The name comes selected, so typing replaces it.
        EXPECT_EQ(d.focus(), 1046);
        d.chr("Rock");
        d.pump();
        d.snapshot(d.current(), "UiRenamePlaylistDemo");
        d.click(ui::IDOK);
    });
    run("Rename playlist");
    zcl::stringLite name;
    // Reads the name back from the manager, which shows that OK changed the playlist and not just
    // the dialog's text.
    manager->playlist_get_name(0, name);
    EXPECT_STREQ(name.c_str(), "Rock");
}

TEST_F(UiMainMenuDemo, CancelInTheRenameDialogKeepsTheName) {
    drv.expect_modal(185, [](ui::test::Driver& d) {
        // Changes the text before cancelling; without an edit, a Cancel that saved the field would
        // go unnoticed.
        d.key("Ctrl+A");
        d.type(1046, "Other");
        d.click(ui::IDCANCEL);
    });
    run("Rename playlist");
    zcl::stringLite name;
    manager->playlist_get_name(0, name);
    EXPECT_STREQ(name.c_str(), "A");
}

// A module's dialog that enters the registry holds off the shell's own as
// the shell's do; the latest entry is the one brought forward, and leaving
// lets dialogs open again.
TEST_F(UiMainMenuDemo, ADialogEnteredThroughTheRegistryHoldsOffRenameUntilItLeaves) {
    ui::HWND outer = ui::CreateWindowEx(0, "MainMenuDemoOwner", "Busy", ui::WS_POPUP | ui::WS_VISIBLE, 10, 10,
                                        100, 80, nullptr, nullptr, nullptr, nullptr);
    ui::HWND inner = ui::CreateWindowEx(0, "MainMenuDemoOwner", "Busier", ui::WS_POPUP | ui::WS_VISIBLE, 20,
                                        20, 100, 80, nullptr, nullptr, nullptr, nullptr);
    {
        // Enters the registry on construction and leaves at the end of its scope, so the two
        // blocks make the dialogs leave in the reverse order of entry.
        modal_dialog_switch outer_running(outer);
        EXPECT_FALSE(ModalDialog_CanCreateNew());
        {
            modal_dialog_switch inner_running(inner);
            ModalDialog_PokeExisting();
            // Two entries are active, and the focus goes to the later one.
            EXPECT_EQ(ui::GetFocus(), inner);
        }
        // No dialog is scripted: one that opened would fail the test.
        run("Rename playlist");
        // The inner entry has left, so the refused rename brings the outer window forward again.
        EXPECT_EQ(ui::GetFocus(), outer);
    }
    EXPECT_TRUE(ModalDialog_CanCreateNew());
    // The windows are destroyed after both entries have left, so the registry does not hold the
    // handle of a destroyed window.
    ui::DestroyWindow(inner);
    ui::DestroyWindow(outer);
    zcl::stringLite name;
    manager->playlist_get_name(0, name);
    EXPECT_STREQ(name.c_str(), "A");
}

TEST_F(UiMainMenuDemo, RenameWhileAModalDialogRunsPokesItInstead) {
    ui::HWND box = ui::CreateWindowEx(0, "MainMenuDemoOwner", "Busy", ui::WS_POPUP | ui::WS_VISIBLE, 10, 10,
                                      100, 80, nullptr, nullptr, nullptr, nullptr);
    {
        // Marks the window as a running modal dialog until the block ends, this time through the
        // shell's own scope and not the registry.
        modal_dialog_scope running(box);
        // No dialog is scripted: one that opened would fail the test.
        run("Rename playlist");
        // The focus on the busy window shows that the command answered by bringing it forward and
        // did not just do nothing.
        EXPECT_EQ(ui::GetFocus(), box);
    }
    ui::DestroyWindow(box);
    zcl::stringLite name;
    manager->playlist_get_name(0, name);
    EXPECT_STREQ(name.c_str(), "A");
}

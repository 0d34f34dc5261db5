// The plug-in's context-menu group as the player's menu sees it: which
// commands are shown and enabled for a selection and a caller, what the
// copy commands put on the clipboard, what reaches the browser, and the
// search templates' labels, GUIDs and expansion.
#include "plugins/video/ui/menus/context_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/search/ui/search_query_dialog.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/info_track.h"
#include "sdk/titleformat/titleformat.h"

namespace {

using zu::menus::ContextMenuEnvironment;
using zu::menus::TheContextMenuEnvironment;

// Most checks compare flags for equality with this, so a stray extra flag fails them too; only the
// window-menu test uses it as a mask.
constexpr uint32_t kOff = contextmenu_display_flags::disabled_grayed;
// The default caller of tree and by_label. RestrictedCommandsAreHiddenFromOtherCallers passes
// now_playing instead, to see the first four nodes hidden.
const GUID kPlaylistCaller = contextmenu_caller::active_playlist_selection;

// A track at a path whose title fields are the map; it has no info record,
// so the item is read from its path.
class path_track : public tam_testing::info_track {
public:
    // Keys are field names without percent signs and match exactly, case included. An absent key
    // means the field is missing, while an empty value counts as found and expands to nothing.
    std::map<std::string, std::string> fields;

    bool format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override;
};

// Literals, "'x'" quotes and %field% references; a missing field makes the
// whole script give nothing, the way a required field fails a title script.
class field_script : public titleformat_object {
public:
    // The raw script text. It is parsed again on each run, so compiling does no checking of its
    // own.
    std::string pattern;
    // Clears the result first and fills it at the end, so an early return leaves it empty. With
    // artist A and title T, "%artist% - %title%" gives "A - T"; with no title it gives an empty
    // string, not "A - ".
    void run(titleformat_hook* hook, zcl::string_base& out, titleformat_output_filter*) override {
        out.shorten(0);
        std::string text;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            if (c == '\'') {
                const std::size_t end = pattern.find('\'', i + 1);
                // An unclosed quote or percent sign ends the parse but keeps the text gathered so
                // far, unlike a missing field, which drops it.
                if (end == std::string::npos) break;
                text += pattern.substr(i + 1, end - i - 1);
                // Leaves i on the closing quote; the loop's own increment then steps past it.
                i = end;
            } else if (c == '%') {
                const std::size_t end = pattern.find('%', i + 1);
                if (end == std::string::npos) break;
                // Collects what the hook writes for one field, so that nothing joins the result
                // until the field is known to be found.
                struct sink : titleformat_text_out {
                    std::string text;
                    void write(const GUID&, const char* value, std::size_t length) override {
                        // The hook below writes with two arguments and leaves length to the
                        // interface's default, so length is an upper bound here and the copy stops
                        // at the terminator if that comes first.
                        text.append(value, ::strnlen(value, length));
                    }
                } field;
                bool found = false;
                // The name is a slice of the pattern and has no terminator of its own: for
                // "%artist%" at i = 0, end is 7 and the length passed is 6. Without a hook, found
                // stays false and the script gives nothing.
                if (hook) hook->process_field(&field, pattern.c_str() + i + 1, end - i - 1, found);
                // Returns instead of breaking, because a break would go on to store the partial
                // text in out.
                if (!found) return;
                text += field.text;
                i = end;
            } else {
                text += c;
            }
        }
        out.set_bounded(text.c_str());
    }
    const char* get_used_field(std::size_t) override { return nullptr; }
    const char* get_used_function(std::size_t) override { return nullptr; }
    bool needs_info() override { return true; }
};

// Takes the place of the host's title-format compiler, so patterns compiled through the service
// run as field_script. It accepts every script; a pattern that cannot be expanded shows up later,
// as an empty result.
class field_compiler : public titleformat_compiler {
public:
    bool compile(service_ptr_t<titleformat_object>& slot, const char* script) override {
        // A new object for each compile, so that scripts held at the same time keep their own
        // patterns.
        service_ptr_t<field_script> compiled = new service_impl_t<field_script>();
        compiled->pattern = script;
        slot = compiled;
        return true;
    }
    // Joining scripts is not modelled: the slot comes back as it was and the list is ignored.
    service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                   const service_ptr_t<titleformat_object>*,
                                                   std::size_t) override {
        return slot;
    }
};

// Runs the script at once against this track's map. The caller's hook is ignored, so fields it
// would have supplied count as missing. The result is true even when the script gave nothing; a
// failed expansion can be told only by the empty text.
bool path_track::format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                              titleformat_output_filter* filter) {
    struct hook : titleformat_hook {
        // A reference, not a copy: the hook lives on format_title's stack and the track outlives
        // the call.
        const std::map<std::string, std::string>& fields;
        explicit hook(const std::map<std::string, std::string>& f) : fields(f) {}
        bool process_field(titleformat_text_out* o, const char* name, std::size_t n, bool& found) override {
            // The name comes with a length and no terminator, so the key has to be built from
            // both.
            const auto it = fields.find(std::string(name, n));
            found = it != fields.end();
            if (found) o->write(titleformat_inputtypes::meta, it->second.c_str());
            return found;
        }
        bool process_function(titleformat_text_out*, const char*, std::size_t,
                              titleformat_hook_function_params*, bool& found) override {
            found = false;
            return false;
        }
    } h(fields);
    script->run(&h, out, filter);
    return true;
}

// Makes a handle directly, without the database. Each call gives a new object, so two tracks made
// from the same path are equal by location but not by pointer. Without fields, every %field% in a
// script fails.
metadb_handle_ptr track(const std::string& path, std::map<std::string, std::string> fields = {},
                        uint32_t subsong = 0) {
    // Held by its concrete type while it is filled, since fields is a member of path_track and not
    // of the handle interface.
    service_ptr_t<path_track> made = new service_impl_t<path_track>();
    made->location = playable_location(path.c_str(), subsong);
    made->fields = std::move(fields);
    return made;
}

// Keeps the order given and any duplicates, which the copy tests rely on when they look at the
// joined lines.
metadb_handle_list_t list(std::initializer_list<metadb_handle_ptr> tracks) {
    metadb_handle_list_t out;
    for (const auto& t : tracks)
        out.add_item(t);
    return out;
}

// One answer of query_display. Flags of 0 mean shown as enabled; shown is separate, as a node can
// be visible and grey.
struct Shown {
    bool shown;
    std::string label;
    uint32_t flags;
};

// Asks the node afresh for the given tracks and caller, which need not be those the tree was built
// with. Several tests use this to change the selection under a node they already hold.
Shown display(contextmenu_item_node& node, const metadb_handle_list_t& tracks, const GUID& caller) {
    zcl::stringLite label;
    // Starts at 0, so a node that leaves the flags alone reads as enabled.
    uint32_t flags = 0;
    const bool shown = node.query_display(label, flags, tracks, caller);
    return {shown, label.c_str(), flags};
}

// Replaces the shared menu environment with functions that answer from the fixture's members and
// record what the commands do. Tests steer the code by changing those members and read the outcome
// from the recorded vectors. Since the environment is shared by the process, two such fixtures
// cannot be live at once.
class ContextMenu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The derived Substitution suite inherits this function, so it runs once for each suite.
        // The static initializer runs once in the process and keeps the compiler from being
        // registered twice.
        static const bool added = [] {
            video_test::core().add<titleformat_compiler>(service_ptr_t<titleformat_compiler>(compiler()));
            return true;
        }();
        (void)added;
    }
    static field_compiler* compiler() {
        // Static, because the core keeps the pointer after the suite that registered it has ended.
        static service_impl_single_t<field_compiler> one;
        return &one;
    }

    // The saving has to come first: env refers to the same object, and the assignments below
    // overwrite it in place.
    void SetUp() override {
        saved = TheContextMenuEnvironment();
        ContextMenuEnvironment& env = TheContextMenuEnvironment();
        // Reads the member at each call, so a test can change what plays after the tree is built.
        // A null handle, the initial value, stands for nothing playing.
        env.now_playing = [this] { return playing; };
        env.playback_position = [] { return 42.0; };
        env.pause = [this] { ++pauses; };
        env.canonical_page_url = [](std::string& url) { return url.rfind("https://", 0) == 0; };
        // A site without time positions is modelled by returning the address unchanged. Otherwise
        // the seconds are cut to a whole number, so the position 42.0 gives "&t=42".
        env.page_url_at = [this](const std::string& url, double seconds) {
            if (!site_has_times) return url;
            return url + "&t=" + std::to_string(static_cast<int>(seconds));
        };
        // Reports success each time; one entry is added per copy command, so the size shows how
        // often something was copied.
        env.set_clipboard = [this](const std::string& text) {
            clipboard.push_back(text);
            return true;
        };
        env.open_web_address = [this](const std::string& url) { opened.push_back(url); };
        // Returns a copy of the current templates, so an edit made during a test is seen at the
        // next call.
        env.templates = [this] { return templates; };
        // Folds query and playlist name into one string, "query -> playlist", so a single
        // comparison checks both. The search settings are not recorded.
        env.run_search = [this](const std::string& query, const pb::SearchIntegrated&,
                                const pb::Destination& destination) {
            searches.push_back(query + " -> " + destination.playlist_name());
        };
        env.substitute = [this](bool modify) { substitutions.push_back(modify); };
        // With this pattern the substitution label for artist A and title T reads "Auto (A - T)".
        env.replacement_pattern = [] { return std::string("%artist% - %title%"); };
        // Assigned for every test, so a test that edits or clears the templates does not affect
        // the next.
        templates = messages::DefaultSearchContextMenu();
    }
    // The functions above capture this fixture. If they stayed in the environment, later calls
    // would use a destroyed object.
    void TearDown() override { TheContextMenuEnvironment() = saved; }

    // The caller owns the root. In a chain such as tree(x)->child(8)->child(0)->execute(...) the
    // temporary root lives until the end of the statement; a test that keeps a node pointer must
    // keep the root in a variable as well.
    std::unique_ptr<contextmenu_item_node_root> tree(const metadb_handle_list_t& tracks,
                                                     const GUID& caller = kPlaylistCaller) {
        return item.instantiate_item(0, tracks, caller);
    }
    // The child of the root (or of a group) whose label matches.
    static contextmenu_item_node* by_label(contextmenu_item_node& group, const std::string& label,
                                           const metadb_handle_list_t& tracks,
                                           const GUID& caller = kPlaylistCaller) {
        // Labels are computed for these tracks, so the text must match in full: "Copy" does not
        // find a group that now reads "Copy (2)". A hidden node can be returned as well, since
        // shown is not looked at. No match gives null.
        for (std::size_t i = 0; i < group.child_count(); ++i) {
            contextmenu_item_node* child = group.child(i);
            const Shown s = display(*child, tracks, caller);
            if (s.label == label) return child;
        }
        return nullptr;
    }
    // Found by position, because its label changes with the selection: "Copy", "Copy (2)" or
    // "Cannot copy: no supported tracks".
    static contextmenu_item_node* copy_group(contextmenu_item_node& root) { return root.child(5); }

    service_impl_single_t<zu::menus::ContextMenuItem> item;
    ContextMenuEnvironment saved;
    metadb_handle_ptr playing;
    bool site_has_times = true;
    int pauses = 0;
    std::vector<std::string> clipboard, opened, searches;
    std::vector<bool> substitutions;
    pb::SearchContextMenu templates;
};

TEST_F(ContextMenu, AnswersTheHostAsOneItemUnderTheRootGroup) {
    // The whole tree hangs from this one item, which is why the tests pass index 0 to
    // execute_by_guid even when they run a nested command.
    EXPECT_EQ(item.item_count(), 1u);
    EXPECT_EQ(item.item_guid(0), zu::menus::kContextItem);
    EXPECT_EQ(item.parent_group(), contextmenu_groups::root);
    EXPECT_EQ(item.sort_priority(), -46.0);
    EXPECT_EQ(item.item_state(0), contextmenu_item::state_default_on);
    zcl::stringLite name;
    item.item_name(0, name);
    EXPECT_STREQ(name.c_str(), "Deridod");
}

TEST_F(ContextMenu, TreeHoldsTheNineNodesInOrderAndTheCopyGroupItsSixteen) {
    const auto tracks = list({track("zu+https://h.test/watch?v=1")});
    auto root = tree(tracks);
    // The order matters beyond this test: others reach nodes by index, with 4 for the
    // substitution, 5 for Copy, 6 for the browser, 7 for the current time and 8 for Search.
    const char* expected[] = {"Fetch items",
                              "Make album",
                              "Get channel's uploads playlist",
                              "Get channel playlists",
                              "Substitute with a search item",
                              "Copy",
                              "Open in browser",
                              "Watch at current time",
                              "Search"};
    ASSERT_EQ(root->child_count(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(display(*root->child(i), tracks, kPlaylistCaller).label, expected[i]) << i;
    contextmenu_item_node* copy = copy_group(*root);
    ASSERT_EQ(copy->child_count(), 16u);
    EXPECT_EQ(display(*copy->child(0), tracks, kPlaylistCaller).label, "URL");
    EXPECT_EQ(display(*copy->child(1), tracks, kPlaylistCaller).label, "URL at current time");
    EXPECT_EQ(display(*copy->child(2), tracks, kPlaylistCaller).label, "Title");
    EXPECT_EQ(copy->child(1)->node_guid(), zu::menus::kCopyAtNode);
    EXPECT_EQ(root->node_guid(), zu::menus::kContextRoot);
}

// A window's own "Copy" submenu is the context menu's Copy group: the same
// commands in the same order and greying, numbered from the first id, and
// running one copies what the group's command copies.
TEST_F(ContextMenu, TheCopyGroupFillsAWindowsMenuNumberedFromTenAndRunsItsCommands) {
    ui::test::Driver drv;
    const auto two = list({track("zu+https://h.test/watch?v=1"), track("zu+https://h.test/watch?v=2")});
    auto root = tree(two);
    contextmenu_item_node* group = copy_group(*root);
    zu::menus::CopyNodePopup popup(two);
    // Entry i gets the id 10 + i, so the first command is 10 and the sixteenth is 25.
    ui::HMENU menu = popup.Build(10);
    const std::vector<ui::detail::menu_item_view> items = ui::detail::menu_items(menu);
    ASSERT_EQ(items.size(), group->child_count());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Shown s = display(*group->child(i), two, kPlaylistCaller);
        SCOPED_TRACE(s.label);
        EXPECT_EQ(items[i].text, s.label);
        EXPECT_EQ(items[i].id, 10 + i);
        // Compared as two booleans, since the menu state and the node flags are different sets of
        // bits.
        EXPECT_EQ((items[i].state & ui::MFS_GRAYED) != 0, (s.flags & kOff) != 0);
    }

    group->child(0)->execute(two, kPlaylistCaller);
    ASSERT_EQ(clipboard.size(), 1u);
    // True says that the id belongs to this submenu. Whether something was copied has to be read
    // from the clipboard vector.
    EXPECT_TRUE(popup.Run(10));
    ASSERT_EQ(clipboard.size(), 2u);
    EXPECT_EQ(clipboard[1], clipboard[0]);
    // The second track's address is in the text, so the popup copies its whole list and not just
    // the first track.
    EXPECT_NE(clipboard[1].find("v=2"), std::string::npos);
    // The ids on either side of the range: 9 lies just below the first, and 10 plus the number of
    // entries just above the last.
    EXPECT_FALSE(popup.Run(9));
    EXPECT_FALSE(popup.Run(10 + static_cast<uint32_t>(items.size())));
    EXPECT_EQ(clipboard.size(), 2u) << "an id outside the submenu runs nothing";
    ui::DestroyMenu(menu);

    // Without tracks every command is grey and none copies.
    zu::menus::CopyNodePopup none{metadb_handle_list_t()};
    menu = none.Build(10);
    // This item is a menu entry and hides the fixture's member of the same name inside the loop.
    for (const ui::detail::menu_item_view& item : ui::detail::menu_items(menu))
        EXPECT_TRUE(item.state & ui::MFS_GRAYED) << item.text;
    // The id is still in range, so Run answers true although the grey command copies nothing.
    EXPECT_TRUE(none.Run(10));
    EXPECT_EQ(clipboard.size(), 2u);
    ui::DestroyMenu(menu);
}

TEST_F(ContextMenu, CopyGroupCountsTheSupportedTracks) {
    // Two of the five tracks have a supported path, and they are not adjacent, so the count must
    // come from the whole list.
    const auto five =
        list({track("zu+https://h.test/watch?v=1"), track("/music/a.flac"),
              track("zu+https://h.test/watch?v=2"), track("/music/b.flac"), track("/music/c.flac")});
    auto root = tree(five);
    const Shown two = display(*copy_group(*root), five, kPlaylistCaller);
    // Across these tests the number appears when the supported count differs from the number of
    // tracks passed: 2 of 5 gives "Copy (2)", while 1 of 1 and 1001 of 1001 give plain "Copy".
    EXPECT_EQ(two.label, "Copy (2)");
    EXPECT_EQ(two.flags, 0u);

    const auto none = list({track("/music/a.flac")});
    const Shown nothing = display(*copy_group(*tree(none)), none, kPlaylistCaller);
    // The group stays in the menu and its label gives the reason, instead of the group being
    // hidden.
    EXPECT_TRUE(nothing.shown);
    EXPECT_EQ(nothing.label, "Cannot copy: no supported tracks");
    EXPECT_EQ(nothing.flags, 6u);

    // The shortcut list asks without tracks: one counts as supported.
    const metadb_handle_list_t empty;
    // One counted against an empty list differs, so the label carries the number even though it is
    // 1.
    const Shown shortcut = display(*copy_group(*tree(empty)), empty, zu::menus::kShortcutListCaller);
    EXPECT_EQ(shortcut.label, "Copy (1)");
    EXPECT_EQ(shortcut.flags, 0u);
}

TEST_F(ContextMenu, LargeSelectionsAreWalkedThroughThePaths) {
    metadb_handle_list_t many;
    // All 1001 tracks are supported, so the count equals the selection and the label has no
    // number.
    for (int i = 0; i < 1001; ++i)
        many.add_item(track("zu+https://h.test/watch?v=" + std::to_string(i)));
    auto root = tree(many);
    const Shown copy = display(*copy_group(*root), many, kPlaylistCaller);
    EXPECT_EQ(copy.label, "Copy");
    EXPECT_EQ(copy.flags, 0u);
    EXPECT_EQ(display(*copy_group(*root)->child(0), many, kPlaylistCaller).flags, 0u);
}

TEST_F(ContextMenu, CopyUrlJoinsLinesWithCrLfAndNoTrailingBreak) {
    // Four tracks, three of them supported; the local file sits between them to show that a
    // skipped track leaves no empty line.
    const auto three = list({track("zu+https://h.test/watch?v=1"), track("/music/a.flac"),
                             track("zu+https://h.test/watch?v=2"), track("zu+https://h.test/watch?v=3")});
    auto root = tree(three);
    copy_group(*root)->child(0)->execute(three, kPlaylistCaller);
    ASSERT_EQ(clipboard.size(), 1u);
    const std::string& text = clipboard[0];
    // Three addresses need two breaks. Together with the next two checks, this places the breaks
    // between the lines and not after the last.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("v=1"), std::string::npos);
    EXPECT_NE(text.find("v=3"), std::string::npos);
}

TEST_F(ContextMenu, CopyTitleOfAnItemWithoutStoredTitleWritesAQuestionMark) {
    const auto one = list({track("zu+https://h.test/watch?v=1")});
    auto root = tree(one);
    contextmenu_item_node* title = copy_group(*root)->child(2);
    // The command is grey, yet running it directly still writes the question mark: here the grey
    // state is a hint for the menu and not a bar to execute.
    EXPECT_EQ(display(*title, one, kPlaylistCaller).flags, kOff);
    title->execute(one, kPlaylistCaller);
    EXPECT_EQ(clipboard, std::vector<std::string>{"?"});
}

TEST_F(ContextMenu, OpenInBrowserHandsOnlyWebAddressesToTheOpener) {
    const auto web = list({track("zu+https://h.test/watch?v=1")});
    auto root = tree(web);
    contextmenu_item_node* open = by_label(*root, "Open in browser", web);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(display(*open, web, kPlaylistCaller).flags, 0u);
    open->execute(web, kPlaylistCaller);
    ASSERT_EQ(opened.size(), 1u);
    // The "zu+" prefix of the track's path is gone by the time the address reaches the opener.
    EXPECT_EQ(opened[0].rfind("https://h.test/", 0), 0u) << opened[0];

    opened.clear();
    // These paths carry the "zu+" prefix too, so it is the scheme behind the prefix that must keep
    // them from the browser.
    for (const char* path : {"zu+file:///tmp/x.sh", "zu+smb://host/share/x.sh", "zu+ftp://h.test/x"}) {
        const auto local = list({track(path)});
        auto other = tree(local);
        contextmenu_item_node* node = other->child(6);
        EXPECT_EQ(display(*node, local, kPlaylistCaller).flags, 6u) << path;
        // Runs the grey command anyway, since a command can be started without its menu entry
        // being checked first.
        node->execute(local, kPlaylistCaller);
        // The same test for the watch command, reached by GUID without going through the tree.
        item.execute_by_guid(0, zu::menus::kWatchNode, local, kPlaylistCaller);
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(opened.empty()) << opened.front();
}

TEST_F(ContextMenu, ACommandRunAfterTheSelectionChangedTestsTheNewSelection) {
    const auto web = list({track("zu+https://h.test/watch?v=1")});
    auto root = tree(web);
    contextmenu_item_node* open = root->child(6);
    ASSERT_EQ(display(*open, web, kPlaylistCaller).flags, 0u);
    // The menu stays open while the selection becomes a local script.
    const auto local = list({track("zu+file:///tmp/x.sh")});
    // The node was built and found enabled for a web track. Execute must judge the list it is
    // given now, not the one from building the tree.
    open->execute(local, kPlaylistCaller);
    const auto two = list({track("zu+https://h.test/watch?v=1"), track("zu+https://h.test/watch?v=2")});
    // Both tracks are web addresses, but the command takes a single track, so nothing opens.
    open->execute(two, kPlaylistCaller);
    EXPECT_TRUE(opened.empty());
    // The same node works again for the first selection, so the refusals above left no state
    // behind.
    open->execute(web, kPlaylistCaller);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ContextMenu, UrlAtCurrentTimeNeedsThePlayingItemAndASiteWithTimes) {
    const auto one = list({track("zu+https://h.test/watch?v=1")});
    auto root = tree(one);
    // One node is asked again after each change below, so its state must be worked out at every
    // query and not kept from when the tree was built.
    contextmenu_item_node* at = copy_group(*root)->child(1);
    EXPECT_EQ(display(*at, one, kPlaylistCaller).flags, kOff) << "nothing plays";

    playing = track("zu+https://h.test/watch?v=2");
    EXPECT_EQ(display(*at, one, kPlaylistCaller).flags, kOff) << "another item plays";

    // A new handle with the same path as the selected track: the two must be matched by location,
    // since the pointers differ.
    playing = track("zu+https://h.test/watch?v=1");
    site_has_times = false;
    EXPECT_EQ(display(*at, one, kPlaylistCaller).flags, kOff) << "the site has no time positions";

    site_has_times = true;
    EXPECT_EQ(display(*at, one, kPlaylistCaller).flags, 0u);
    at->execute(one, kPlaylistCaller);
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_NE(clipboard[0].find("&t=42"), std::string::npos) << clipboard[0];

    contextmenu_item_node* watch = root->child(7);
    EXPECT_EQ(display(*watch, one, kPlaylistCaller).flags, 0u);
    watch->execute(one, kPlaylistCaller);
    // Exactly one pause after both commands have run, so watching pauses the player and copying
    // the timed address does not.
    EXPECT_EQ(pauses, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("&t=42"), std::string::npos);
}

TEST_F(ContextMenu, MakeAlbumIsOffForSearchItemsAndLaterSubsongs) {
    struct Case {
        const char* path;
        uint32_t subsong;
        uint32_t flags;
    };
    // The first and third rows differ only in the subsong: 0 is allowed and 1 is not. The last two
    // fail because of their paths.
    const Case cases[] = {{"zu+https://h.test/watch?v=1", 0, 0},
                          {"zu+search://h.test/?q=a", 0, kOff},
                          {"zu+https://h.test/watch?v=1", 1, kOff},
                          {"/music/a.flac", 0, kOff}};
    for (const Case& c : cases) {
        const auto one = list({track(c.path, {}, c.subsong)});
        auto root = tree(one);
        const Shown s = display(*root->child(1), one, kPlaylistCaller);
        EXPECT_EQ(s.label, "Make album");
        EXPECT_EQ(s.flags, c.flags) << c.path << " " << c.subsong;
    }
}

TEST_F(ContextMenu, RestrictedCommandsAreHiddenFromOtherCallers) {
    const auto one = list({track("zu+https://h.test/watch?v=1")});
    auto root = tree(one, contextmenu_caller::now_playing);
    // Hidden, not grey: shown itself is false for the first four nodes, while the browser command
    // below stays visible.
    for (std::size_t i : {0u, 1u, 2u, 3u})
        EXPECT_FALSE(display(*root->child(i), one, contextmenu_caller::now_playing).shown) << i;
    EXPECT_TRUE(display(*root->child(6), one, contextmenu_caller::now_playing).shown);
    // Reaches the command directly for the same caller, so the limit has to hold in execute and
    // not only in what is displayed.
    root->child(4)->child(0)->execute(one, contextmenu_caller::now_playing);
    EXPECT_TRUE(substitutions.empty());
}

TEST_F(ContextMenu, TwoTracksLeaveOnlyCopyAndTheSubstitution) {
    const auto two = list({track("zu+https://h.test/watch?v=1", {{"artist", "A"}, {"title", "T"}}),
                           track("/music/b.flac", {{"artist", "B"}, {"title", "U"}})});
    auto root = tree(two);
    for (std::size_t i = 0; i < root->child_count(); ++i) {
        contextmenu_item_node* node = root->child(i);
        const Shown s = display(*node, two, kPlaylistCaller);
        // Matches Copy by prefix, as its label can carry a count: one of these two tracks is
        // supported.
        const bool kept = s.label.rfind("Copy", 0) == 0 || s.label == "Substitute with a search item";
        // For the remaining groups the children are checked and not the group's own flags, since
        // it is the commands inside that must be off.
        if (node->node_type() == contextmenu_item_node::type_group && !kept) {
            for (std::size_t j = 0; j < node->child_count(); ++j)
                EXPECT_EQ(display(*node->child(j), two, kPlaylistCaller).flags, kOff) << s.label << " " << j;
        } else if (!kept) {
            EXPECT_EQ(s.flags, kOff) << s.label;
        } else {
            EXPECT_EQ(s.flags, 0u) << s.label;
        }
    }
    for (std::size_t j = 0; j < 2; ++j)
        EXPECT_EQ(display(*root->child(4)->child(j), two, kPlaylistCaller).flags, 0u) << j;
}

TEST_F(ContextMenu, SubstitutionLabelShowsTheQueryOrAQuestionMark) {
    // A local file is enough here: the substitution works from the title fields, not from a
    // supported path.
    const auto song = list({track("/music/a.flac", {{"artist", "A"}, {"title", "T"}})});
    auto root = tree(song);
    EXPECT_EQ(display(*root->child(4)->child(0), song, kPlaylistCaller).label, "Auto (A - T)");
    EXPECT_EQ(display(*root->child(4)->child(1), song, kPlaylistCaller).label,
              "Modify search query before substitution...");
    const auto search = list({track("zu+search://h.test/?q=a")});
    // This track has no fields, so the pattern expands to nothing; the label then shows a question
    // mark and the command is grey.
    const Shown s = display(*tree(search)->child(4)->child(0), search, kPlaylistCaller);
    EXPECT_EQ(s.label, "Auto (?)");
    EXPECT_EQ(s.flags, kOff);
    item.execute_by_guid(0, zu::menus::kSubstituteModifyNode, song, kPlaylistCaller);
    // True is the modify argument, which tells this command from "Auto". The comparison also shows
    // that it ran exactly once.
    EXPECT_EQ(substitutions, std::vector<bool>{true});
}

TEST_F(ContextMenu, TemplatesAreTheThirteenDefaultsInOrder) {
    const auto song = list({track("/music/a.flac", {{"artist", "X"}, {"title", "T"}})});
    auto root = tree(song);
    contextmenu_item_node* search = root->child(8);
    ASSERT_EQ(search->child_count(), 13u);
    EXPECT_EQ(display(*search->child(0), song, kPlaylistCaller).label, "Songs by this artist");
    EXPECT_EQ(display(*search->child(1), song, kPlaylistCaller).label, "Latest songs by this artist");
    EXPECT_EQ(display(*search->child(12), song, kPlaylistCaller).label, "Version with subtitles");
    EXPECT_EQ(display(*search->child(1), song, kPlaylistCaller).flags, 0u);

    // The search group from the single-track tree is asked about two tracks, and its commands turn
    // grey although both have an artist.
    const auto two = list({song[0], track("/music/b.flac", {{"artist", "Y"}})});
    for (std::size_t i = 0; i < 13; ++i)
        EXPECT_EQ(display(*search->child(i), two, kPlaylistCaller).flags, kOff) << i;
}

TEST_F(ContextMenu, TemplateExpandsItsDestinationForTheTrack) {
    const auto with_artist = list({track("/music/a.flac", {{"artist", "X"}})});
    tree(with_artist)->child(8)->child(0)->execute(with_artist, kPlaylistCaller);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0], "[\"X\"] -> [Deridod] X");

    // A query pattern of plain text still runs for a track without artist;
    // its destination pattern fails and is kept as text.
    pb::SearchContextMenuItem plain = templates.items(0);
    plain.set_query_pattern("fixed");
    templates.clear_items();
    *templates.add_items() = plain;
    const auto no_artist = list({track("/music/b.flac", {{"title", "T"}})});
    // A new tree is built after the edit, so child 0 is the one template left in the list.
    tree(no_artist)->child(8)->child(0)->execute(no_artist, kPlaylistCaller);
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[1], "fixed -> [Deridod] %artist%");
}

TEST_F(ContextMenu, AnEditedTemplatesOldGuidRunsNothing) {
    const auto song = list({track("/music/a.flac", {{"artist", "X"}})});
    // Computed before the edit, to stand for a GUID that was stored earlier, such as one bound to
    // a shortcut.
    const GUID old = zu::menus::TemplateGuid(templates.items(0));
    EXPECT_EQ(tree(song)->child(8)->child(0)->node_guid(), old);
    // Changing only the query pattern is enough to give the template another GUID, so the GUID
    // depends on its content and not just its position.
    templates.mutable_items(0)->set_query_pattern("%artist% live");
    EXPECT_NE(zu::menus::TemplateGuid(templates.items(0)), old);
    // The lookup goes against the current templates, where the old GUID no longer matches, so the
    // edited query is not run in place of the old one.
    item.execute_by_guid(0, old, song, kPlaylistCaller);
    EXPECT_TRUE(searches.empty());
    item.execute_by_guid(0, zu::menus::TemplateGuid(templates.items(0)), song, kPlaylistCaller);
    EXPECT_EQ(searches, std::vector<std::string>{"X live -> [Deridod] X"});
}

TEST_F(ContextMenu, BrowserAddressesAreHttpAndHttpsWithoutControlCharacters) {
    struct Case {
        const char* url;
        bool ok;
    };
    // The refused rows cover other schemes, a line break at the end, a scheme that merely begins
    // like https, and the empty string.
    const Case cases[] = {{"https://h.test/a", true},     {"http://h.test/a", true},
                          {"file:///tmp/x.sh", false},    {"smb://host/share", false},
                          {"javascript:alert(1)", false}, {"https://h.test/\n", false},
                          {"HTTPS-like://h.test", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(zu::menus::IsBrowserAddress(c.url), c.ok) << c.url;
}

TEST_F(ContextMenu, HundredThousandSelectedTracksBuildAndDisplay) {
    metadb_handle_list_t many;
    // Odd numbers give the same local path and even ones a supported address, so half of the
    // 100000 count. The number is appended only to the address, because + binds tighter than the
    // conditional.
    for (int i = 0; i < 100000; ++i)
        many.add_item(track(i % 2 ? "/music/a.flac" : "zu+https://h.test/watch?v=" + std::to_string(i)));
    auto root = tree(many);
    EXPECT_EQ(display(*copy_group(*root), many, kPlaylistCaller).label, "Copy (50000)");
}

} // namespace

#include "sdk/testing/empty_playlist_manager.h"

namespace {

// One active playlist of entries with a selection; records replacements and
// undo points.
class one_playlist : public tam_testing::empty_playlist_manager {
public:
    // The position in entries is the playlist index. The selection flag belongs to the entry, so
    // replacing its track leaves it selected.
    struct Entry {
        metadb_handle_ptr track;
        bool selected;
    };
    std::vector<Entry> entries;
    // Counts the backups asked for, which the tests compare with the number of entries replaced.
    int undo_points = 0;

    // There is one playlist, at index 0; the methods below ignore the playlist index they receive.
    std::size_t get_playlist_count() override { return 1; }
    std::size_t get_active_playlist() override { return 0; }
    std::size_t playlist_get_item_count(std::size_t) override { return entries.size(); }
    void playlist_enum_items(std::size_t, playlist_enum_callback& callback,
                             const zcl::bit_array& mask) override {
        // Visits the entries in order, passes over those outside the mask and stops as soon as the
        // callback returns false.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (mask.get(i) && !callback.on_item(i, entries[i].track, entries[i].selected)) return;
    }
    bool playlist_replace_item(std::size_t, std::size_t item, const metadb_handle_ptr& handle) override {
        // An index past the end is reported as a failure and changes nothing.
        if (item >= entries.size()) return false;
        entries[item].track = handle;
        return true;
    }
    void playlist_undo_backup(std::size_t) override { ++undo_points; }
};

// Makes handles for the locations that a substitution writes into the playlist. They carry just
// path and subsong, which is what the tests read back, and a repeated location gets a new handle
// each time.
class path_database : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = track(location.get_path(), {}, location.get_subsong());
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

// Adds a playlist and a database to the menu fixture, so that a substitution can be followed
// through to the entries it changes.
class Substitution : public ContextMenu {
protected:
    void SetUp() override {
        ContextMenu::SetUp();
        // Whatever was registered for these two services is removed first, so that lookups find
        // the fixture's own objects.
        video_test::core().clear_class(playlist_manager::class_guid);
        video_test::core().clear_class(metadb::class_guid);
        video_test::core().add<playlist_manager>(service_ptr_t<playlist_manager>(&playlists));
        video_test::core().add<metadb>(service_ptr_t<metadb>(&database));
    }
    void TearDown() override {
        // The core holds pointers to the two members below, so they are unregistered here, before
        // the fixture is destroyed.
        video_test::core().clear_class(playlist_manager::class_guid);
        video_test::core().clear_class(metadb::class_guid);
        ContextMenu::TearDown();
    }
    service_impl_single_t<one_playlist> playlists;
    service_impl_single_t<path_database> database;
};

TEST_F(Substitution, EachSelectedEntryBecomesOneSearchItemInPlace) {
    // Four entries are selected, but the fourth is already a search item and is passed over, which
    // leaves three to replace.
    playlists.entries = {{track("/m/1.flac", {{"artist", "A"}, {"title", "one"}}), true},
                         {track("/m/2.flac", {{"artist", "B"}, {"title", "two"}}), false},
                         {track("/m/3.flac", {{"artist", "C"}, {"title", "three"}}), true},
                         {track("zu+search://h.test/?q=x"), true},
                         {track("/m/5.flac", {{"artist", "E"}, {"title", "five"}}), true}};
    // The empty second argument means that no editor is asked, so the expanded queries are used as
    // they are.
    EXPECT_EQ(zu::menus::SubstituteSelection("%artist% - %title%", {}), 3u);
    // One undo point for each replaced entry, not one for the whole run.
    EXPECT_EQ(playlists.undo_points, 3);
    auto path = [&](std::size_t i) {
        return std::string(playlists.entries[i].track->get_location().get_path());
    };
    EXPECT_EQ(path(1), "/m/2.flac");
    EXPECT_EQ(path(3), "zu+search://h.test/?q=x");
    for (std::size_t i : {0u, 2u, 4u}) {
        EXPECT_EQ(path(i).rfind("zu+search://", 0), 0u) << path(i);
        EXPECT_NE(path(i).find("skip_next"), std::string::npos) << path(i);
    }
    EXPECT_NE(path(0).find("A"), std::string::npos) << path(0);
    // Each item names the video search's host and keeps its one result, so
    // that playing it fetches that result in place.
    for (std::size_t i : {0u, 2u, 4u}) {
        util::Url url;
        url.Parse(path(i));
        EXPECT_EQ(url.host(), "deridod.api.video") << path(i);
        EXPECT_EQ(ss::SourcePageSize(url), 1) << path(i);
    }
    // Takes the part after the first question mark and reads the query parameter from it; the
    // value is the pattern expanded for the third entry, with artist C and title three.
    EXPECT_EQ(util::QueryParams::Parse(path(2).substr(path(2).find('?') + 1)).Get("query"), "C - three");
    const pb::SearchIntegrated settings = zu::menus::SubstitutionSettings();
    EXPECT_EQ(settings.site_search().site_search().kind(), pb::SITE_SEARCH_VIDEO);
    EXPECT_EQ(settings.site_search().site_search().video().limit(), 1);
    EXPECT_TRUE(settings.skip_next());
}

TEST_F(Substitution, CancelStopsTheWalkAndKeepsEarlierOnes) {
    playlists.entries = {{track("/m/1.flac", {{"artist", "A"}, {"title", "one"}}), true},
                         {track("/m/2.flac", {{"artist", "B"}, {"title", "two"}}), true},
                         {track("/m/3.flac", {{"artist", "C"}, {"title", "three"}}), true}};
    int asked = 0;
    const auto ask = [&](const std::string& query) -> std::optional<std::string> {
        // Only the second question is cancelled. If a cancel merely skipped its entry, the third
        // would be replaced too and the result would be 2 instead of 1.
        if (++asked == 2) return std::nullopt;
        return query + " live";
    };
    EXPECT_EQ(zu::menus::SubstituteSelection("%artist% - %title%", ask), 1u);
    EXPECT_NE(std::string(playlists.entries[0].track->get_location().get_path()).find("live"),
              std::string::npos);
    // The cancelled entry keeps its track, and so does the one after it.
    EXPECT_EQ(std::string(playlists.entries[1].track->get_location().get_path()), "/m/2.flac");
    EXPECT_EQ(std::string(playlists.entries[2].track->get_location().get_path()), "/m/3.flac");
}

TEST_F(Substitution, TheEditedQueryComesFromTheQueryDialogWhoseOkWantsText) {
    playlists.entries = {{track("/m/1.flac", {{"artist", "A"}, {"title", "one"}}), true},
                         {track("/m/2.flac", {{"artist", "B"}, {"title", "two"}}), true}};
    ui::test::Driver driver;
    // Registers the control classes before the substitution opens its first dialog.
    ui::register_controls();
    // Set up before the call, because SubstituteSelection does not return until its dialogs are
    // closed. There is one expectation for each selected entry, in playlist order.
    driver.expect_modal(ss::kQueryDialog, [](ui::test::Driver& d) {
        EXPECT_EQ(d.text(ss::kQueryEdit), "A - one");
        ui::SetWindowText(d.item(ss::kQueryEdit), "  ");
        // Lets the dialog handle the text change before the state of its OK button is read.
        d.pump();
        EXPECT_FALSE(d.enabled(ui::IDOK)) << "a blank query cannot be confirmed";
        d.type(ss::kQueryEdit, "A live");
        EXPECT_TRUE(d.enabled(ui::IDOK));
        d.click(ui::IDOK);
    });
    driver.expect_modal(ss::kQueryDialog, [](ui::test::Driver& d) {
        EXPECT_EQ(d.text(ss::kQueryEdit), "B - two");
        // Cancelling the second dialog ends the walk just as an empty optional from an editor
        // does, which leaves a count of 1.
        d.click(ui::IDCANCEL);
    });
    EXPECT_EQ(zu::menus::SubstituteSelection("%artist% - %title%", zu::menus::SubstitutionQueryEditor()), 1u);
    EXPECT_NE(std::string(playlists.entries[0].track->get_location().get_path()).find("live"), std::string::npos);
    EXPECT_EQ(std::string(playlists.entries[1].track->get_location().get_path()), "/m/2.flac");
}

TEST_F(Substitution, ABlankEditedQuerySkipsTheEntry) {
    playlists.entries = {{track("/m/1.flac", {{"artist", "A"}, {"title", "one"}}), true}};
    // Unlike a cancel, the editor returns a value here, but one of spaces only. The entry is not
    // replaced, and no undo point is made for it.
    EXPECT_EQ(zu::menus::SubstituteSelection(
                  "%artist% - %title%", [](const std::string&) { return std::optional<std::string>("   "); }),
              0u);
    EXPECT_EQ(playlists.undo_points, 0);
}

} // namespace

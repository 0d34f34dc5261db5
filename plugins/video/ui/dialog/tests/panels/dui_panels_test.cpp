// The Analysis Cache, Search (Integrated) and Video panels in a recording
// layout host: their elements and stored blobs, a bad blob, the layout-edit
// menu and its commands, the border colour, the cache tree's colours, the
// Video panel's video window following the host's visibility, and the four
// panels side by side in layout editing, and a host in layout editing
// opening each panel's edit menu through the element interface, with the
// size-limit and group queries a host asks.
#include "plugins/video/ui/panels/dui_panels.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/criteria/repo/builtins.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/input/video/popup.h"
#include "plugins/video/search/ui/search_autocomplete.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/panels/activity_panel.h"
#include "plugins/video/ui/search/search_integrated_logic.h"
#include "sdk/testing/layout_edit_host.h"
#include "sdk/testing/recording_element_host.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tam_testing::recording_element_host;

// An analysis cache with one entry, whose changes nobody makes.
class OneEntryCache : public history::History {
public:
    // The item needs a URL and a title property, since the cache panel builds its tree from
    // entries such as this one. The tests look at the tree's colours and menu, not at the item's
    // text.
    OneEntryCache() {
        history::Item item;
        item.info = zu::ItemInfo("https://www.deridod.test/watch?v=aaaaaaaaaaa");
        item.properties[sa::Property::title] = "First clip";
        entries.push_back(item);
    }
    std::deque<history::Item> entries;
    // Registrations are dropped, so a panel hears nothing when `entries` changes, not even after
    // `Wipe`. A test that has to see registrations uses `CountingCache`, which overrides this
    // pair.
    void AddCallback(history::Callback*) override {}
    void RemoveCallback(history::Callback*) override {}
    void Wipe() override { entries.clear(); }
    void Establish(history::Item&, bool, tamberlyne_io::abort_callback&) override {}
    // Returns copies, so a caller may keep or change the result without touching `entries`.
    std::vector<history::Item> GetAll() override { return {entries.begin(), entries.end()}; }
    // `at` throws `std::out_of_range` for a bad index, so a wrong index from a panel fails the
    // test instead of reading past the end.
    history::Item GetAt(std::size_t i) override { return entries.at(i); }
    // Reports a miss even for the stored clip and leaves the output item unwritten.
    bool Find(const zu::ItemInfo&, history::Item*) override { return false; }
    sa::MediaPtr FindMedium(const std::string&, zu::ItemInfo&, std::string&) override { return nullptr; }
};

// Window longs come back as signed, pointer-wide values. The cast to `DWORD` lets the tests mask
// and compare them with unsigned constants.
ui::DWORD Style(ui::HWND w) {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(w, ui::GWL_STYLE));
}
ui::DWORD ExStyle(ui::HWND w) {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(w, ui::GWL_EXSTYLE));
}

// Sets up one cache, one recording host and three elements for each test, and a visible frame for
// the panels to live in. Panels created in a test body are locals, so they are gone before
// `TearDown` runs and before these members are destroyed. The Activity element is not here; tests
// that need it make their own.
class DuiPanels : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        // Clearing first leaves this fixture's cache as the one registered implementation, so a
        // panel cannot pick up another one from the shared core.
        video_test::core().clear_class(history::History::class_guid);
        // The core is handed a pointer to a fixture member. The registration therefore has to go
        // in `TearDown`, before the member dies with the fixture.
        video_test::core().add<history::History>(service_ptr_t<history::History>(&cache));
        // `SetUp` runs for each test but a window class name can be registered once per process,
        // and a second `RegisterClass` would fail. The static initialiser runs once and its result
        // is reused.
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = ui::DefWindowProc;
            wc.lpszClassName = "DuiPanelsFrame";
            return ui::RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // The width of 1000 leaves room for four panels of 250 next to each other, which the
        // layout-editing snapshot relies on.
        frame = ui::CreateWindowEx(0, "DuiPanelsFrame", "Layout", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 1000, 300,
                                   nullptr, nullptr, nullptr, nullptr);
        // Each test starts with video released while hidden. Tests that want the other behaviour
        // set this to false before creating the panel, and `TearDown` puts it back.
        settings::video_uie_stop_when_invisible.set(true);
        cr::repo::TheMgr()->AddReadOnlyRepo("view", cr::repo::ToNamedList(cr::repo::MakeViewList()), {});
    }
    void TearDown() override {
        // The handle is still null if `SetUp` stopped at its assertion, so the window is checked
        // before it is destroyed.
        if (ui::IsWindow(frame)) ui::DestroyWindow(frame);
        // Messages left over from the destroyed windows are handled while the cache is still
        // registered.
        driver.pump();
        video_test::core().clear_class(history::History::class_guid);
        // `VideoWindows` stores a lambda here that captures its own `this`. Resetting the
        // environment keeps that pointer from being called in a later test.
        zu::video::ThePopupEnvironment() = zu::video::PopupEnvironment{};
        settings::video_uie_stop_when_invisible.set(true);
    }

    // Any GUID other than the first two yields the video element, so a new element in the case
    // tables needs its own line here.
    ui_element& Element(const GUID& which) {
        if (which == zu::panels::kHistoryElement) return history_element;
        if (which == zu::panels::kSearchIntegratedElement) return search_element;
        return video_element;
    }
    // The reference form of `dynamic_cast` throws `std::bad_cast` when the instance is not a
    // `DuiPanel`, so a wrong type fails the test at once.
    static zu::panels::DuiPanel& Panel(const ui_element_instance::ptr& instance) {
        return dynamic_cast<zu::panels::DuiPanel&>(*instance.get_ptr());
    }

    ui::test::Driver driver;
    service_impl_single_t<OneEntryCache> cache;
    service_impl_single_t<recording_element_host> host;
    service_impl_single_t<zu::panels::HistoryElement> history_element;
    service_impl_single_t<zu::panels::SearchIntegratedElement> search_element;
    service_impl_single_t<zu::panels::VideoElement> video_element;
    ui::HWND frame = nullptr;
};

// What one element is expected to report about itself. `group` is compared with the subclass of
// both the element and the instance made from it.
struct ElementCase {
    GUID guid;
    const char* name;
    const char* description;
    GUID group;
};
// Video is the odd one out: it belongs to the host's playback visualisation group, while the other
// two share the panels' own group.
const ElementCase kElements[] = {
    {zu::panels::kHistoryElement, "Analysis Cache",
     "Displays info about all streams found during the track analysis.", zu::panels::kPanelGroup},
    {zu::panels::kSearchIntegratedElement, "Search (Integrated)",
     "Provides possibility to search on sites with results going directly to playlists.",
     zu::panels::kPanelGroup},
    {zu::panels::kVideoElement, "Video", "Displays video of currently playing track.",
     ui_element_subclass::playback_visualization},
};

// Checks the element first, then an instance made from it without a blob. Both the default
// configuration and the new panel's stored one are four bytes long, so settings at their defaults
// add nothing after the header.
TEST_F(DuiPanels, EachElementNamesItselfAndANewPanelStoresTheHeaderAlone) {
    for (const ElementCase& c : kElements) {
        SCOPED_TRACE(c.name);
        ui_element& element = Element(c.guid);
        EXPECT_EQ(element.get_name(), c.name);
        EXPECT_EQ(element.get_description(), c.description);
        EXPECT_EQ(element.get_subclass(), c.group);
        ui_element_config::ptr defaults = element.get_default_configuration();
        EXPECT_EQ(defaults->get_guid(), c.guid);
        EXPECT_EQ(defaults->get_data_size(), 4u);
        auto instance = host.create(element, frame);
        ASSERT_TRUE(instance.is_valid());
        EXPECT_EQ(instance->get_guid(), c.guid);
        EXPECT_EQ(instance->get_subclass(), c.group);
        EXPECT_EQ(recording_element_host::stored(*instance), (Bytes{0x3D, 0x6A, 0xF4, 0x71}));
        const ui::HWND window = instance->get_wnd();
        EXPECT_EQ(ui::GetParent(window), frame);
        // The mask keeps the upper half of the style. With the Win32 values, 0x56000000 is
        // WS_CHILD 0x40000000, WS_VISIBLE 0x10000000, WS_CLIPSIBLINGS 0x04000000 and
        // WS_CLIPCHILDREN 0x02000000. Comparing for equality also rules out a border, caption or
        // scroll bars, whose bits lie in the same half.
        EXPECT_EQ(Style(window) & 0xFFFF0000u, 0x56000000u);
        EXPECT_EQ(ExStyle(window) & ui::WS_EX_STATICEDGE, 0u);
        EXPECT_NE(ExStyle(window) & ui::WS_EX_CONTROLPARENT, 0u) << "Tab walks into the panel's controls";
        // `window` was copied out beforehand because the instance can no longer be asked after
        // this. The check below fails if something else still holds a reference.
        instance.release();
        EXPECT_FALSE(ui::IsWindow(window)) << "the last reference takes the window";
    }
}

// The three blobs fail at different stages: a full-length header with the wrong value, a header
// cut off after two bytes, and a correct header followed by a byte that does not parse.
TEST_F(DuiPanels, ABadBlobIsLoggedWithThePanelsNameAndThePanelOpensWithDefaults) {
    struct Case {
        GUID guid;
        Bytes blob;
        const char* logged;
    } cases[] = {
        {zu::panels::kHistoryElement, {0, 0, 0, 0}, "could not set config for Analysis Cache: unexpected header: 0x0"},
        {zu::panels::kSearchIntegratedElement, {0x3D, 0x6A},
         "could not set config for Search (Integrated): unexpected end of data"},
        {zu::panels::kVideoElement, {0x3D, 0x6A, 0xF4, 0x71, 0xFF},
         "could not set config for Video: failed to parse config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // Made anew for each case, and before the panel is created, so the count covers this
        // panel's message alone.
        video_test::LogRecorder log;
        auto instance = host.create(Element(c.guid), frame, &c.blob);
        EXPECT_EQ(log.count(c.logged), 1);
        ASSERT_NE(instance->get_wnd(), nullptr);
        // Four bytes are the header alone: nothing of the rejected blob is carried into what the
        // panel stores next.
        EXPECT_EQ(recording_element_host::stored(*instance).size(), 4u);
    }
}

// Entry ids are the caller's base plus the position in the list, and `RunEditCommand` takes the id
// with the same base. With base 100, id 100 is entry 0, the search box border, and id 101 is entry
// 1, the panel's border.
TEST_F(DuiPanels, TheSearchBoxBorderIsOnByDefaultAndItsEntryComesFirst) {
    const Bytes header{0x3D, 0x6A, 0xF4, 0x71};
    auto instance = host.create(search_element, frame, &header);
    const ui::HWND box = ui::GetDlgItem(instance->get_wnd(), zu::search::kIntegratedQuery);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(Style(box) & ui::WS_BORDER, 0u) << "a header-only blob: search box border on";
    auto& panel = Panel(instance);
    const auto entries = panel.EditMenuEntries(100);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "Search box border");
    EXPECT_EQ(entries[0].id, 100u);
    EXPECT_TRUE(entries[0].checked);
    EXPECT_EQ(entries[1].text, "Border");
    EXPECT_EQ(entries[1].id, 101u);
    EXPECT_EQ(entries[2].text, "Theme-based border color");
    EXPECT_EQ(entries[2].id, 102u);

    panel.RunEditCommand(100, 100);
    // The box that already exists loses its border; the command does not wait for the panel to be
    // created again.
    EXPECT_EQ(Style(box) & ui::WS_BORDER, 0u);
    // Turning off a setting that is on by default has to be written out, so two bytes now follow
    // the header. The blob with the header alone still means that the border is on.
    EXPECT_EQ(recording_element_host::stored(*instance), (Bytes{0x3D, 0x6A, 0xF4, 0x71, 0x18, 0x00}));
    panel.RunEditCommand(101, 100);
    EXPECT_NE(ExStyle(instance->get_wnd()) & ui::WS_EX_STATICEDGE, 0u);

    // The menu the host shows: the same entries, checked as they stand.
    ui::HMENU menu = ui::CreatePopupMenu();
    // A different base from the one above: with base 1 the same three entries get the ids 1, 2 and
    // 3.
    panel.BuildEditMenu(menu, 1);
    EXPECT_EQ(ui::GetMenuItemCount(menu), 3);
    // `FALSE` makes the lookup go by command id and not by position. By position, 1 would be the
    // second entry and the two checks below would read the wrong items.
    auto checked = [menu](ui::UINT id) {
        ui::MENUITEMINFO info;
        info.fMask = ui::MIIM_STATE;
        EXPECT_TRUE(ui::GetMenuItemInfo(menu, id, ui::FALSE, &info));
        return (info.fState & ui::MFS_CHECKED) != 0;
    };
    EXPECT_FALSE(checked(1)) << "search box border now off";
    EXPECT_TRUE(checked(2)) << "border now on";
    ui::DestroyMenu(menu);
}

TEST_F(DuiPanels, TheVideoPanelsOwnColoursEntryIsCheckedWhileTheHostsColoursAreUsed) {
    // Set before the panel is created, so its first answer for the background can already be the
    // host's colour.
    host.colours[ui_element_look::colour_background] = ui::RGB(10, 20, 30);
    auto instance = host.create(video_element, frame);
    auto& panel = Panel(instance);
    auto entries = panel.EditMenuEntries(7);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "Theme-based colors for text and background");
    EXPECT_TRUE(entries[0].checked);
    // Base 7 plus position 1. The panel's own entry at position 0 moves the common border entry to
    // 8.
    EXPECT_EQ(entries[1].id, 8u);
    // A cross-cast: the panel object is both a `DuiPanel` and the `FrameCallback` its video frame
    // asks for colours, and neither type need derive from the other.
    auto& frame_host = dynamic_cast<zu::video::FrameCallback&>(panel);
    EXPECT_EQ(frame_host.BackgroundColour(), ui::RGB(10, 20, 30));
    // Id 7 with base 7 is entry 0, so this switches the panel from the host's colours to the one
    // in the settings.
    panel.RunEditCommand(7, 7);
    EXPECT_FALSE(panel.EditMenuEntries(7)[0].checked);
    settings::background_color.set(ui::RGB(1, 2, 3));
    EXPECT_EQ(frame_host.BackgroundColour(), ui::RGB(1, 2, 3)) << "the video frame's own colour";
    // With this value in the setting the panel falls back to the system's button face colour
    // instead of painting the value itself.
    settings::background_color.set(0xFFFFFFFFu);
    EXPECT_EQ(frame_host.BackgroundColour(), ui::GetSysColor(ui::COLOR_BTNFACE));
}

// The cache panel has no entry of its own, so with base 1 the border is id 1 and the theme colour
// is id 2. The order of the commands matters: the colour is worked out when the theme command
// runs, and without a border the result is `CLR_INVALID`.
TEST_F(DuiPanels, TheThemeBorderColourNeedsTheBorderAndFollowsTheHostsBackground) {
    host.colours[ui_element_look::colour_background] = ui::RGB(250, 250, 250);
    auto instance = host.create(history_element, frame);
    auto& panel = Panel(instance);
    panel.RunEditCommand(2, 1); // theme-based border colour, no border yet
    EXPECT_EQ(panel.BorderColour(), ui::CLR_INVALID);
    panel.RunEditCommand(1, 1); // border
    EXPECT_EQ(panel.BorderColour(), ui::CLR_INVALID) << "recomputed only by its command and the colours";
    // The background changes between the border command and the notification, so the expected
    // colour can only come from a fresh read of the host's colours.
    host.colours[ui_element_look::colour_background] = ui::RGB(5, 5, 5);
    instance->notify(ui_element_notify::colours_changed, 0, nullptr, 0);
    EXPECT_EQ(panel.BorderColour(), util::ContrastColor(ui::RGB(5, 5, 5)));
    // Both settings are now stored. Compared with the blobs of one setting used further down, the
    // pair 08 01 belongs to the border and 10 01 to the theme colour, and the byte after 0A goes
    // from 2 to 4 as the second pair is added.
    EXPECT_EQ(recording_element_host::stored(*instance),
              (Bytes{0x3D, 0x6A, 0xF4, 0x71, 0x0A, 0x04, 0x08, 0x01, 0x10, 0x01}));
}

// Four different greys stand for the four host colours, so a mixed-up pair shows at once.
// Top-level rows use the highlight colour as text, (3, 3, 3), and rows below them the plain text
// colour, (1, 1, 1). A selected or focused row takes the plain text on the selection background,
// (4, 4, 4), even at the top level.
TEST_F(DuiPanels, TheCacheTreeTakesTheHostsColours) {
    using namespace ui_element_look;
    host.colours[colour_text] = ui::RGB(1, 1, 1);
    host.colours[colour_background] = ui::RGB(2, 2, 2);
    host.colours[colour_highlight] = ui::RGB(3, 3, 3);
    host.colours[colour_selection] = ui::RGB(4, 4, 4);
    auto instance = host.create(history_element, frame);
    const ui::HWND tree = ui::GetDlgItem(instance->get_wnd(), zu::panels::kPanelTreeId);
    ASSERT_NE(tree, nullptr);
    struct Case {
        int level;
        ui::UINT state;
        ui::COLORREF text, back;
    } cases[] = {
        {0, 0, ui::RGB(3, 3, 3), ui::RGB(2, 2, 2)},
        {1, 0, ui::RGB(1, 1, 1), ui::RGB(2, 2, 2)},
        {0, ui::CDIS_SELECTED, ui::RGB(1, 1, 1), ui::RGB(4, 4, 4)},
        {0, ui::CDIS_FOCUS, ui::RGB(1, 1, 1), ui::RGB(4, 4, 4)},
    };
    for (const Case& c : cases) {
        // Joins level and state into one number for the failure message: level 1 with no state
        // reads 100.
        SCOPED_TRACE(c.level * 100 + int(c.state));
        // Filled in by hand the way a tree view would send it, so the panel's handler is tested
        // without painting the tree.
        ui::NMTVCUSTOMDRAW draw;
        draw.nmcd.hdr.hwndFrom = tree;
        draw.nmcd.hdr.idFrom = zu::panels::kPanelTreeId;
        draw.nmcd.hdr.code = ui::NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = ui::CDDS_ITEMPREPAINT;
        draw.nmcd.uItemState = c.state;
        draw.iLevel = c.level;
        // The answer 0 is the default drawing result: the tree still draws the row itself, with
        // the colours the panel has written into `draw`.
        EXPECT_EQ(ui::SendMessage(instance->get_wnd(), ui::WM_NOTIFY, zu::panels::kPanelTreeId,
                                  reinterpret_cast<ui::LPARAM>(&draw)),
                  0);
        EXPECT_EQ(draw.clrText, c.text);
        EXPECT_EQ(draw.clrTextBk, c.back);
    }
    // The stage before any row is painted. The panel has to answer `CDRF_NOTIFYITEMDRAW` here, or
    // the tree view would send no notification per row and the colours above would not be asked
    // for.
    ui::NMTVCUSTOMDRAW pre;
    pre.nmcd.hdr.idFrom = zu::panels::kPanelTreeId;
    pre.nmcd.hdr.code = ui::NM_CUSTOMDRAW;
    pre.nmcd.dwDrawStage = ui::CDDS_PREPAINT;
    EXPECT_EQ(ui::SendMessage(instance->get_wnd(), ui::WM_NOTIFY, 0, reinterpret_cast<ui::LPARAM>(&pre)),
              ui::CDRF_NOTIFYITEMDRAW);
    // The window parameter is 0 in both calls and just the id in the header differs, so the
    // header's id is what decides whether the notification is the tree's.
    pre.nmcd.hdr.idFrom = 77;
    EXPECT_EQ(ui::SendMessage(instance->get_wnd(), ui::WM_NOTIFY, 0, reinterpret_cast<ui::LPARAM>(&pre)), 0);
}

// The edit mode is changed on the host without notifying the panel, so the panel has to ask the
// host each time. The same keyboard right click then opens nothing in layout editing and the
// cache's own menu outside it.
TEST_F(DuiPanels, ARightClickInLayoutEditingOpensNoMenuOutsideItTheCachesOwn) {
    auto instance = host.create(history_element, frame);
    const ui::HWND window = instance->get_wnd();
    host.edit_mode = true;
    EXPECT_EQ(ui::SendMessage(window, zu::panels::kEditModeQuery, 0, 0), 1);
    // A menu opened here would fail the test: the driver expects none.
    ui::SendMessage(window, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(window), ui::MAKELPARAM(-1, -1));
    driver.pump();
    host.edit_mode = false;
    EXPECT_EQ(ui::SendMessage(window, zu::panels::kEditModeQuery, 0, 0), 0);
    std::vector<std::string> texts;
    // Has to be set up before the click below, as the driver treats a menu it was not told to
    // expect as a failure.
    driver.expect_menu([&](ui::test::Menu& menu) {
        for (const auto& item : menu.items())
            if (!item.separator) texts.push_back(item.text);
        menu.dismiss();
    });
    // The position (-1, -1) is how Windows marks a context menu opened from the keyboard.
    ui::SendMessage(window, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(window), ui::MAKELPARAM(-1, -1));
    driver.pump();
    EXPECT_EQ(texts, (std::vector<std::string>{"Properties", "Pseudo-table", "Filter", "Wipe cache"}));
}

// A layout frame that records the right clicks its panels leave to it.
std::vector<ui::HWND> g_frame_menus;
ui::LRESULT MenuRecordingFrame(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_CONTEXTMENU) {
        // `wparam` is the window that was clicked. `DefWindowProc` passes the message from child
        // to parent unchanged, so the panel's handle is recorded here and not the frame's.
        g_frame_menus.push_back(reinterpret_cast<ui::HWND>(wparam));
        return 0;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

// Checks that a right click in layout editing travels up to the layout frame, for the three
// fixture elements and Activity. The query is made before and after the switch, which shows that a
// living panel follows the host's mode.
TEST_F(DuiPanels, InLayoutEditingEachPanelAnswersTheQueryAndOpensNoMenuOfItsOwn) {
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = MenuRecordingFrame;
        wc.lpszClassName = "DuiPanelsMenuFrame";
        return ui::RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    const ui::HWND layout = ui::CreateWindowEx(0, "DuiPanelsMenuFrame", "Layout", ui::WS_POPUP | ui::WS_VISIBLE, 0,
                                               0, 800, 300, nullptr, nullptr, nullptr, nullptr);
    service_impl_single_t<zu::panels::ActivityElement> activity_element;
    struct Case {
        const char* name;
        ui_element* element;
    } cases[] = {
        {"Activity", &activity_element},
        {"Analysis Cache", &history_element},
        {"Search (Integrated)", &search_element},
        {"Video", &video_element},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.edit_mode = false;
        auto instance = host.create(*c.element, layout);
        const ui::HWND window = instance->get_wnd();
        recording_element_host::set_visible(*instance, true);
        EXPECT_EQ(ui::SendMessage(window, zu::panels::kEditModeQuery, 0, 0), 0);
        host.edit_mode = true;
        EXPECT_EQ(ui::SendMessage(window, zu::panels::kEditModeQuery, 0, 0), 1);
        // A menu of the panel's own would fail the test: the driver expects
        // none. The right click, by mouse and by keyboard, goes to the host.
        g_frame_menus.clear();
        ui::RECT r{};
        ui::GetWindowRect(window, &r);
        // The mouse form carries screen coordinates, here a point 20 pixels inside the panel's top
        // left corner.
        ui::SendMessage(window, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(window),
                        ui::MAKELPARAM(r.left + 20, r.top + 20));
        ui::SendMessage(window, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(window), ui::MAKELPARAM(-1, -1));
        driver.pump();
        // One entry for the mouse click and one for the keyboard click, both naming the panel. A
        // click swallowed by the panel would leave the list short.
        EXPECT_EQ(g_frame_menus, (std::vector<ui::HWND>{window, window}));
        instance.release();
        driver.pump();
    }
    host.edit_mode = false;
    // `TearDown` destroys `frame` alone, so this extra window is taken down here.
    ui::DestroyWindow(layout);
}

// The panel corrects extended style changes as they are made: the static edge bit is forced to the
// stored border setting and other bits are left to the caller.
TEST_F(DuiPanels, TheStaticEdgeFollowsTheBorderSettingWhateverTheCallerAsks) {
    service_impl_single_t<zu::panels::ActivityElement> activity_element;
    const Bytes bordered{0x3D, 0x6A, 0xF4, 0x71, 0x0A, 0x02, 0x08, 0x01};
    const Bytes plain{0x3D, 0x6A, 0xF4, 0x71};
    struct Case {
        const char* name;
        ui_element* element;
        const Bytes* blob;
        bool edge;
    } cases[] = {
        {"Activity bordered", &activity_element, &bordered, true},
        {"Activity plain", &activity_element, &plain, false},
        {"Analysis Cache bordered", &history_element, &bordered, true},
        {"Search (Integrated) plain", &search_element, &plain, false},
        {"Video bordered", &video_element, &bordered, true},
        {"Video plain", &video_element, &plain, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = host.create(*c.element, frame, c.blob);
        const ui::HWND window = instance->get_wnd();
        EXPECT_EQ((ExStyle(window) & ui::WS_EX_STATICEDGE) != 0, c.edge) << "as made";
        // The caller asks for the opposite edge and a bit of its own: the
        // bit goes through, the edge stays as the setting says.
        const ui::DWORD asked = (ExStyle(window) ^ ui::WS_EX_STATICEDGE) | ui::WS_EX_NOACTIVATE;
        ui::SetWindowLongPtr(window, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(asked));
        EXPECT_EQ((ExStyle(window) & ui::WS_EX_STATICEDGE) != 0, c.edge);
        EXPECT_NE(ExStyle(window) & ui::WS_EX_NOACTIVATE, 0u);
        // The plain style is no business of the border's.
        ui::SetWindowLongPtr(window, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(Style(window) | ui::WS_BORDER));
        EXPECT_NE(Style(window) & ui::WS_BORDER, 0u);
    }
    // "Border" changes the setting: the edge follows it, and holds again.
    auto instance = host.create(history_element, frame, &plain);
    const ui::HWND window = instance->get_wnd();
    // Id 1 with base 1 is entry 0, which is "Border" for the cache panel. The second run of the
    // same command below turns it off again.
    Panel(instance).RunEditCommand(1, 1);
    EXPECT_NE(ExStyle(window) & ui::WS_EX_STATICEDGE, 0u);
    // Asks for no extended styles at all, yet the edge must stay because the setting is now on.
    ui::SetWindowLongPtr(window, ui::GWL_EXSTYLE, 0);
    EXPECT_NE(ExStyle(window) & ui::WS_EX_STATICEDGE, 0u);
    Panel(instance).RunEditCommand(1, 1);
    EXPECT_EQ(ExStyle(window) & ui::WS_EX_STATICEDGE, 0u);
}

// The top-level frame's pixel at (x, y), frame included.
ui::COLORREF FramePixel(ui::test::Driver& driver, ui::HWND top, int x, int y) {
    auto store = driver.backend().store(top);
    // A missing store or a point outside the picture gives `CLR_INVALID`, which equals none of the
    // real colours the callers compare with.
    if (!store || x < 0 || y < 0 || x >= store->width || y >= store->height) return ui::CLR_INVALID;
    // The row is widened to `size_t` before the multiplication, so the index is not computed in
    // `int`.
    const uint32_t p = store->pixels[static_cast<std::size_t>(y) * store->width + x];
    // The store keeps red in bits 16 to 23, while a `COLORREF` has red in its lowest byte, so the
    // channels are taken apart and put together again. A pixel 0x00FA0A05 becomes RGB(0xFA, 0x0A,
    // 0x05), which is 0x00050AFA.
    return ui::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Reads the frame that was really painted, in four situations: the theme colour on a light
// background, on a dark one, the theme colour turned off, and a panel made without it.
TEST_F(DuiPanels, TheSearchBoxFrameTakesTheThemeBorderColour) {
    using namespace ui_element_look;
    host.colours[colour_background] = ui::RGB(250, 250, 250);
    // The theme's border colour without the panel's border: the box's frame
    // takes it all the same.
    const Bytes themed{0x3D, 0x6A, 0xF4, 0x71, 0x0A, 0x02, 0x10, 0x01};
    auto instance = host.create(search_element, frame, &themed);
    const ui::HWND box = ui::GetDlgItem(instance->get_wnd(), zu::search::kIntegratedQuery);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(Style(box) & ui::WS_BORDER, 0u);
    // The frame's left edge, half way down, in the top-level's pixels.
    auto edge = [&] {
        // Outstanding painting has to finish first, or the pixel would still show the previous
        // colour.
        driver.pump();
        ui::RECT top{}, r{};
        ui::GetWindowRect(frame, &top);
        ui::GetWindowRect(box, &r);
        // Window rectangles are in screen coordinates and the pixels in the top-level window's, so
        // its origin is subtracted. Half the height keeps the sample away from the corners.
        return FramePixel(driver, frame, r.left - top.left, (r.top + r.bottom) / 2 - top.top);
    };
    const ui::COLORREF light = util::ContrastColor(ui::RGB(250, 250, 250));
    EXPECT_EQ(edge(), light);
    host.colours[colour_background] = ui::RGB(5, 5, 5);
    instance->notify(ui_element_notify::colours_changed, 0, nullptr, 0);
    const ui::COLORREF dark = util::ContrastColor(ui::RGB(5, 5, 5));
    // If the two contrast colours were the same, the next check would pass without anything having
    // been recomputed.
    ASSERT_NE(dark, light);
    EXPECT_EQ(edge(), dark) << "a colours notification recomputes it";
    // The theme's colour turned off: the box has its standard frame again.
    Panel(instance).RunEditCommand(102, 100);
    // The command before this was id 102 with base 100, entry 2, which is the theme colour in the
    // search panel's longer list.
    const ui::COLORREF standard = edge();
    EXPECT_NE(standard, dark);

    // A panel stored without the theme's colour shows the same standard frame.
    instance.release();
    // `standard` was sampled with the dark background in place. Going back to the light one shows
    // that the standard frame does not depend on the host's background.
    host.colours[colour_background] = ui::RGB(250, 250, 250);
    auto plain = host.create(search_element, frame);
    const ui::HWND plain_box = ui::GetDlgItem(plain->get_wnd(), zu::search::kIntegratedQuery);
    ASSERT_NE(plain_box, nullptr);
    driver.pump();
    ui::RECT top{}, r{};
    ui::GetWindowRect(frame, &top);
    ui::GetWindowRect(plain_box, &r);
    EXPECT_EQ(FramePixel(driver, frame, r.left - top.left, (r.top + r.bottom) / 2 - top.top), standard);
}

// The video windows a panel asks the controller for: plain windows of the
// panel kind, recorded.
class VideoWindows {
public:
    // Replaces the controller hooks with ones that make a real child window and note it in `made`.
    // The second lambda keeps `this`, so the object has to outlive the panels that may call it;
    // the tests declare it before the panel.
    VideoWindows() {
        zu::video::ThePopupEnvironment().controller = [](std::string*) { return true; };
        zu::video::ThePopupEnvironment().create_window_for = [this](zu::video::FrameCallback* panel) {
            auto env = zu::video::ChildEnvironment::Defaults();
            env.bars.opacity_of = [](ui::HWND) -> zu::video::PopupBarOpacity* { return nullptr; };
            auto child = std::make_shared<zu::video::Child>(panel, history::Item{}, env);
            // Made deliberately small: a test that later finds the window as wide as the panel
            // knows that the panel resized it.
            child->Create(ui::RECT{0, 0, 10, 10});
            // This second reference keeps the `Child` alive after the panel lets go, so tests can
            // still ask for its window. It also means the panel has to destroy the window itself
            // and cannot rely on dropping the last reference.
            made.push_back(child);
            return child;
        };
    }
    std::vector<std::shared_ptr<zu::video::Child>> made;
};

// Uses the setting from `SetUp`, which is true. Walks through created, hidden, shown, hidden and
// shown again, and counts the windows asked for along the way.
TEST_F(DuiPanels, WithStopWhenInvisibleTheVideoWindowLivesWhileThePanelIsShown) {
    VideoWindows windows;
    auto instance = host.create(video_element, frame);
    EXPECT_TRUE(windows.made.empty()) << "no video window before the host tells the panel it shows";
    recording_element_host::set_visible(*instance, false);
    EXPECT_TRUE(windows.made.empty());
    recording_element_host::set_visible(*instance, true);
    ASSERT_EQ(windows.made.size(), 1u);
    // The handle is copied so that the check after hiding is about this very window.
    const ui::HWND video = windows.made[0]->Window();
    ASSERT_TRUE(ui::IsWindow(video));
    EXPECT_EQ(ui::GetParent(video), instance->get_wnd());
    ui::RECT r{};
    ui::GetClientRect(video, &r);
    EXPECT_EQ(r.right, 300) << "the video window fills the panel";
    recording_element_host::set_visible(*instance, false);
    EXPECT_FALSE(ui::IsWindow(video)) << "hidden: the video is released";
    recording_element_host::set_visible(*instance, true);
    // Showing the panel again makes a second video window; the released one is not brought back.
    EXPECT_EQ(windows.made.size(), 2u);
    instance.release();
    EXPECT_FALSE(ui::IsWindow(windows.made[1]->Window()));
}

TEST_F(DuiPanels, WithoutStopWhenInvisibleTheVideoWindowComesWithThePanel) {
    // Has to come before the panel is created, because with the setting off the video window is
    // made during creation.
    settings::video_uie_stop_when_invisible.set(false);
    VideoWindows windows;
    auto instance = host.create(video_element, frame);
    ASSERT_EQ(windows.made.size(), 1u);
    const ui::HWND video = windows.made[0]->Window();
    recording_element_host::set_visible(*instance, false);
    EXPECT_TRUE(ui::IsWindow(video)) << "visibility changes nothing then";
    EXPECT_EQ(windows.made.size(), 1u);
    // The child's menu question reaches the panel: no edit mode, no menu
    // taken from the child.
    EXPECT_EQ(ui::SendMessage(instance->get_wnd(), zu::video::kParentMenuMessage, 0, 0), 0);
}

// A layout frame that lets go of its panels when it is destroyed, before
// its children hear of it, as the player's main window does.
std::vector<ui_element_instance::ptr>* g_released_on_destroy = nullptr;
ui::LRESULT ReleasingFrame(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    // A parent gets `WM_DESTROY` before its children do, so the panels lose these references while
    // their windows still exist. The pointer is null except around the one `DestroyWindow` call
    // that wants this.
    if (msg == ui::WM_DESTROY && g_released_on_destroy) g_released_on_destroy->clear();
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

// A cache that counts the panel's registration.
class CountingCache : public OneEntryCache {
public:
    // Adding and removing must balance: the count is 1 while one panel is registered, 0 after it
    // has gone, and would drop to -1 if it were removed twice.
    void AddCallback(history::Callback*) override { ++callbacks; }
    void RemoveCallback(history::Callback*) override { --callbacks; }
    int callbacks = 0;
};

// Covers the teardown order in which references go first and windows follow. Afterwards the
// cache's callback, the video window and the references themselves must be gone.
TEST_F(DuiPanels, PanelsLetGoDuringTheirParentsDestructionLeaveNothingBehind) {
    service_impl_single_t<CountingCache> counting;
    // The counting cache takes the place of the fixture's one, so the history panel registers with
    // the object whose count is checked.
    video_test::core().clear_class(history::History::class_guid);
    video_test::core().add<history::History>(service_ptr_t<history::History>(&counting));
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = ReleasingFrame;
        wc.lpszClassName = "DuiPanelsReleasingFrame";
        return ui::RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // With this off, the video panel makes its window on creation, so there is one to lose without
    // a call to show the panel.
    settings::video_uie_stop_when_invisible.set(false);
    VideoWindows windows;
    const ui::HWND layout = ui::CreateWindowEx(0, "DuiPanelsReleasingFrame", "Main", ui::WS_POPUP | ui::WS_VISIBLE,
                                               0, 0, 800, 300, nullptr, nullptr, nullptr, nullptr);
    service_impl_single_t<zu::panels::ActivityElement> activity_element;
    std::vector<ui_element_instance::ptr> panels;
    panels.push_back(host.create(activity_element, layout));
    panels.push_back(host.create(history_element, layout));
    panels.push_back(host.create(search_element, layout));
    panels.push_back(host.create(video_element, layout));
    // One registration for four panels: the history panel is the one that listens to the cache.
    ASSERT_EQ(counting.callbacks, 1);
    ASSERT_EQ(windows.made.size(), 1u);
    // Set for the duration of `DestroyWindow` alone, since it points to a local vector.
    g_released_on_destroy = &panels;
    ui::DestroyWindow(layout);
    g_released_on_destroy = nullptr;
    driver.pump();
    EXPECT_TRUE(panels.empty());
    EXPECT_EQ(counting.callbacks, 0) << "the cache tree let go of the cache";
    EXPECT_FALSE(ui::IsWindow(windows.made[0]->Window()));
    // `counting` is a local and dies before `TearDown` runs, so it is taken out of the core here.
    video_test::core().clear_class(history::History::class_guid);
}

// Produces a picture of the four bordered panels for the snapshot, with colours from the host.
// Edit mode is switched on before the panels are created.
TEST_F(DuiPanels, FourPanelsSideBySideInLayoutEditing) {
    using namespace ui_element_look;
    host.colours[colour_background] = ui::RGB(245, 245, 235);
    host.colours[colour_text] = ui::RGB(20, 20, 20);
    host.colours[colour_highlight] = ui::RGB(0, 90, 160);
    host.edit_mode = true;
    service_impl_single_t<zu::panels::ActivityElement> activity_element;
    const Bytes bordered{0x3D, 0x6A, 0xF4, 0x71, 0x0A, 0x02, 0x08, 0x01};
    std::vector<ui_element_instance::ptr> panels;
    panels.push_back(host.create(activity_element, frame, &bordered, 250, 300));
    panels.push_back(host.create(history_element, frame, &bordered, 250, 300));
    panels.push_back(host.create(search_element, frame, &bordered, 250, 300));
    panels.push_back(host.create(video_element, frame, &bordered, 250, 300));
    for (std::size_t i = 0; i < panels.size(); ++i) {
        // Places the panels at x = 0, 250, 500 and 750, which fills the 1000 wide frame. With
        // these flags the size and the z-order arguments are ignored.
        ui::SetWindowPos(panels[i]->get_wnd(), nullptr, static_cast<int>(i) * 250, 0, 250, 300,
                         ui::SWP_NOZORDER | ui::SWP_NOSIZE);
        recording_element_host::set_visible(*panels[i], true);
        EXPECT_EQ(ui::SendMessage(panels[i]->get_wnd(), zu::panels::kEditModeQuery, 0, 0), 1);
    }
    activity::TheManager().Tick();
    driver.advance(150);
    driver.pump();
    driver.snapshot(frame, "DuiPanels.FourInLayoutEditing");
    // The panels go before the second tick, so the activity manager runs once more with none of
    // them left.
    panels.clear();
    activity::TheManager().Tick();
}

// A host with an edit mode opens the panel's layout-edit menu on a right
// click the panel leaves to it, and runs the item the user chooses.
TEST_F(DuiPanels, AHostInLayoutEditingShowsEachPanelsEditMenuAndRunsTheChosenItem) {
    service_impl_single_t<tam_testing::layout_edit_host> editing;
    const ui::HWND layout = editing.make_frame(800, 300);
    service_impl_single_t<zu::panels::ActivityElement> activity_element;
    const std::vector<std::string> common{"Border", "Theme-based border color"};
    // `texts` and `checked` run in parallel. The panel's own item comes first where there is one,
    // and the two common items come last.
    struct Case {
        const char* name;
        ui_element* element;
        std::vector<std::string> texts;
        std::vector<bool> checked;
    } cases[] = {
        {"Activity", &activity_element, common, {false, false}},
        {"Analysis Cache", &history_element, common, {false, false}},
        {"Search (Integrated)", &search_element,
         {"Search box border", "Border", "Theme-based border color"}, {true, false, false}},
        {"Video", &video_element,
         {"Theme-based colors for text and background", "Border", "Theme-based border color"}, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editing.edit_mode = true;
        auto instance = editing.make(*c.element, layout);
        const ui::HWND window = instance->get_wnd();
        // Opens the menu once, notes its items, then chooses the named one or dismisses the menu
        // when given null. The returned checks were read before the choice took effect, so a
        // change shows in the next call.
        const auto menu_of = [&](const char* choose) {
            std::vector<std::string> texts;
            std::vector<bool> checked;
            driver.expect_menu([&](ui::test::Menu& menu) {
                for (const auto& item : menu.items()) {
                    texts.push_back(item.text);
                    checked.push_back(item.checked);
                }
                if (choose) {
                    menu.choose(choose);
                } else {
                    menu.dismiss();
                }
            });
            ui::SendMessage(window, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(window),
                            ui::MAKELPARAM(-1, -1));
            driver.pump();
            EXPECT_EQ(texts, c.texts);
            return checked;
        };
        EXPECT_EQ(menu_of("Border"), c.checked);
        EXPECT_NE(ExStyle(window) & ui::WS_EX_STATICEDGE, 0u) << "Border ran";
        std::vector<bool> now = c.checked;
        // "Border" is second from the end: position 0 in a list of two and 1 in a list of three.
        // For Video the checks go from true, false, false to true, true, false.
        now[c.texts.size() - 2] = true;
        // With three entries this call also chooses the panel's own item; with two it just looks
        // and dismisses.
        EXPECT_EQ(menu_of(c.texts.size() == 3 ? c.texts[0].c_str() : nullptr), now);
        if (c.texts.size() == 3) {
            // The panel's own item starts checked, so choosing it clears the check: Video ends
            // with false, true, false.
            now[0] = !now[0];
            EXPECT_EQ(menu_of(nullptr), now) << "the panel's own item ran";
        }
        // Two menus for a panel with the common items alone, and a third to see the effect of the
        // panel's own item.
        EXPECT_EQ(editing.menus_opened.size(), c.texts.size() == 3 ? 3u : 2u);
        editing.menus_opened.clear();
        // The host is told by raw pointer, which has to be read from `instance` before the release
        // clears it.
        editing.forget(instance.get_ptr());
        instance.release();
        driver.pump();
    }
    ui::DestroyWindow(layout);
}

// The click names the edit box as its source while the message goes to the panel, as when a child
// passes a right click up. The host's menu must still open, and its first item must act on that
// box.
TEST_F(DuiPanels, TheSearchBoxBorderItemOfTheHostsMenuTakesTheEditBoxFrame) {
    service_impl_single_t<tam_testing::layout_edit_host> editing;
    const ui::HWND layout = editing.make_frame(800, 300);
    editing.edit_mode = true;
    auto instance = editing.make(search_element, layout);
    const ui::HWND edit = ui::GetDlgItem(instance->get_wnd(), 3101);
    // Without the box the style checks would read a null window, so the test stops here.
    ASSERT_TRUE(edit);
    ASSERT_NE(Style(edit) & ui::WS_BORDER, 0u);
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Search box border"); });
    ui::SendMessage(instance->get_wnd(), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(edit),
                    ui::MAKELPARAM(-1, -1));
    driver.pump();
    EXPECT_EQ(Style(edit) & ui::WS_BORDER, 0u);
    editing.forget(instance.get_ptr());
    instance.release();
    ui::DestroyWindow(layout);
}

// Group queries must succeed for the panel's group and be refused for another one, both for the
// focus priority and for taking the focus.
TEST_F(DuiPanels, TheSizeLimitsAndGroupQueriesAnswerForThePanelsOwnGroupOnly) {
    service_impl_single_t<zu::panels::ActivityElement> activity_element;
    const struct {
        const char* name;
        ui_element* element;
        GUID group;
    } cases[] = {
        {"Activity", &activity_element, zu::panels::kPanelGroup},
        {"Analysis Cache", &history_element, zu::panels::kPanelGroup},
        {"Search (Integrated)", &search_element, zu::panels::kPanelGroup},
        {"Video", &video_element, ui_element_subclass::playback_visualization},
    };
    // Has to differ from the groups in the table, or the refusals below would not be refusals.
    const GUID other = ui_element_subclass::utility;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = host.create(*c.element, frame);
        const ui_element_min_max_info limits = instance->get_min_max_info();
        EXPECT_EQ(limits.min_width, 0u);
        EXPECT_EQ(limits.min_height, 0u);
        EXPECT_EQ(limits.max_width, 1048576u);
        EXPECT_EQ(limits.max_height, 1048576u);

        // Starts with non-zero values, so the zeros checked below prove that the accepted query
        // wrote them.
        ui_element_focus_priority priority{1, 2};
        EXPECT_FALSE(instance->get_focus_priority_subclass(priority, other));
        EXPECT_TRUE(instance->get_focus_priority_subclass(priority, c.group));
        EXPECT_EQ(priority.high, 0u);
        EXPECT_EQ(priority.low, 0u);

        // Gives the focus a known place first. The refused call has to leave it on the frame, and
        // the accepted one moves it to the panel's window.
        ui::SetFocus(frame);
        EXPECT_FALSE(instance->set_default_focus_subclass(other));
        EXPECT_EQ(ui::GetFocus(), frame) << "another group's focus is not taken";
        EXPECT_TRUE(instance->set_default_focus_subclass(c.group));
        EXPECT_EQ(ui::GetFocus(), instance->get_wnd());
        instance.release();
        driver.pump();
    }
}

} // namespace

// The Keyboard Shortcuts page and its key capture field, driven as a user
// meets them, over fake menus and a store in a temporary profile.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/shell/keyboard/global_hotkeys.h"
#include "player/shell/keyboard/key_capture_field.h"
#include "player/shell/keyboard/keyboard_page.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "player/shell/res/keyboard_dialogs.h"
#include "player/shell/tests/support/fake_menus.h"
#include "player/shell/tests/support/page_dark_mode.h"
#include "player/shell/tests/support/page_host.h"
#include "player/shell/tests/support/shell_env.h"
#include "uilib/dark_mode.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

using namespace tlyn_shell;
using namespace shell_test;
using ui::test::Driver;
namespace r = tlyn_shell::res;

namespace {

// Opens the Keyboard Shortcuts page over fake menu commands, works it with mouse and keys through
// the headless driver, and checks the outcome both in the controls and in the stored bytes. A test
// usually seeds the saved table with store(), hosts the page with open(), edits, and calls apply()
// before reading stored_table(). The shortcut table, the hotkeys and the context menu state live
// outside the fixture, so its constructor and destructor both clear them. Other tests cover the
// capture field without the page, the warning rules, global grabs across a simulated restart, and
// dark mode.
const GUID playback = fake_guid(0x100);
const GUID play = fake_guid(0x200);
const GUID stop = fake_guid(0x201);
const GUID next = fake_guid(0x202);
const GUID view = fake_guid(0x101);
const GUID playlist_view = fake_guid(0x203);
// No fake command carries this GUID, so an entry pointing at it has an action that cannot be
// found.
const GUID vanished = fake_guid(0x299);
// Bit 16 of a key marks a global entry; the bits below hold the modifiers and the virtual key, so
// a global Ctrl+P is 0x10250.
constexpr uint32_t global_flag = 0x10000;
constexpr uint32_t ctrl_p = 0x200 | 'P';

// Type 0 is the main menu and 1 the context menu; the tests pass 7 as a type the page does not
// know.
shortcut_record entry(uint32_t key, const GUID& command, uint32_t type = 0) {
    shortcut_record e;
    e.key = key;
    e.command = command;
    e.type = type;
    return e;
}

class keyboard_page_test : public ::testing::Test {
protected:
    // Clears what an earlier test may have left before the fake groups and commands are
    // registered, so that the page builds its tree from these fakes alone.
    keyboard_page_test() {
        keyboard_shortcuts_unload();
        global_hotkeys_forget();
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
        add_fake<mainmenu_group, fake_main_group>(env.api, playback, zcl::guid_null, 1u, "Playback");
        add_fake<mainmenu_group, fake_main_group>(env.api, view, zcl::guid_null, 2u, "View");
        std::vector<main_command_spec> transport;
        transport.push_back({play, "Play", "Starts playing", nullptr});
        transport.push_back({stop, "Stop", "", nullptr});
        transport.push_back({next, "Next", "", nullptr});
        transport_commands = add_fake<mainmenu_commands, fake_main_commands>(env.api, playback, 0u, std::move(transport));
        // Records the command's name in the fixture, so a test can tell which command ran and how
        // often.
        transport_commands->on_run = [this](const std::string& name) { ran.push_back(name); };
        std::vector<main_command_spec> views;
        views.push_back({playlist_view, "Playlist view", "", nullptr});
        add_fake<mainmenu_commands, fake_main_commands>(env.api, view, 0u, std::move(views));
    }
    // The page goes before its host, and both before the tables are unloaded, so no open page is
    // left over state that has been taken away. The members, env among them, are destroyed only
    // after this body.
    ~keyboard_page_test() override {
        page.release();
        host.close();
        keyboard_shortcuts_unload();
        global_hotkeys_forget();
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
    }

    // Writes the blob straight to the config store, past keyboard_shortcuts_store, then drops the
    // table in memory so that the page has to read the seeded bytes.
    void store(const shortcut_list& table) {
        const auto bytes = shortcuts_serialise(table);
        env.store->setConfigBlob(keyboard_shortcuts_key, bytes.data(), bytes.size());
        keyboard_shortcuts_unload();
    }
    // An absent blob comes back as an empty vector. The bytes are copied, so the result stays
    // valid after the blob is released or the store is written again.
    std::vector<uint8_t> stored() {
        auto blob = env.store->getConfigBlob(keyboard_shortcuts_key, nullptr);
        if (blob.is_empty()) return {};
        const auto* p = static_cast<const uint8_t*>(blob->data());
        return {p, p + blob->size()};
    }
    shortcut_list stored_table() {
        const auto bytes = stored();
        return shortcuts_parse(bytes.data(), bytes.size());
    }

    void open() { page = host.open(keyboard_page_service()); }
    // Throws where an ASSERT cannot be used, since that needs a function returning void; the test
    // framework reports the exception as a failure.
    CListControlOwnerData& list() {
        CListControlOwnerData* found = keyboard_page_list(page->get_wnd());
        if (!found) throw std::logic_error("the page has no list of shortcuts");
        return *found;
    }
    // The rows' cells as the list shows them.
    std::vector<std::vector<std::string>> cells() {
        // The columns run key, modifiers, global, type and action, and tests refer to them by the
        // indexes 0 to 4.
        std::vector<std::vector<std::string>> out;
        auto& l = list();
        for (std::size_t row = 0; row < l.GetItemCount(); ++row) {
            out.emplace_back();
            for (std::size_t c = 0; c < l.GetColumnCount(); ++c) {
                std::string text;
                l.GetSubItemText(row, c, text);
                out.back().push_back(text);
            }
        }
        return out;
    }
    std::vector<std::string> column(int index) {
        std::vector<std::string> out;
        // at() throws for an index outside the row, so a wrong column fails the test instead of
        // reading stray memory.
        for (const auto& row : cells())
            out.push_back(row.at(static_cast<std::size_t>(index)));
        return out;
    }
    // Clicks the row's first cell, scrolled into view first.
    void select_row(int row) {
        auto& l = list();
        l.EnsureItemVisible(static_cast<std::size_t>(row));
        // Lets the scroll take effect before the row's rectangle is read; otherwise the click
        // could land where the row used to be.
        drv.pump();
        const ui::RECT r = l.GetSubItemRect(static_cast<std::size_t>(row), 0);
        // Four pixels in from the left edge and half way down the row. A modifier the caller holds
        // applies to the click, which is how Ctrl extends the selection.
        drv.mouse_move(l.m_hWnd, r.left + 4, (r.top + r.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }
    std::vector<int> selected_rows() {
        std::vector<int> out;
        auto& l = list();
        for (std::size_t row = 0; row < l.GetItemCount(); ++row)
            if (l.IsItemSelected(row)) out.push_back(static_cast<int>(row));
        return out;
    }
    // A click on the column's header item.
    void click_header(int column_index) {
        // The column's span from the list's first row, the height from the header.
        auto& l = list();
        // Takes the span from row 0, so the list must hold at least one row.
        const ui::RECT cell = l.GetSubItemRect(0, static_cast<std::size_t>(column_index));
        ui::POINT at{(cell.left + cell.right) / 2, 0};
        // Only x is used from this conversion; y comes from the header's window rectangle. Both
        // are screen coordinates, hence the null window in the move below.
        ui::ClientToScreen(l.m_hWnd, &at);
        ui::RECT header{};
        ui::GetWindowRect(l.GetHeaderCtrl(), &header);
        drv.mouse_move(nullptr, at.x, (header.top + header.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }
    // The header items showing a sort arrow: (column, up).
    std::vector<std::pair<int, bool>> sort_arrows() {
        const ui::HWND header = list().GetHeaderCtrl();
        std::vector<std::pair<int, bool>> out;
        const auto count = static_cast<int>(ui::SendMessage(header, ui::HDM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            ui::HDITEM item;
            // The mask asks for the format alone, so no other field of the item may be read
            // afterwards.
            item.mask = ui::HDI_FORMAT;
            ui::SendMessage(header, ui::HDM_GETITEM, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&item));
            // Items with neither arrow bit are left out; for the others true means up and false
            // means down.
            if (item.fmt & (ui::HDF_SORTUP | ui::HDF_SORTDOWN)) out.emplace_back(i, (item.fmt & ui::HDF_SORTUP) != 0);
        }
        return out;
    }
    // A key the driver has no name for, with the modifiers held.
    void press(ui::UINT vk, std::vector<ui::UINT> held = {}) {
        for (ui::UINT k : held)
            drv.key_down(k);
        drv.key_down(vk);
        drv.key_up(vk);
        // Modifiers are released in reverse order, after the key, so the field sees the whole
        // combination at the moment the key goes down.
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            drv.key_up(*it);
        drv.pump();
    }
    // Asks the capture field whether it wants a key while modifiers are held. In the string S is
    // Shift, C is Ctrl and any other letter Alt, so "SCA" holds all three.
    ui::LRESULT dlgcode(const char* held, ui::UINT vk) {
        std::vector<ui::UINT> keys;
        for (const char* p = held; *p; ++p)
            keys.push_back(*p == 'S' ? ui::VK_SHIFT : (*p == 'C' ? ui::VK_CONTROL : ui::VK_MENU));
        for (ui::UINT k : keys)
            drv.key_down(k);
        drv.pump();
        // Windows passes the message under question in lParam. Building it by hand gets the answer
        // without the dialog acting on the key.
        ui::MSG msg{};
        msg.message = ui::WM_KEYDOWN;
        msg.wParam = vk;
        const ui::LRESULT answer =
            ui::SendMessage(drv.item(r::keyboard_key), ui::WM_GETDLGCODE, vk, reinterpret_cast<ui::LPARAM>(&msg));
        for (ui::UINT k : keys)
            drv.key_up(k);
        drv.pump();
        return answer;
    }

    // Declaration order matters: host is built from drv, callback refers into host, and env is
    // destroyed last because everything below it is torn down first.
    shell_env env;
    Driver drv;
    page_host host{drv};
    service_ptr_t<counting_page_callback>& callback = host.callback;
    service_ptr_t<preferences_page_instance> page;
    service_ptr_t<fake_main_commands> transport_commands;
    std::vector<std::string> ran;
};

TEST_F(keyboard_page_test, an_added_entry_is_not_set_and_apply_stores_it_as_forty_bytes) {
    store({});
    open();
    // The page answers 65544 with nothing to apply and 65545 once something has changed; the two
    // differ in the lowest bit.
    EXPECT_EQ(page->get_state(), 65544u);
    EXPECT_FALSE(drv.enabled(r::keyboard_remove));
    EXPECT_FALSE(drv.enabled(r::keyboard_tree));
    drv.click(r::keyboard_add);
    EXPECT_EQ(page->get_state(), 65545u);
    drv.click(r::keyboard_add);
    // Two additions but one notification: the page reports the step from unchanged to changed, not
    // each edit. Apply resets that, so the addition after it brings the count to 2.
    EXPECT_EQ(callback->calls, 1);
    EXPECT_EQ(cells().at(0),
              (std::vector<std::string>{"<not set>", "", "no", "<not set>", "<not set>"}));
    EXPECT_EQ(selected_rows(), std::vector<int>{1});
    EXPECT_TRUE(drv.enabled(r::keyboard_remove));
    page->apply();
    EXPECT_EQ(page->get_state(), 65544u);
    const auto bytes = stored();
    // Two entries of forty bytes each. They are all zero because a new entry has no key, no
    // command, type 0 and no global flag.
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(bytes, std::vector<uint8_t>(80, 0));
    drv.click(r::keyboard_add);
    EXPECT_EQ(callback->calls, 2);
}

TEST_F(keyboard_page_test, picking_an_action_and_pressing_a_key_fill_the_entry) {
    store({});
    open();
    drv.click(r::keyboard_add);
    drv.tree(r::keyboard_tree).select("[main menu]/Playback/Play");
    EXPECT_EQ(drv.text(r::keyboard_description), "Starts playing");
    drv.click(r::keyboard_key);
    drv.key("Ctrl+Alt+S");
    EXPECT_EQ(drv.text(r::keyboard_key), "Ctrl+Alt+S");
    drv.check(r::keyboard_global, true);
    EXPECT_EQ(cells().at(0),
              (std::vector<std::string>{"S", "Ctrl+Alt", "yes", "[main menu]", "Playback / Play"}));
    page->apply();
    // Ctrl+Alt, S and the global flag combine to 0x600 | 0x53 | 0x10000 = 0x10653.
    const shortcut_list expected = {entry(0x600 | 'S' | global_flag, play)};
    EXPECT_EQ(stored_table(), expected);
}

TEST_F(keyboard_page_test, the_conflicts_line_names_each_shared_key_once_whatever_the_global_flag) {
    // Rows 0 to 2 share Ctrl+P, one of them globally, and give one name. The last two rows share
    // the key 0, which means no key and is no conflict.
    store({entry(ctrl_p, play), entry(ctrl_p, stop), entry(ctrl_p | global_flag, next), entry('X', stop),
           entry(0, zcl::guid_null), entry(0, zcl::guid_null)});
    open();
    EXPECT_EQ(drv.text(r::keyboard_conflicts), "Conflicts: Ctrl+P");
    select_row(3);
    drv.check(r::keyboard_global, true);
    EXPECT_EQ(drv.text(r::keyboard_conflicts), "Conflicts: Ctrl+P");
    drv.click(r::keyboard_key);
    // Row 3 moves from X to Ctrl+P, so four rows now share the key and it is still named once.
    drv.key("Ctrl+P");
    EXPECT_EQ(drv.text(r::keyboard_conflicts), "Conflicts: Ctrl+P");
    // The focus is still in the field, so row 3 becomes F5. Nothing else uses that key yet; the
    // conflict appears only when row 0 takes it too.
    press(0x74);
    select_row(0);
    drv.click(r::keyboard_key);
    press(0x74);
    // Two pairs remain: rows 0 and 3 on F5, rows 1 and 2 on Ctrl+P.
    EXPECT_EQ(drv.text(r::keyboard_conflicts), "Conflicts: F5, Ctrl+P");
}

TEST_F(keyboard_page_test, sorting_by_global_twice_reverses_and_apply_stores_that_order) {
    const shortcut_list table = {entry('A', play), entry('B' | global_flag, stop), entry('C', next),
                                 entry('D' | global_flag, play)};
    store(table);
    open();
    click_header(2);
    // Global entries come first, and within each group the earlier order stays: B before D, A
    // before C.
    EXPECT_EQ(column(0), (std::vector<std::string>{"B", "D", "A", "C"}));
    click_header(2);
    // Reversing swaps the groups but keeps the order inside them. A plain mirror of the list would
    // give C, A, D, B.
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "C", "B", "D"}));
    // Sorting alone counts as a change, since the order of the rows is what apply stores.
    EXPECT_EQ(page->get_state(), 65545u);
    page->apply();
    env.store->flushPendingWrites();
    EXPECT_EQ(stored_table(), (shortcut_list{table[0], table[2], table[1], table[3]}));
}

TEST_F(keyboard_page_test, the_header_shows_the_sort_arrow_of_the_last_sort_and_the_selection_follows) {
    store({entry('C', play), entry('A', stop), entry('B', next)});
    open();
    EXPECT_TRUE(sort_arrows().empty());
    select_row(0);
    click_header(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(sort_arrows(), (std::vector<std::pair<int, bool>>{{0, true}}));
    // The selection belongs to the entry, not to the row number: C moves from row 0 to row 2 and
    // stays selected, so the key field still shows it.
    EXPECT_EQ(selected_rows(), std::vector<int>{2}) << "the entry selected before the sort";
    EXPECT_EQ(drv.text(r::keyboard_key), "C");
    click_header(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(sort_arrows(), (std::vector<std::pair<int, bool>>{{0, false}}));
    click_header(4);
    EXPECT_EQ(column(4), (std::vector<std::string>{"Playback / Next", "Playback / Play", "Playback / Stop"}));
    // The new column starts upwards even though the last sort on the first column ran downwards.
    EXPECT_EQ(sort_arrows(), (std::vector<std::pair<int, bool>>{{4, true}})) << "one arrow at a time";
}

TEST_F(keyboard_page_test, delete_in_the_list_removes_every_selected_entry) {
    store({entry('A', play), entry('B', stop), entry(ctrl_p, next), entry(ctrl_p, play)});
    open();
    EXPECT_EQ(drv.text(r::keyboard_conflicts), "Conflicts: Ctrl+P");
    // Nothing selected: nothing goes.
    ui::SetFocus(list().m_hWnd);
    drv.key("Delete");
    EXPECT_EQ(cells().size(), 4u);
    EXPECT_EQ(page->get_state(), 65544u);

    select_row(1);
    // Ctrl stays down across the second click, which adds row 2 to the selection instead of
    // replacing row 1.
    drv.key_down(ui::VK_CONTROL);
    select_row(2);
    drv.key_up(ui::VK_CONTROL);
    drv.pump();
    EXPECT_EQ(selected_rows(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(drv.enabled(r::keyboard_remove)) << "two rows are no single entry";
    drv.key("Delete");
    // B and the first Ctrl+P entry are gone. One Ctrl+P is left, so the conflicts line empties as
    // well.
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "P"}));
    EXPECT_EQ(selected_rows(), std::vector<int>{1}) << "the entry now at the first removed index";
    EXPECT_EQ(drv.text(r::keyboard_key), "Ctrl+P");
    EXPECT_TRUE(drv.enabled(r::keyboard_remove));
    EXPECT_EQ(drv.text(r::keyboard_conflicts), "");
    EXPECT_EQ(page->get_state(), 65545u);

    // Delete in the capture field is a key to capture, not a removal.
    drv.click(r::keyboard_key);
    // The focus decides: in the field this sets the key of row 1 to Delete, and both rows stay.
    drv.key("Delete");
    EXPECT_EQ(cells().size(), 2u);

    // The last row removed: the new last row is selected.
    select_row(1);
    ui::SetFocus(list().m_hWnd);
    drv.key("Delete");
    EXPECT_EQ(column(0), std::vector<std::string>{"A"});
    EXPECT_EQ(selected_rows(), std::vector<int>{0});
    // Needs no new click or focus change, because the removal before it left the focus in the list
    // and row 0 selected.
    drv.key("Delete");
    EXPECT_TRUE(cells().empty());
    EXPECT_TRUE(selected_rows().empty());
    EXPECT_FALSE(drv.enabled(r::keyboard_tree));
    page->apply();
    EXPECT_TRUE(stored_table().empty());
}

TEST_F(keyboard_page_test, the_filter_keeps_leaves_holding_every_word_in_any_order_and_case) {
    store({entry(ctrl_p, playlist_view)});
    open();
    select_row(0);
    // The words are matched against the whole path, not only the leaf: "play" is found in Playback
    // and "next" in Next. Play itself drops out because it lacks "next".
    drv.type(r::keyboard_filter, "NEXT play");
    EXPECT_EQ(drv.rows(r::keyboard_tree), (std::vector<std::string>{"[main menu]", "  Playback", "    Next"}));
    // The entry's action is hidden: selecting it again empties the filter.
    select_row(0);
    // Adding selects the new row, so the click that follows is a real change of selection back to
    // row 0.
    drv.click(r::keyboard_add);
    select_row(0);
    EXPECT_EQ(drv.text(r::keyboard_filter), "");
    EXPECT_EQ(drv.tree(r::keyboard_tree).selected(), "Playlist view");
    // The context types hold nothing here, so they are not shown either.
    EXPECT_EQ(drv.rows(r::keyboard_tree),
              (std::vector<std::string>{"[main menu]", "  Playback", "    Play", "    Stop", "    Next", "  View",
                                        "    Playlist view"}));
}

TEST_F(keyboard_page_test, reset_without_apply_leaves_the_stored_table_as_it_was) {
    store({entry(ctrl_p, play)});
    // Keeps the raw bytes rather than the parsed table, so that any rewrite of the blob would
    // show.
    const auto before = stored();
    open();
    page->reset();
    EXPECT_EQ(cells().size(), shortcut_defaults().size());
    EXPECT_EQ(page->get_state(), 65545u);
    EXPECT_TRUE(selected_rows().empty());
    // Closes the page with the change still pending; dropping it must not act as an apply.
    page.release();
    EXPECT_EQ(stored(), before);
}

TEST_F(keyboard_page_test, an_entry_of_an_unknown_type_is_shown_sorted_removed_and_stored) {
    store({entry('A', play), entry('B', vanished, 7), entry('C', vanished, 1)});
    open();
    const auto shown = cells();
    // The unknown type reads as not set, but the entry keeps its GUID and shows it in the action
    // column.
    EXPECT_EQ(shown.at(1).at(3), "<not set>");
    EXPECT_EQ(shown.at(1).at(4), "action not found (00000299-0000-0000-0000-000000000077)");
    EXPECT_EQ(shown.at(2).at(3), "[context]");
    // Each column is sorted once, and every sort starts from the order the last one left. The
    // outcome fits types compared as numbers: 0, 1, 7 gives A, C, B, and the action sort then
    // moves A behind the two without a name.
    for (int c = 0; c < 5; ++c)
        click_header(c);
    // By action last: the two without a name sort as the empty text and keep
    // the order the type sort gave them.
    EXPECT_EQ(column(0), (std::vector<std::string>{"C", "B", "A"}));
    page->apply();
    // Apply keeps entries it cannot resolve, so a table naming a command that is absent now loses
    // nothing.
    EXPECT_EQ(stored_table().size(), 3u);
    select_row(0);
    drv.click(r::keyboard_remove);
    page->apply();
    EXPECT_EQ(stored_table(), (shortcut_list{entry('B', vanished, 7), entry('A', play)}));
}

TEST_F(keyboard_page_test, removing_moves_the_selection_and_an_empty_table_disables_the_editors) {
    store({entry('A', play), entry('B', stop), entry('C', next)});
    open();
    select_row(2);
    drv.click(r::keyboard_remove);
    // The last row was removed, so the selection falls back to the new last row; below, removing
    // row 0 leaves it on the row that moved up.
    EXPECT_EQ(selected_rows(), std::vector<int>{1});
    select_row(0);
    drv.click(r::keyboard_remove);
    EXPECT_EQ(selected_rows(), std::vector<int>{0});
    EXPECT_EQ(column(0), std::vector<std::string>{"B"});
    drv.click(r::keyboard_remove);
    EXPECT_TRUE(selected_rows().empty());
    // All the editors depend on a single selected entry. Add is the exception, as it is the only
    // way on from an empty table.
    for (int id : {r::keyboard_tree, r::keyboard_key, r::keyboard_global, r::keyboard_remove, r::keyboard_filter})
        EXPECT_FALSE(drv.enabled(id)) << id;
    EXPECT_TRUE(drv.enabled(r::keyboard_add));
}

// The user's way from the page to a key that works while another program has
// the focus: the desktop's press (the headless backend's grab) runs the
// command from the loop, and the next start grabs the stored key again.
TEST_F(keyboard_page_test, a_global_shortcut_made_on_the_page_runs_from_the_desktop_and_after_a_restart) {
    constexpr ui::UINT ctrl_alt = ui::grab_control | ui::grab_alt;
    store({});
    open();
    drv.click(r::keyboard_add);
    drv.tree(r::keyboard_tree).select("[main menu]/Playback/Stop");
    drv.click(r::keyboard_key);
    drv.key("Ctrl+Alt+S");
    drv.check(r::keyboard_global, true);
    EXPECT_TRUE(drv.backend().grabs().empty()) << "nothing is grabbed before Apply";
    page->apply();
    EXPECT_EQ(drv.backend().grabs(), (std::vector<std::pair<ui::UINT, ui::UINT>>{{'S', ctrl_alt}}));
    ASSERT_TRUE(drv.backend().press_grab('S', ctrl_alt));
    // The press is accepted, but the command has not run yet; it waits for the pump.
    EXPECT_TRUE(ran.empty());
    drv.pump();
    EXPECT_EQ(ran, std::vector<std::string>{"Stop"});

    // A new run: the process's grabs and tables are gone; start-up loads the
    // stored table and grabs its global keys.
    page.release();
    host.close();
    // Takes the grab away from the backend by hand, as the end of a process would. The failed
    // press below confirms that nothing is left before the restart.
    drv.backend().release_key('S', ctrl_alt);
    global_hotkeys_forget();
    keyboard_shortcuts_unload();
    EXPECT_FALSE(drv.backend().press_grab('S', ctrl_alt));
    // Loading comes first, because the registration that follows goes through the loaded table for
    // its global entries.
    keyboard_shortcuts_load();
    reregister_global_hotkeys();
    ASSERT_TRUE(drv.backend().press_grab('S', ctrl_alt));
    drv.pump();
    EXPECT_EQ(ran, (std::vector<std::string>{"Stop", "Stop"}));
    global_hotkeys_forget();
}

// ---- The key capture field ----

TEST_F(keyboard_page_test, the_field_captures_combinations_and_swallows_typing) {
    store({entry(0, play)});
    open();
    select_row(0);
    drv.click(r::keyboard_key);
    // A modifier pressed and released alone is no combination: the field stays empty and the page
    // unchanged.
    drv.key_down(ui::VK_CONTROL);
    drv.pump();
    drv.key_up(ui::VK_CONTROL);
    drv.pump();
    EXPECT_EQ(drv.text(r::keyboard_key), "");
    EXPECT_EQ(page->get_state(), 65544u);
    const struct {
        const char* keys;
        const char* text;
        const char* key_cell;
        const char* modifiers_cell;
    } cases[] = {
        {"Ctrl+K", "Ctrl+K", "K", "Ctrl"},
        // No key clears the field.
        {"Backspace", "Backspace", "Backspace", ""},
        {"Shift+Escape", "Shift+Esc", "Esc", "Shift"},
        {"Shift+Alt+F4", "Shift+Alt+F4", "F4", "Shift+Alt"},
    };
    for (const auto& c : cases) {
        // This case goes through press() with raw key codes; the others use the driver's key
        // names.
        if (std::strcmp(c.keys, "Shift+Alt+F4") == 0)
            press(0x73, {ui::VK_SHIFT, ui::VK_MENU});
        else
            drv.key(c.keys);
        EXPECT_EQ(drv.text(r::keyboard_key), c.text) << c.keys;
        const auto row = cells().at(0);
        EXPECT_EQ(row.at(0), c.key_cell) << c.keys;
        EXPECT_EQ(row.at(1), c.modifiers_cell) << c.keys;
    }
    // Four captures in a row give a single notification, since the page was already changed after
    // the first.
    EXPECT_EQ(callback->calls, 1);
    // Sends characters without key presses. The field is an edit control, so unless it swallowed
    // them they would be typed into its text.
    drv.chr("abc");
    drv.pump();
    EXPECT_EQ(drv.text(r::keyboard_key), "Shift+Alt+F4");
    EXPECT_EQ(drv.focus(), r::keyboard_key);
    // Letters pressed in the field never reach the page's buttons.
    drv.key("A");
    EXPECT_EQ(cells().size(), 1u);
    EXPECT_EQ(drv.text(r::keyboard_key), "A");
}

TEST_F(keyboard_page_test, the_dialog_keeps_tab_escape_and_the_closing_keys) {
    store({entry(0, play)});
    open();
    select_row(0);
    // Without a message in lParam the field claims all keys; the exceptions apply only when a
    // particular key is asked about.
    EXPECT_EQ(ui::SendMessage(drv.item(r::keyboard_key), ui::WM_GETDLGCODE, 0, 0), ui::DLGC_WANTALLKEYS);
    // The answer 4 is DLGC_WANTALLKEYS, so the field takes the key; 0 leaves it to the dialog. Tab
    // is left whatever is held. Escape is left when bare but taken with Shift, and F4 is left with
    // Alt or Ctrl alone but taken bare or with Shift+Alt.
    const struct {
        const char* held;
        ui::UINT vk;
        ui::LRESULT answer;
    } cases[] = {
        {"", ui::VK_TAB, 0},      {"C", ui::VK_TAB, 0},      {"SCA", ui::VK_TAB, 0},
        {"", ui::VK_ESCAPE, 0},   {"S", ui::VK_ESCAPE, 4},   {"A", 0x73, 0},
        {"C", 0x73, 0},           {"SA", 0x73, 4},           {"", 0x73, 4},
        {"", 'K', 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dlgcode(c.held, c.vk), c.answer) << c.held << " " << c.vk;
    ui::MSG other{};
    // Only key presses are claimed; a character message gets 0.
    other.message = ui::WM_CHAR;
    EXPECT_EQ(ui::SendMessage(drv.item(r::keyboard_key), ui::WM_GETDLGCODE, 'a', reinterpret_cast<ui::LPARAM>(&other)),
              0);
    // Tab moves on.
    drv.click(r::keyboard_key);
    drv.key("Tab");
    EXPECT_NE(drv.focus(), r::keyboard_key);
}

TEST(key_capture_warning, risky_combinations_earn_their_warning) {
    // The modifiers decide as much as the key does: A warns alone, with Shift, with Ctrl+Alt and
    // with all three, but not with Ctrl. Key 0x24 warns only when bare, while 179 still warns with
    // Ctrl held.
    const struct {
        uint32_t key;
        key_warning warning;
    } cases[] = {
        {'A', key_warning::character},
        {0x100 | 'A', key_warning::shift},
        {0x600 | 'A', key_warning::ctrl_alt},
        {0x700 | 'A', key_warning::shift_ctrl_alt},
        {0x200 | 'A', key_warning::none},
        {0x74, key_warning::none},
        {0x24, key_warning::editing},
        {0x100 | 0x24, key_warning::none},
        {0x200 | 179, key_warning::playback},
        {0x20, key_warning::character},
        {0xBA, key_warning::character},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_capture_warning(c.key), c.warning) << std::hex << c.key;
}

TEST_F(keyboard_page_test, a_bare_letter_shows_its_balloon_and_a_destroyed_field_shows_none) {
    store({entry(0, play)});
    open();
    select_row(0);
    drv.click(r::keyboard_key);
    drv.key("A");
    EXPECT_EQ(drv.tooltip(), key_capture_warning_text(key_warning::character));
    // A combination that earns no warning also takes down the balloon of the key before it.
    drv.key("Ctrl+A");
    EXPECT_EQ(drv.tooltip(), "");

    // A second field on a bare edit control, apart from the page, so that its window can be
    // destroyed while the field object lives on.
    key_capture_field field;
    ui::HWND edit = ui::CreateWindowEx(0, "Edit", "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 50, 12, drv.current(),
                                       nullptr, nullptr, nullptr);
    field.attach(edit);
    // Sent directly to the window, so it reaches the field without the focus or the dialog's key
    // handling.
    ui::SendMessage(edit, ui::WM_KEYDOWN, 'B', 0);
    EXPECT_EQ(drv.tooltip(), key_capture_warning_text(key_warning::character));
    ui::DestroyWindow(edit);
    drv.pump();
    EXPECT_EQ(drv.tooltip(), "");
    // With its window gone the field still stores and returns a key, and hiding the warning does
    // nothing visible.
    field.set_key('C');
    field.hide_warning();
    EXPECT_EQ(field.get_key(), 'C');
    EXPECT_EQ(drv.tooltip(), "");
}

} // namespace

namespace {

TEST_F(keyboard_page_test, UiKeyboardPageDemo) {
    store({entry(ctrl_p, play)});
    open();
    drv.lint_layout();
    drv.click(r::keyboard_add);
    // The filter narrows the tree before the action is picked, so the snapshot shows both in use.
    drv.type(r::keyboard_filter, "stop");
    drv.tree(r::keyboard_tree).select("[main menu]/Playback/Stop");
    drv.click(r::keyboard_key);
    drv.key("Ctrl+Alt+S");
    drv.check(r::keyboard_global, true);
    // A second new entry with the same action and key as the first, made to give the conflicts
    // line something to show.
    drv.click(r::keyboard_add);
    drv.tree(r::keyboard_tree).select("[main menu]/Playback/Stop");
    drv.click(r::keyboard_key);
    drv.key("Ctrl+Alt+S");
    // Row 0 is the seeded Ctrl+P entry and row 1 the first one added. Moving there also leaves no
    // balloon in the picture.
    select_row(1);
    EXPECT_EQ(drv.tooltip(), "");
    EXPECT_EQ(drv.text(r::keyboard_conflicts), "Conflicts: Ctrl+Alt+S");
    EXPECT_EQ(cells().at(1),
              (std::vector<std::string>{"S", "Ctrl+Alt", "yes", "[main menu]", "Playback / Stop"}));
    drv.snapshot(nullptr, "UiKeyboardPageDemo");
}

TEST_F(keyboard_page_test, UiKeyCaptureWarningDemo) {
    store({entry(0, play)});
    open();
    select_row(0);
    drv.click(r::keyboard_key);
    drv.key("K");
    // Checked just before the snapshot, because the balloon is what the picture is meant to show.
    EXPECT_EQ(drv.tooltip(), key_capture_warning_text(key_warning::character));
    drv.snapshot(nullptr, "UiKeyCaptureWarningDemo");
}

} // namespace

// In the player's dark mode the page and its controls are dark, and they
// follow the mode when it changes while the page is open.
TEST_F(keyboard_page_test, in_the_players_dark_mode_the_page_is_dark) {
    // The shared helper is given the host and the page service instead of a page, so open() is not
    // called and the fixture's own page pointer stays empty.
    shell_test::expect_page_follows_dark_mode(env.api, host, keyboard_page_service());
}

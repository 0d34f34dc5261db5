// The Context Menu page over fake context items: what it lists, its check
// boxes, Apply and Reset as the stored visibility state, and descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "player/shell/menus/context/contextmenu_page.h"
#include "player/shell/res/keyboard_dialogs.h"
#include "player/shell/tests/support/fake_menus.h"
#include "player/shell/tests/support/page_dark_mode.h"
#include "player/shell/tests/support/page_host.h"
#include "player/shell/tests/support/shell_env.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

using namespace tlyn_shell;
using namespace shell_test;
namespace r = tlyn_shell::res;

namespace {

const GUID tools = fake_guid(0x300);
const GUID section = fake_guid(0x301);
const GUID copy = fake_guid(0x400);
const GUID rate = fake_guid(0x401);
const GUID never = fake_guid(0x402);
const GUID first_in_section = fake_guid(0x403);
const GUID second_in_section = fake_guid(0x404);
const GUID play = fake_guid(0x405);

// Builds a small menu: Play at the root, the popup Tools with three commands, and a section with
// two. The stored state lives in env, and a test that needs earlier choices writes them there
// before it calls open().
class contextmenu_page_test : public ::testing::Test {
protected:
    contextmenu_page_test() {
        // The visibility state and the group indexes are kept outside the fixture. Dropping them
        // first stops an earlier test's choices and groups from showing up here.
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
        // The popup gets a row with a check box. The section below has no name and gets no row, so
        // its commands appear one level higher.
        add_fake<contextmenu_group, fake_context_popup>(env.api, tools, contextmenu_groups::root, 1.0, "Tools");
        add_fake<contextmenu_group, fake_context_section>(env.api, section, contextmenu_groups::root, 2.0);
        std::vector<context_command_spec> in_tools;
        in_tools.push_back({copy, "Copy names", contextmenu_item::state_default_on, "Copies the names", nullptr});
        in_tools.push_back({rate, "Rate", contextmenu_item::state_default_off, "", nullptr});
        // This entry must stay out of the tree, and out of both stored lists after Apply.
        in_tools.push_back({never, "Never listed", contextmenu_item::state_never, "", nullptr});
        add_fake<contextmenu_item, fake_context_item>(env.api, tools, 0.0, std::move(in_tools));
        std::vector<context_command_spec> in_section;
        // "Second" is registered before "First" but has priority 1.0 against 0.0. The expected
        // order First, Second can thus come from the priorities and not from registration.
        in_section.push_back({second_in_section, "Second", contextmenu_item::state_default_on, "", nullptr});
        add_fake<contextmenu_item, fake_context_item>(env.api, section, 1.0, std::move(in_section));
        std::vector<context_command_spec> in_section_first;
        in_section_first.push_back({first_in_section, "First", contextmenu_item::state_default_on, "", nullptr});
        add_fake<contextmenu_item, fake_context_item>(env.api, section, 0.0, std::move(in_section_first));
        std::vector<context_command_spec> at_root;
        at_root.push_back({play, "Play", contextmenu_item::state_default_on, "Plays", nullptr});
        add_fake<contextmenu_item, fake_context_item>(env.api, contextmenu_groups::root, 0.0, std::move(at_root));
    }
    // The page is released and its host closed before the state is unloaded, so the page is let go
    // while the services and the state behind it still exist.
    ~contextmenu_page_test() override {
        page.release();
        host.close();
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
    }

    void open() { page = host.open(contextmenu_page_service()); }
    // Reads a stored list as a packed array of GUIDs: a blob of 32 bytes gives two. A key that was
    // never written gives an empty list. Sorting makes the comparison independent of the order in
    // which the page wrote them.
    std::vector<GUID> stored(const char* key) {
        auto blob = env.store->getConfigBlob(key, nullptr);
        std::vector<GUID> out;
        if (blob.is_valid()) {
            const auto* p = static_cast<const GUID*>(blob->data());
            out.assign(p, p + blob->size() / sizeof(GUID));
        }
        std::sort(out.begin(), out.end(), zcl::guid_less());
        return out;
    }
    static std::vector<GUID> sorted(std::vector<GUID> guids) {
        std::sort(guids.begin(), guids.end(), zcl::guid_less());
        return guids;
    }

    // Members are destroyed in reverse order, so env, which holds the registry and the store,
    // outlives the driver, the host and the page.
    shell_env env;
    ui::test::Driver drv;
    page_host host{drv};
    service_ptr_t<preferences_page_instance> page;
};

TEST_F(contextmenu_page_test, lists_popups_and_commands_of_state_one_or_two_in_menu_order) {
    open();
    // The section's commands sit directly under the root, by priority.
    EXPECT_EQ(drv.rows(r::contextmenu_tree),
              (std::vector<std::string>{"Play", "Tools", "  Copy names", "  Rate", "First", "Second"}));
    auto tree = drv.tree(r::contextmenu_tree);
    EXPECT_TRUE(tree.checked("Tools"));
    EXPECT_TRUE(tree.checked("Tools/Copy names"));
    // Off by default still means listed; the box is merely clear.
    EXPECT_FALSE(tree.checked("Tools/Rate"));
    // The value for a page without changes. The tests below expect 65545 after a change and this
    // value again after Apply.
    EXPECT_EQ(page->get_state(), 65544u);
}

TEST_F(contextmenu_page_test, a_popup_switched_off_keeps_its_commands_boxes_and_apply_stores_it) {
    open();
    auto tree = drv.tree(r::contextmenu_tree);
    tree.check("Tools", false);
    EXPECT_EQ(page->get_state(), 65545u);
    EXPECT_EQ(host.callback->calls, 1);
    EXPECT_EQ(drv.rows(r::contextmenu_tree).size(), 6u);
    EXPECT_TRUE(tree.checked("Tools/Copy names"));
    tree.check("Tools/Rate", true);
    // The page was already marked as changed by the first toggle, so the second one does not
    // notify the host again.
    EXPECT_EQ(host.callback->calls, 1);
    page->apply();
    EXPECT_EQ(page->get_state(), 65544u);
    // Switching off the popup stores the popup's GUID alone. Copy names stays in the other list,
    // so it keeps its own choice for when Tools is switched on again.
    EXPECT_EQ(stored(contextmenu_state_off_key), std::vector<GUID>{tools});
    EXPECT_EQ(stored(contextmenu_state_on_key), sorted({copy, rate, first_in_section, second_in_section, play}));
}

TEST_F(contextmenu_page_test, two_toggles_leave_the_page_changed_and_apply_writes_the_state_unchanged) {
    open();
    auto tree = drv.tree(r::contextmenu_tree);
    tree.check("Copy names", false);
    tree.check("Copy names", true);
    // The page does not compare the boxes with the stored state: a toggle and its reversal still
    // count as a change.
    EXPECT_EQ(page->get_state(), 65545u);
    page->apply();
    EXPECT_EQ(stored(contextmenu_state_off_key), std::vector<GUID>{rate});
    // Drops the state held in memory, so the two lookups below depend on what Apply wrote.
    contextmenu_state_unload();
    // The second argument is in both lookups the opposite of the expected answer, so a lookup that
    // merely handed it back would fail.
    EXPECT_TRUE(stored_visibility(copy, false));
    EXPECT_FALSE(stored_visibility(rate, true));
}

TEST_F(contextmenu_page_test, reset_then_apply_writes_every_listed_entry_at_its_default) {
    // Both lists go against the defaults: Play and Copy names are on by default and Rate is off,
    // so Reset has three boxes to turn.
    const GUID off_before[] = {play, copy};
    env.store->setConfigBlob(contextmenu_state_off_key, off_before, sizeof(off_before));
    const GUID on_before[] = {rate};
    env.store->setConfigBlob(contextmenu_state_on_key, on_before, sizeof(on_before));
    // Has to come after the blobs are written and before open(), so that the page starts from them
    // and not from state already in memory.
    contextmenu_state_unload();
    open();
    auto tree = drv.tree(r::contextmenu_tree);
    EXPECT_FALSE(tree.checked("Play"));
    EXPECT_TRUE(tree.checked("Rate"));
    page->reset();
    EXPECT_TRUE(tree.checked("Play"));
    EXPECT_FALSE(tree.checked("Rate"));
    // One notification for the whole Reset, however many boxes it turns.
    EXPECT_EQ(host.callback->calls, 1);
    page->apply();
    // Tools, First and Second were in neither list before. They are written now because Apply
    // stores the listed entries whether or not they differ from their default.
    EXPECT_EQ(stored(contextmenu_state_on_key), sorted({tools, copy, first_in_section, second_in_section, play}));
    EXPECT_EQ(stored(contextmenu_state_off_key), std::vector<GUID>{rate});
}

TEST_F(contextmenu_page_test, the_selected_commands_description_shows_and_popups_or_vanished_ones_clear_it) {
    open();
    auto tree = drv.tree(r::contextmenu_tree);
    tree.select("Tools/Copy names");
    EXPECT_EQ(drv.text(r::contextmenu_description), "Copies the names");
    tree.select("Tools");
    EXPECT_EQ(drv.text(r::contextmenu_description), "");
    tree.select("Play");
    EXPECT_EQ(drv.text(r::contextmenu_description), "Plays");
    // Rate has an empty description, so selecting it has to remove the text left by Play.
    tree.select("Rate");
    EXPECT_EQ(drv.text(r::contextmenu_description), "");
    // Puts a text back into the field first; after Rate it was already empty, and the last check
    // would prove nothing.
    tree.select("Play");
    // The component goes away while the page is open.
    env.api.clear_class(contextmenu_item::class_guid);
    // The row is still in the tree although its item is gone, so the description has to be looked
    // up at selection time and its absence tolerated.
    tree.select("Copy names");
    EXPECT_EQ(drv.text(r::contextmenu_description), "");
}

} // namespace

namespace {

TEST_F(contextmenu_page_test, UiContextMenuPageDemo) {
    open();
    drv.lint_layout();
    drv.tree(r::contextmenu_tree).check("Tools", false);
    // Selecting a command under a popup that is switched off puts a description and a cleared
    // popup box into the same picture.
    drv.tree(r::contextmenu_tree).select("Tools/Copy names");
    EXPECT_EQ(page->get_state(), 65545u);
    drv.snapshot(nullptr, "UiContextMenuPageDemo");
}

} // namespace

// In the player's dark mode the page and its controls are dark, and they
// follow the mode when it changes while the page is open.
TEST_F(contextmenu_page_test, in_the_players_dark_mode_the_page_is_dark) {
    shell_test::expect_page_follows_dark_mode(env.api, host, contextmenu_page_service());
}

// The check boxes are the library's images in the look of the player's mode,
// made again when the theme changes, and they go with the page.
TEST_F(contextmenu_page_test, the_check_boxes_take_the_look_of_the_mode_again_when_the_theme_changes) {
    static dark_test::switchable_config config; // outlive the registry
    static dark_test::hooks_service hooks(&config);
    // Set before open(), so that the first set of images is already made for the dark look.
    config.set(true);
    env.api.add<optional_object_service>(service_ptr_t<optional_object_service>(&hooks));
    const bool was = services_available.exchange(true);
    open();
    ui::HWND window = ui::detail::to_hwnd(page->get_wnd());
    ui::HWND tree = ui::GetDlgItem(window, r::contextmenu_tree);
    // Climbs to the outermost window, because the pixels read below are stored for that window and
    // not for the tree.
    ui::HWND top = tree;
    while (ui::GetParent(top))
        top = ui::GetParent(top);
    // Asks the tree afresh on each call, so the handle is the one in use at that moment.
    auto images = [&] {
        return reinterpret_cast<ui::HIMAGELIST>(ui::SendMessage(tree, ui::TVM_GETIMAGELIST, ui::TVSIL_STATE, 0));
    };
    // Pixels of the palette's window colour in the first item's check box.
    auto box_pixels = [&](bool dark) {
        // Lets pending painting finish before pixels are read.
        drv.pump();
        auto first = reinterpret_cast<ui::HTREEITEM>(ui::SendMessage(tree, ui::TVM_GETNEXTITEM, ui::TVGN_ROOT, 0));
        // The message takes the item's handle in the first bytes of the rectangle and then
        // overwrites them with the result. TRUE limits the result to the label, and the check box
        // lies just left of it.
        ui::RECT label{};
        *reinterpret_cast<ui::HTREEITEM*>(&label) = first;
        ui::SendMessage(tree, ui::TVM_GETITEMRECT, ui::TRUE, reinterpret_cast<ui::LPARAM>(&label));
        ui::POINT at{label.left - 12, label.top + (label.bottom - label.top) / 2};
        ui::ClientToScreen(tree, &at);
        ui::RECT tr;
        ui::GetWindowRect(top, &tr);
        auto store = drv.backend().store(top);
        int n = 0;
        // Samples 9 by 9 pixels, so the count lies between 0 and 81. Screen coordinates become
        // positions in the window's pixels by subtracting its left and top edge.
        for (int y = at.y - 4; y <= at.y + 4; ++y)
            for (int x = at.x - 4; x <= at.x + 4; ++x) {
                const uint32_t p = store->pixels[static_cast<size_t>(y - tr.top) * store->width + (x - tr.left)];
                // The stored pixel has red in its third byte, while RGB() puts red in the lowest:
                // 0x102030 becomes 0x302010. Without the reordering, colours with unequal red and
                // blue would not match.
                n += ui::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) ==
                     dark_mode_sys_color(ui::COLOR_WINDOW, {dark});
            }
        return n;
    };
    const ui::HIMAGELIST dark = images();
    ASSERT_TRUE(dark);
    EXPECT_EQ(ui::ImageList_GetImageCount(dark), 3);
    EXPECT_GT(box_pixels(true), 0);

    config.set(false);
    // SendMessage returns once the page has handled the message, so the new images can be fetched
    // on the next line.
    ui::SendMessage(window, ui::WM_THEMECHANGED, 0, 0);
    const ui::HIMAGELIST light = images();
    ASSERT_TRUE(light);
    EXPECT_NE(light, dark);
    EXPECT_EQ(ui::ImageList_GetImageCount(dark), -1) << "the dark set is destroyed";
    // Still counts the dark colour, which must be gone from the box now that the light images are
    // drawn.
    EXPECT_EQ(box_pixels(true), 0);

    // Done here and not left to the destructor, so that the last set can be checked after the page
    // is gone.
    page.release();
    host.close();
    EXPECT_EQ(ui::ImageList_GetImageCount(light), -1) << "the last set goes with the page";
    services_available = was;
}

// The Saved passwords page as a user meets it, over the real configuration
// store with two saved entries and one value too short to be one.
#include "player/filesystems/ui/credentials_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/kv/net/url.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/filesystems/res/dialogs.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "player/shell/tests/support/page_host.h"
#include "uilib/list/CListControlOwnerData.h"

namespace {

using namespace tlyn_filesystems::res;

// Runs during static initialisation, so the store is registered before the first fixture
// constructor asks the harness for it.
const bool registered = nettest::registerStore();

// The expected server names are computed with net_credentials_scope instead of being written out,
// so the comparisons hold for whatever spelling that function gives an address.
std::string scope_of(const char* url) {
    return tlyn_net::net_credentials_scope(KV::parseUrlOrThrow(url));
}
const std::string music = scope_of("ftp://music.example/");
const std::string dav = scope_of("https://dav.example/share/");

// Shares the net.credentials prefix that the constructor clears, so a value written by one test is
// gone before the next one seeds the store.
constexpr const char* short_key = "net.credentials.0000000000000000000000000000000000000000000000000000000000000000";

class CredentialsPage : public ::testing::Test {
protected:
    CredentialsPage() {
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        auto& store = nettest::harness().store();
        // The harness store is shared by the tests. Entries left by an earlier one would add rows
        // and break the exact row counts checked below.
        auto names = store.listNamesByPrefix("net.credentials", false);
        for (std::size_t i = 0; i < names->count(); ++i)
            store.deleteConfigString(names->item_t<tlyn::string>(i)->c_str());
        // EXPECT is used because a constructor cannot use gtest's ASSERT macros, which return from
        // the function. A failed save is reported and the test body still runs.
        EXPECT_TRUE(tlyn_net::net_credentials_save("ftp://music.example/", "ann", "first-secret"));
        EXPECT_TRUE(tlyn_net::net_credentials_save("https://dav.example/share/", "bob", "second-secret"));
        // Written straight to the store, past net_credentials_save. The value has two lines, an
        // address and a name, and nothing after them.
        store.setConfigString(short_key, "https://short.example\nnobody");
    }

    void open() { host.open(service); }
    // Looks the list up from the current page on each call, so it stays right after the page is
    // closed and opened again. Do not keep the reference across host.close().
    CListControlOwnerData& list() {
        CListControlOwnerData* found = tlyn_filesystems::credentials_page_list(host.page->get_wnd());
        if (!found) throw std::logic_error("the page has no list");
        return *found;
    }
    // Reads the text through the control, so a hidden password comes back as its asterisks. The
    // result is indexed by row, then column: 0 is the server, 1 the user, 2 the password.
    std::vector<std::vector<std::string>> cells() {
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
    // Finds a row by the exact text of its first column, so tests need not assume an order of
    // rows. Returns -1 when the server is not listed.
    int row_of(const std::string& server) {
        const auto rows = cells();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].at(0) == server) return static_cast<int>(i);
        return -1;
    }
    // Clicks 4 units in from the left edge of the row's first cell, at half its height: a cell
    // from 20 to 40 is hit at 30. The row is cast to an unsigned type, so a -1 from row_of must be
    // ruled out first, as the callers do with ASSERT_GE.
    void click_row(int row, bool ctrl = false) {
        auto& l = list();
        const ui::RECT r = l.GetSubItemRect(static_cast<std::size_t>(row), 0);
        // Ctrl stays down for the whole click, so that the row joins the selection instead of
        // replacing it.
        if (ctrl) drv.key_down(ui::VK_CONTROL);
        drv.mouse_move(l.m_hWnd, r.left + 4, (r.top + r.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        if (ctrl) drv.key_up(ui::VK_CONTROL);
        drv.pump();
    }

    // Members are destroyed in reverse order: the host goes first, while the service it opened and
    // the driver it was given still exist, and the data folder goes last.
    kvtest::tempFolder data;
    ui::test::Driver drv;
    service_impl_single_t<tlyn_filesystems::credentials_page_service> service;
    shell_test::page_host host{drv};
};

} // namespace

TEST_F(CredentialsPage, ListsFullEntriesWithPasswordsHiddenAndLeavesShortOnesStored) {
    open();
    const auto rows = cells();
    ASSERT_EQ(rows.size(), 2u);
    // A sorted copy is compared, so the order of rows on the page is not part of this check.
    std::vector<std::vector<std::string>> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::vector<std::string>>{{music, "ann", "********"}, {dav, "bob", "********"}}));
    EXPECT_EQ(list().GetColumnCount(), 3u);
    EXPECT_FALSE(drv.enabled(credentials_remove));
    EXPECT_FALSE(drv.enabled(credentials_show));
    EXPECT_EQ(nettest::harness().store().getConfigStringText(short_key), "https://short.example\nnobody")
        << "a value too short is left alone";
    drv.lint_layout();
}

TEST_F(CredentialsPage, SelectionEnablesRemoveAndShowAndShowRevealsTheFirstSelectedOnly) {
    open();
    click_row(0);
    EXPECT_TRUE(drv.enabled(credentials_remove));
    EXPECT_TRUE(drv.enabled(credentials_show));
    click_row(1, true);
    ASSERT_TRUE(list().IsItemSelected(0) && list().IsItemSelected(1));
    drv.click(credentials_show);
    const auto rows = cells();
    // Either server may be in row 0. If it is dav, the revealed text must be second-secret, and
    // the music row must keep its asterisks although it is selected too.
    const std::string expected = rows[0][0] == music ? "first-secret" : "second-secret";
    EXPECT_EQ(rows[0][2], expected);
    EXPECT_EQ(rows[1][2], "********");

    list().SelectNone();
    drv.pump();
    EXPECT_FALSE(drv.enabled(credentials_remove));
    EXPECT_FALSE(drv.enabled(credentials_show));
}

TEST_F(CredentialsPage, RemoveDeletesTheKeyAndReopeningNoLongerListsIt) {
    open();
    const int row = row_of(music);
    ASSERT_GE(row, 0);
    const std::string key = tlyn_net::net_credentials_key(music);
    // Checked before the removal, so that the empty text read afterwards proves a deletion and not
    // a wrong key.
    ASSERT_FALSE(nettest::harness().store().getConfigStringText(key.c_str()).empty());
    click_row(row);
    drv.click(credentials_remove);
    EXPECT_EQ(cells().size(), 1u);
    EXPECT_EQ(row_of(music), -1);
    EXPECT_EQ(nettest::harness().store().getConfigStringText(key.c_str()), "");
    EXPECT_FALSE(drv.enabled(credentials_remove)) << "nothing stays selected";

    // A new page fills its list from the store again, which shows that the entry did not merely
    // leave the visible rows.
    host.close();
    open();
    EXPECT_EQ(cells().size(), 1u);
    EXPECT_EQ(row_of(music), -1);
    EXPECT_GE(row_of(dav), 0);
}

TEST_F(CredentialsPage, ContextMenuForgetsAndShowsTheItemUnderThePoint) {
    open();
    const int row = row_of(dav);
    ASSERT_GE(row, 0);
    auto& l = list();
    const ui::RECT r = l.GetSubItemRect(static_cast<std::size_t>(row), 0);
    ui::POINT at{r.left + 4, (r.top + r.bottom) / 2};
    // GetSubItemRect gives coordinates within the list, while WM_CONTEXTMENU carries screen
    // coordinates. No row is clicked before the menu opens, so the item has to be found from this
    // point.
    ui::ClientToScreen(l.m_hWnd, &at);
    auto context = [&] {
        // The message goes to the list's parent, with the list's handle in wParam as the window
        // that was clicked.
        ui::SendMessage(ui::GetParent(l.m_hWnd), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(l.m_hWnd),
                        ui::MAKELPARAM(at.x, at.y));
        drv.pump();
    };
    // The handler has to be in place before context() runs, because the menu opens inside that
    // call. A failed ASSERT leaves only this lambda, not the test.
    drv.expect_menu([](ui::test::Menu& menu) {
        const auto items = menu.items();
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].text, "Forget");
        EXPECT_FALSE(items[0].grayed);
        EXPECT_EQ(items[1].text, "Show");
        EXPECT_FALSE(items[1].grayed);
        EXPECT_TRUE(items[2].separator);
        EXPECT_EQ(items[3].text, "Add...");
        menu.choose("Show");
    });
    context();
    EXPECT_EQ(cells()[static_cast<std::size_t>(row)][2], "second-secret");

    // The same point is used again, so Show must have left the row where it was. Its item is now
    // greyed, while Forget still works.
    drv.expect_menu([](ui::test::Menu& menu) {
        EXPECT_TRUE(menu.items()[1].grayed) << "the password shows already";
        menu.choose("Forget");
    });
    context();
    EXPECT_EQ(row_of(dav), -1);
    EXPECT_EQ(nettest::harness().store().getConfigStringText(
                  tlyn_net::net_credentials_key(dav).c_str()),
              "");
}

TEST_F(CredentialsPage, CancelledAddReenablesThePreferencesWindowAndLeavesTheList) {
    open();
    const auto before = cells();
    // The window that is disabled during the prompt is the page's parent, not the page itself.
    ui::HWND preferences = ui::GetParent(ui::detail::to_hwnd(host.page->get_wnd()));
    drv.click(credentials_add);
    EXPECT_FALSE(ui::IsWindowEnabled(preferences));
    // The prompt is found as the active window. The ASSERT that follows keeps the test from
    // pressing Cancel in the preferences window when no prompt came up.
    ui::HWND prompt = ui::GetActiveWindow();
    ASSERT_NE(prompt, preferences);
    ASSERT_TRUE(ui::IsWindow(prompt));
    ui::HWND page = ui::detail::to_hwnd(host.page->get_wnd());
    // Clicks by control id go to the window the driver is using, so it is pointed at the prompt
    // here and back at the page before the cells are compared.
    drv.use(prompt);
    drv.click(ui::IDCANCEL);
    EXPECT_FALSE(ui::IsWindow(prompt));
    EXPECT_TRUE(ui::IsWindowEnabled(preferences));
    drv.use(page);
    EXPECT_EQ(cells(), before);
}

namespace {
// Adds nothing to the fixture. It gives the demonstration a suite name of its own, by which it can
// be filtered.
class UiRadioAndPagesDemo : public CredentialsPage {};
} // namespace

TEST_F(UiRadioAndPagesDemo, SavedPasswords) {
    open();
    click_row(0);
    drv.click(credentials_show);
    drv.lint_layout();
    drv.snapshot(nullptr, "UiSavedPasswords");
}

// Demonstrations for the reviewer, headless: a preferences host whose page
// tree shows child pages, one holding a tree of check boxes whose labels
// edit in place (UiPreferencesHostDemo.png), and an output-style fade table
// in a report list view driving two sliders (UiFadeTableDemo.png).
#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls/tests/preferences_demo.h"

namespace dialog_test {
namespace {

using namespace preferences_demo;

TEST(UiPreferencesHostDemo, PagesFromTheTreeChecksAndAnEditedLabel) {
    test::Driver drv;
    register_dialog(module(), &kHostTemplate);
    register_dialog(module(), &kDisplayTemplate);
    register_dialog(module(), &kMenuTemplate);
    g_events.clear();
    g_page = nullptr;
    g_remembered = kDisplayPage;
    HWND host = drv.window({.dialog = kHost, .module = module(), .proc = host_proc});
    ASSERT_TRUE(host);
    // The remembered page shows from WM_INITDIALOG.
    EXPECT_EQ(g_events, (std::vector<std::string>{"page 151"}));
    EXPECT_EQ(drv.tree(kPageTree).selected(), "Display");
    EXPECT_TRUE(drv.visible(kNowPlaying));
    EXPECT_EQ(drv.rows(kPageTree), (std::vector<std::string>{"Display", "Shell Integration", "  Context Menu"}));
    drv.lint_layout();

    drv.tree(kPageTree).select("Context Menu");
    EXPECT_EQ(drv.tree(kPageTree).selected(), "Context Menu");
    EXPECT_FALSE(drv.visible(kNowPlaying));
    ASSERT_TRUE(drv.visible(kMenuTree));
    drv.lint_layout();

    test::Tree menu = drv.tree(kMenuTree);
    EXPECT_TRUE(menu.checked("Play"));
    EXPECT_FALSE(menu.checked("Enqueue"));
    menu.check("Enqueue", true);
    menu.check("Playlists/Add to playlist", false);
    EXPECT_TRUE(menu.checked("Enqueue"));
    EXPECT_FALSE(menu.checked("Add to playlist"));

    // A click on the selected item's text, a pause, new text and Enter.
    menu.select("Open containing folder");
    drv.advance(1000);
    menu.select("Open containing folder");
    drv.advance(1000);
    drv.key("Ctrl+A");
    drv.chr("Show in folder");
    drv.key("Enter");
    EXPECT_TRUE(IsWindow(host)); // Enter went to the edit, not to OK
    EXPECT_EQ(drv.rows(kMenuTree), (std::vector<std::string>{"Playback", "  Play", "  Enqueue", "Playlists",
                                                               "  Add to playlist", "  Show in folder"}));
    EXPECT_EQ(g_events, (std::vector<std::string>{"page 151", "page 132", "check 2 2", "check 3 1",
                                                  "rename Show in folder"}));
    drv.snapshot(nullptr, "UiPreferencesHostDemo");
    DestroyWindow(host);
    drv.pump();
}

TEST(UiFadeTableDemo, ThreeRowsSelectingRowOneMovesTheSliders) {
    test::Driver drv;
    register_dialog(module(), &kFadeTemplate);
    HWND page = drv.window({.dialog = kOutputPage, .module = module(), .proc = fade_page_proc});
    ASSERT_TRUE(page);
    EXPECT_EQ(drv.rows(kFadeList), (std::vector<std::string>{"Pause and stop | 100 ms | 100 ms", "Seek | 250 ms | 50 ms",
                                                             "Manual track change | 500 ms | 1000 ms"}));
    EXPECT_EQ(drv.list(kFadeList).selected(), std::vector<int>{0});
    EXPECT_EQ(SendDlgItemMessage(page, kFadeIn, TBM_GETPOS, 0, 0), 10);
    // Off: the sliders and their labels go grey; on again they follow the row.
    drv.check(kFadesEnabled, false);
    show_sliders(page);
    EXPECT_FALSE(drv.enabled(kFadeIn));
    EXPECT_FALSE(drv.enabled(kFadeOutLabel));
    drv.check(kFadesEnabled, true);
    show_sliders(page);
    EXPECT_TRUE(drv.enabled(kFadeIn));
    EXPECT_TRUE(drv.enabled(kFadeOutLabel));
    drv.list(kFadeList).select(1);
    EXPECT_EQ(drv.list(kFadeList).selected(), std::vector<int>{1});
    EXPECT_EQ(SendDlgItemMessage(page, kFadeIn, TBM_GETPOS, 0, 0), 25);
    EXPECT_EQ(SendDlgItemMessage(page, kFadeOut, TBM_GETPOS, 0, 0), 5);
    EXPECT_EQ(SendDlgItemMessage(page, kFadeList, LVM_GETSELECTIONMARK, 0, 0), 1);
    drv.lint_layout();
    drv.snapshot(nullptr, "UiFadeTableDemo");
    DestroyWindow(page);
    drv.pump();
}

} // namespace
} // namespace dialog_test

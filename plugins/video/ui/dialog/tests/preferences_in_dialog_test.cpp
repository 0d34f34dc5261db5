// The plug-in's two pages inside the player's own Preferences dialog, as a
// user opens them there: every tab fits the dialog's page area, opens with
// nothing to apply and lights Apply once something on it changes; a second
// request while the dialog shows brings it to the front.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "player/shell/preferences/preferences_dialog.h"
#include "player/shell/res/dialogs.h"
#include "plugins/video/tests/support/tab_pages.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/options_dlg.h"
#include "plugins/video/ui/prefs/preferences_pages.h"
#include "plugins/video/ui/prefs/prefs_resources.h"
#include "sdk/preferences_page.h"

namespace {

using namespace ui;
namespace r = options::res;
namespace shell = tlyn_shell::res;

// Answers every question of the dialog without restarting or saving
// anything.
class QuietProgram final : public tlyn_shell::preferences_program {
public:
    // Refusing the restart keeps the process running whatever a page asks for. The other answers
    // do nothing, so no playback or library is needed.
    bool confirm_restart(HWND) override { return false; }
    void acquire_transaction() override {}
    void release_transaction() override {}
    bool is_exiting() override { return false; }
    void restart_playback() override {}
    void save_configuration() override {}
    void refresh_library() override {}
};

class InThePlayersPreferences : public ::testing::Test {
protected:
    // Everything the dialog looks up has to be in place before it opens: a store in a fresh
    // folder, the branch the pages hang under, the remembered tabs at their defaults, and the two
    // hooks for program and dialog creation.
    InThePlayersPreferences() {
        video_test::core();
        char pattern[] = "/tmp/tam_video_prefs_XXXXXX";
        // The folder name is written over the X characters of the pattern, which is why the
        // pattern is a local array and not a pointer to a literal.
        folder = ::mkdtemp(pattern);
        config_store_impl::options opts;
        opts.folder = folder;
        // Posted work runs inside the call that posts it, so none of it is left to run after the
        // fixture is gone.
        opts.poster = [](std::function<void()> fn) { fn(); };
        store = new service_impl_t<config_store_impl>(opts);
        video_test::core().clear_class(tlyn::configStore::class_guid);
        video_test::core().add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        // The player's Tools branch, which its shell registers.
        video_test::core().clear_class(preferences_branch::class_guid);
        video_test::core().add<preferences_branch>(service_ptr_t<preferences_branch>(&tools));
        options::OptionsDlgTab().reset();
        options::VideoOptionsDlgTab().reset();
        tlyn_shell::set_preferences_program(&program);
        // The creator lets the driver make the dialog window, so its controls can be clicked by
        // id. The lambda holds this fixture, and the destructor therefore takes the hook back.
        tlyn_shell::set_preferences_dialog_creator(
            [this](HINSTANCE module, int id, HWND owner, DLGPROC proc, LPARAM param) {
                return drv.window({.dialog = id, .module = module, .owner = owner, .proc = proc, .param = param});
            });
    }
    // Windows go first and the queue is drained while services and hooks still stand, since
    // closing a page may use them. The folder is removed last, after the store has been
    // unregistered.
    ~InThePlayersPreferences() override {
        if (HWND open = tlyn_shell::preferences_dialog_window()) DestroyWindow(open);
        if (cover) DestroyWindow(cover);
        drv.pump();
        tlyn_shell::set_preferences_dialog_creator(nullptr);
        tlyn_shell::set_preferences_program(nullptr);
        video_test::core().clear_class(tlyn::configStore::class_guid);
        video_test::core().clear_class(preferences_branch::class_guid);
        // The overload with an error code does not throw when the removal fails, which matters
        // inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // The shown page's tabbed frame and its tab control.
    HWND frame() {
        // The frame is looked for among the dialog's direct children: a visible window, other than
        // the page area itself, that holds a tab control. Hidden frames of pages shown earlier are
        // passed over.
        HWND area = drv.item(shell::preferences_page_area);
        HWND found = nullptr;
        for (HWND w = GetWindow(tlyn_shell::preferences_dialog_window(), GW_CHILD); w;
             w = GetWindow(w, GW_HWNDNEXT))
            if (w != area && IsWindowVisible(w) && GetDlgItem(w, r::tab_control)) found = w;
        return found;
    }
    // Makes a tab current as a click on it does.
    void click_tab(HWND owner, int tab) {
        video_test::ChooseTab(owner, GetDlgItem(owner, r::tab_control), tab);
        drv.pump();
    }

    // The branch is a member rather than a counted object, so its registration must be cleared
    // before the fixture's members are destroyed.
    service_impl_single_t<preferences_branch_impl> tools{options::kToolsBranchGuid, preferences_root_guid,
                                                         "Tools"};
    QuietProgram program;
    test::Driver drv;
    std::string folder;
    service_ptr_t<config_store_impl> store;
    HWND cover = nullptr;
};

// How a tab is changed and changed back: a check box clicked twice, or a
// number with a digit typed after it and taken away again.
enum class Edit { check, digit };
struct TabCase {
    GUID page;
    int tab;
    const char* title;
    int control;
    Edit edit;
};

TEST_F(InThePlayersPreferences, EveryTabOfBothPagesOpensInTheDialogWithNothingToApply) {
    // Each row names one control that can be changed and changed back without side effects. The
    // Window tab has a number box for this, which takes a typed digit instead of a click.
    const TabCase cases[] = {
        {options::kPreferencesPageGuid, 0, "Decoding", r::dc_strict, Edit::check},
        {options::kPreferencesPageGuid, 1, "Metadata", r::md_art_black_areas, Edit::check},
        {options::kPreferencesPageGuid, 2, "Search", r::sr_autocomplete, Edit::check},
        {options::kPreferencesPageGuid, 3, "Playlist", r::fd_skip_unplayable, Edit::check},
        {options::kPreferencesPageGuid, 4, "Network", r::nw_independent, Edit::check},
        {options::kPreferencesPageGuid, 5, "Maintenance", r::mt_beta, Edit::check},
        {options::kVideoPreferencesPageGuid, 0, "Playback", r::vp_no_display_off, Edit::check},
        {options::kVideoPreferencesPageGuid, 1, "Window", r::vf_x, Edit::digit},
    };
    // The dialog stays open from case to case. That works because each case takes its change back,
    // so the next page starts with Apply grey again.
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.title);
        tlyn_shell::preferences_dialog_open(c.page);
        drv.pump();
        ASSERT_NE(tlyn_shell::preferences_dialog_window(), nullptr);
        drv.use(tlyn_shell::preferences_dialog_window());
        HWND owner = frame();
        ASSERT_NE(owner, nullptr) << "no tabbed page is shown: "
                                  << std::hex << tlyn_shell::preferences_dialog_shown_page().Data1;
        // The frame fills the page area the dialog gives it.
        RECT area{}, shown{};
        GetWindowRect(drv.item(shell::preferences_page_area), &area);
        GetWindowRect(owner, &shown);
        // Only the sizes are compared. A frame smaller than the area would leave a bare strip, and
        // a larger one would be cut off by the dialog.
        EXPECT_EQ(shown.right - shown.left, area.right - area.left);
        EXPECT_EQ(shown.bottom - shown.top, area.bottom - area.top);
        click_tab(owner, c.tab);
        const auto titles = video_test::TabTitles(GetDlgItem(owner, r::tab_control));
        // The count is asserted before the title is read, so a missing tab fails here instead of
        // indexing past the end.
        ASSERT_GT(titles.size(), static_cast<size_t>(c.tab));
        EXPECT_EQ(titles[static_cast<size_t>(c.tab)], c.title);
        drv.lint_layout();
        drv.snapshot(tlyn_shell::preferences_dialog_window(),
                     std::string("InThePlayersPreferences.") + c.title);
        EXPECT_FALSE(drv.enabled(shell::preferences_apply)) << "opening the tab left something to apply";
        if (c.edit == Edit::check) {
            drv.click(c.control);
        } else {
            // The click gives the box the focus and End puts the caret behind the last digit.
            // Backspace later removes exactly the digit typed here and restores the first value.
            drv.click(c.control);
            drv.key("End");
            drv.chr("1");
        }
        drv.pump();
        EXPECT_TRUE(drv.enabled(shell::preferences_apply)) << "a change on the tab left Apply grey";
        if (c.edit == Edit::check)
            drv.click(c.control);
        else
            drv.key("Backspace");
        // Apply has to turn grey again, which it can do only if the pages compare what is shown
        // with what is stored. A flag set at the first edit would stay lit.
        drv.pump();
        EXPECT_FALSE(drv.enabled(shell::preferences_apply)) << "the change taken back still lights Apply";
    }
}

TEST_F(InThePlayersPreferences, ASecondRequestBringsTheOpenPageToTheFront) {
    tlyn_shell::preferences_dialog_open(options::kPreferencesPageGuid);
    drv.pump();
    HWND dialog = tlyn_shell::preferences_dialog_window();
    ASSERT_NE(dialog, nullptr);
    drv.use(dialog);
    HWND owner = frame();
    ASSERT_NE(owner, nullptr);
    // Tab 4 and the clicked box leave two traces on the page, a tab other than the default and an
    // unapplied change. Both are looked for after the second request.
    click_tab(owner, 4);
    drv.click(r::nw_independent);
    // Another top-level window comes over the dialog and takes the
    // activation.
    static const DialogTemplate t{
        .cx = 400, .cy = 300, .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT, .caption = "Other"};
    // The window is kept in a member, so the destructor removes it even when an assertion leaves
    // the function early. Its procedure answers only the initialising message.
    cover = CreateDialogIndirectParam(nullptr, &t, nullptr,
                                      [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; },
                                      0);
    ASSERT_NE(cover, nullptr);
    SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(cover);
    drv.pump();
    // Without this precondition the later check on the active window could pass although the
    // dialog never lost the activation.
    ASSERT_EQ(GetActiveWindow(), cover);

    tlyn_shell::preferences_dialog_open(options::kPreferencesPageGuid);
    drv.pump();
    EXPECT_EQ(tlyn_shell::preferences_dialog_window(), dialog) << "a second dialog was made";
    EXPECT_EQ(GetActiveWindow(), dialog);
    // Above the other window in the order of top-level windows.
    bool covered = false;
    // GW_HWNDPREV walks upwards through the order of top-level windows, so meeting the cover on
    // this way means it still lies above the dialog.
    for (HWND w = GetWindow(dialog, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) covered |= w == cover;
    EXPECT_FALSE(covered) << "the dialog stayed under the other window";
    // The same page, with what was typed on it, on the same tab.
    drv.use(dialog);
    // An equal window handle shows that the page was kept and not built anew. Tab 4 and the lit
    // Apply button show that its unapplied state survived too.
    EXPECT_EQ(frame(), owner);
    EXPECT_EQ(SendMessage(GetDlgItem(owner, r::tab_control), TCM_GETCURSEL, 0, 0), 4);
    EXPECT_TRUE(drv.enabled(shell::preferences_apply));
}

} // namespace

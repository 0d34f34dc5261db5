// Dark-mode hooks on a real dialog: the dialog's colour answers, the themes
// of its standard controls, the message to a control that manages its own
// look, switches from the configuration and from the dark-mode message, and
// either side going away first.
#include "uilib/dark_mode_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/theme/theme.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

using namespace ui;

// What the self-managing control was told (wParam of each switch).
std::vector<WPARAM>& g_told = dark_test::told();
using dark_test::self_dark_proc;

// The address of a local static is a handle value that nothing else in the process shares.
// Registering the template and opening the dialog must both use it, because the dialog is looked
// up by module and id.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kPush = 101, kGroup = 102, kEdit = 103, kSelf = 104, kLabel = 105;
// One control for each treatment the hooks give: themed button and edit, a group box, a control
// that switches itself, and a static that is left alone.
constexpr DialogItem kItems[] = {
    {kGroup, "Button", "Group", 4, 4, 150, 60, WS_VISIBLE | BS_GROUPBOX},
    {kPush, "Button", "Push", 10, 14, 50, 14, WS_VISIBLE | WS_TABSTOP},
    {kEdit, "Edit", "", 10, 32, 80, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
    {kSelf, "TestSelfDark", "", 100, 14, 40, 14, WS_VISIBLE},
    {kLabel, "Static", "Label", 10, 48, 40, 8, WS_VISIBLE},
};
constexpr DialogTemplate kDialog{
    .id = 8811, .cx = 160, .cy = 70, .style = WS_POPUP | WS_CAPTION, .caption = "Hooks", .items = kItems};

// Returning FALSE handles nothing, so the colours the tests see come from default processing or
// from the hooks, never from this procedure.
INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class DarkModeHooks : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs once per process, since a window class name cannot be registered a second time. The
        // result is kept, so after a failure each later test stops at the assertion too.
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = self_dark_proc;
            wc.lpszClassName = "TestSelfDark";
            return RegisterClass(&wc) != 0 && register_dialog(module(), &kDialog) != FALSE;
        }();
        ASSERT_TRUE(registered);
        // The list is shared by all tests, so entries from an earlier one would spoil the exact
        // comparisons.
        g_told.clear();
    }
    HWND open() { return drv.window({.dialog = 8811, .module = module(), .proc = plain_dialog}); }
    std::string theme(HWND dialog, int id) {
        // An id of 0 selects the dialog itself instead of one of its controls.
        const char* name = detail::window_theme_name(id ? GetDlgItem(dialog, id) : dialog);
        // A window without a recorded theme name gives null, which cannot become a std::string;
        // the marker also keeps it apart from an empty name.
        return name ? name : "(none)";
    }

    test::Driver drv;
    // The hooks get this object's address. The tests keep them in locals, which are gone before
    // the fixture's members are destroyed.
    dark_test::switchable_config config;
};

TEST_F(DarkModeHooks, ALightConfigurationLeavesTheSystemLookAndTheDialogsColours) {
    HWND d = open();
    auto* hooks = new service_impl_t<tlyn::CDarkModeHooks>(&config);
    // Takes over the reference; the plain pointer above is only valid while this one lives.
    service_ptr_t<tlyn::dark_mode_hooks> held(hooks);
    hooks->attach_dialog(d);
    hooks->attach_controls(d);
    EXPECT_FALSE(hooks->is_dark());
    EXPECT_FALSE(dark_colors_probe(d));
    EXPECT_EQ("Explorer", theme(d, kPush));
    EXPECT_EQ("Explorer", theme(d, kEdit));
    EXPECT_EQ("", theme(d, kGroup)) << "a group box has no visual style";
    EXPECT_EQ("(none)", theme(d, kLabel)) << "statics are left alone";
    // Attaching tells the control its state once, even when that state is light.
    EXPECT_EQ(std::vector<WPARAM>{0}, g_told);
    DestroyWindow(d);
}

TEST_F(DarkModeHooks, DarkPaintsTheDialogDarkAndFollowsTheConfigurationBothWays) {
    // Set directly, before the hooks exist, so no notification is involved: they have to read the
    // starting state themselves.
    config.dark = true;
    HWND d = open();
    service_ptr_t<tlyn::dark_mode_hooks> hooks(new service_impl_t<tlyn::CDarkModeHooks>(&config));
    hooks->attach_dialog(d);
    hooks->attach_controls(d);
    EXPECT_TRUE(hooks->is_dark());
    EXPECT_TRUE(dark_colors_probe(d));
    EXPECT_EQ("DarkMode_Explorer", theme(d, kPush));
    EXPECT_EQ("DarkMode_", theme(d, 0));
    EXPECT_EQ(std::vector<WPARAM>{1}, g_told);

    // From here on the switch arrives through the configuration's callback, with no call to the
    // hooks.
    config.set(false);
    EXPECT_FALSE(dark_colors_probe(d));
    EXPECT_EQ("Explorer", theme(d, kPush));
    EXPECT_EQ((std::vector<WPARAM>{1, 0}), g_told);

    config.set(false); // an unchanged state switches nothing
    EXPECT_EQ((std::vector<WPARAM>{1, 0}), g_told);

    config.set(true);
    EXPECT_TRUE(dark_colors_probe(d));
    EXPECT_EQ((std::vector<WPARAM>{1, 0, 1}), g_told);
    DestroyWindow(d);
}

TEST_F(DarkModeHooks, TheDarkModeMessageToTheDialogSwitchesTheSetAndAQueryDoesNot) {
    HWND d = open();
    service_ptr_t<tlyn::dark_mode_hooks> hooks(new service_impl_t<tlyn::CDarkModeHooks>(&config));
    hooks->attach_dialog(d);
    hooks->attach_controls(d);
    // Sent to the dialog only, yet the edit control changes its theme too: the message switches
    // everything attached to the same hooks.
    EXPECT_EQ(1, SendMessage(d, dark_mode_message_id(), 1, 0));
    EXPECT_TRUE(hooks->is_dark());
    EXPECT_EQ("DarkMode_Explorer", theme(d, kEdit));
    // Both parameters at -1 form the query. It is answered with 1 but changes nothing, so it must
    // leave no entry in g_told.
    EXPECT_EQ(1, SendMessage(d, dark_mode_message_id(), static_cast<WPARAM>(-1), static_cast<LPARAM>(-1)));
    EXPECT_EQ(1, SendMessage(d, dark_mode_message_id(), 7, 0)) << "another value is answered and ignored";
    EXPECT_TRUE(hooks->is_dark());
    // The 0 comes from attaching while light and the 1 from the first message; the query and the
    // value 7 added nothing.
    EXPECT_EQ((std::vector<WPARAM>{0, 1}), g_told);
    DestroyWindow(d);
}

TEST_F(DarkModeHooks, WithoutAnAnswerTheHooksStayLight) {
    // The configuration now gives no answer at all, which must count as light and not as an error.
    config.answers = false;
    service_ptr_t<tlyn::dark_mode_hooks> hooks(new service_impl_t<tlyn::CDarkModeHooks>(&config));
    EXPECT_FALSE(hooks->is_dark());
}

TEST_F(DarkModeHooks, EitherTheDialogOrTheHooksMayGoFirst) {
    config.dark = true;
    {
        HWND d = open();
        service_ptr_t<tlyn::dark_mode_hooks> hooks(new service_impl_t<tlyn::CDarkModeHooks>(&config));
        hooks->attach_dialog(d);
        hooks->attach_controls(d);
        // Drops the only reference while the dialog is still open. The hooks must take back their
        // callback and leave the dialog's message handling, or later messages would reach a
        // destroyed object.
        hooks.release(); // the dialog outlives its hooks
        EXPECT_TRUE(config.callbacks.empty());
        EXPECT_FALSE(dark_colors_probe(d)) << "the dialog's own colours again";
        DestroyWindow(d);
    }
    {
        HWND d = open();
        service_ptr_t<tlyn::dark_mode_hooks> hooks(new service_impl_t<tlyn::CDarkModeHooks>(&config));
        hooks->attach_dialog(d);
        hooks->attach_controls(d);
        DestroyWindow(d); // the hooks outlive the dialog and its controls
        // Forgets what attaching reported, so that only the switch below could add an entry.
        g_told.clear();
        // The hooks are alive but their windows are gone, so the switch must find no control left
        // to tell.
        config.set(false);
        EXPECT_TRUE(g_told.empty());
    }
    EXPECT_TRUE(config.callbacks.empty());
}

TEST_F(DarkModeHooks, AttachingWithoutTheServiceGivesNothing) {
    HWND d = open();
    // No hooks service is available in this test, and the helper answers with an empty pointer
    // instead of failing.
    EXPECT_FALSE(tlyn::dark_mode_hooks_attach(d).is_valid());
    EXPECT_EQ("(none)", theme(d, kPush));
    DestroyWindow(d);
}

} // namespace
